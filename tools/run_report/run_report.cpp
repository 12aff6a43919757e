// epd_run_report: what an emulator run showed, for people.
//
//   epd_run_report [--help] [--version] <folder> [columns]
//
// From the panel emulator's output folder (its event stream events.jsonl and
// the screens NN-<kind>.png it names) it makes
//   index.html         one page with the run (run_page.cpp);
//   changes-NN.png     the pixels screen NN changed, for the page;
//   contact-sheet.png  every screen in order, at half size, labelled
//                      (contact_sheet.cpp);
//   timeline.txt       one line per configuration of the panel
//                      (timeline_text.cpp).
// The stream is read by run_events.cpp. Bad input (no folder, no stream, a
// stream it cannot read, a screen missing) ends it with one line and status
// 2, an output it cannot write with status 1; every file is written under a
// temporary name and renamed, so none is left half written. A stream whose
// last line is cut short (a run stopped while writing it) is shown up to
// there, with one line on stderr saying so.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "epd_cli.h"
#include "run_events.h"
#include "run_files.h"
#include "run_model.h"
#include "run_page.h"
#include "timeline_text.h"

namespace fs = std::filesystem;

namespace runreport {

namespace {

constexpr const char *kProg = "epd_run_report";

} // namespace

void bad_input(const std::string &message) { std::exit(epd_cli::error(kProg, epd_cli::kBadInput, message)); }
void failure(const std::string &message) { std::exit(epd_cli::error(kProg, epd_cli::kFailure, message)); }

} // namespace runreport

using namespace runreport;

namespace {

const char kUsage[] =
    "usage: epd_run_report [--help] [--version] <folder> [columns]\n"
    "  From the panel emulator's output folder (events.jsonl and the screens it\n"
    "  names) writes index.html (the run as one page), changes-NN.png,\n"
    "  contact-sheet.png (columns screens a row, 1 to 16, default 4) and\n"
    "  timeline.txt. Exit status 0 done, 1 an output cannot be written, 2 bad\n"
    "  arguments or a folder that is not an emulator run.\n";

[[noreturn]] void bad_argument(const std::string &message) {
    std::exit(epd_cli::usage_error(kProg, message));
}

bool black(const std::vector<uint8_t> &bits, int k) { return (bits[k >> 3] >> (7 - (k & 7))) & 1; }

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            epd_cli::print_version(kProg);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') bad_argument("unknown option " + a);
        args.push_back(a);
    }
    if (args.empty()) bad_argument("missing the emulator's output folder");
    if (args.size() > 2) bad_argument("too many arguments");
    int columns = 4;
    if (args.size() == 2) {
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(args[1].c_str(), &end, 10);
        if (end == args[1].c_str() || *end != '\0' || errno != 0 || v < 1 || v > 16)
            bad_argument("columns must be 1 to 16, got '" + args[1] + "'");
        columns = static_cast<int>(v);
    }
    const fs::path dir = args[0];
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) bad_input(dir.string() + " is not a folder");
    const fs::path events = dir / "events.jsonl";
    if (!fs::exists(fs::symlink_status(events, ec)))
        bad_input("no events.jsonl in " + dir.string() + " (the panel emulator writes it during a run)");
    Run run = read_events(events);

    // Every screen is read before anything is written: a screen that cannot
    // be read leaves the folder as it was.
    std::vector<std::vector<uint8_t>> bits(std::min(run.screens.size(), kPageScreens)); // 1 = black, packed
    for (std::size_t i = 0; i < bits.size(); i++) {
        const Screen &s = run.screens[i];
        if (s.file.empty()) continue;
        std::vector<uint8_t> grey;
        std::string why;
        const fs::path p = dir / s.file;
        if (!read_grey(p.string(), grey, why)) bad_input("cannot read " + p.string() + ": " + why);
        bits[i].assign(kPixels / 8, 0);
        for (int k = 0; k < kPixels; k++)
            if (grey[k] < 128) bits[i][k >> 3] |= static_cast<uint8_t>(0x80u >> (k & 7));
    }

    // The pixels each screen changed (the panel starts white), the contact sheet.
    std::vector<SheetScreen> sheet;
    std::vector<uint8_t> before(kPixels / 8, 0);
    bool before_known = true;
    for (std::size_t i = 0; i < bits.size(); i++) {
        Screen &s = run.screens[i];
        if (bits[i].empty()) {
            before_known = false;
            continue;
        }
        if (before_known) {
            std::vector<uint8_t> changed(kPixels, 0);
            long n = 0;
            for (int k = 0; k < kPixels; k++) {
                changed[k] = black(bits[i], k) != black(before, k);
                n += changed[k];
            }
            write_changes(dir / ("changes-" + two(s.n) + ".png"), changed);
            s.changed = n;
        }
        before = bits[i];
        before_known = true;
        if (sheet.size() < kSheetScreens) {
            SheetScreen cell;
            cell.grey.resize(kPixels);
            for (int k = 0; k < kPixels; k++) cell.grey[k] = black(bits[i], k) ? 0 : 255;
            cell.label = two(s.n) + " " + s.refresh + " " + secs(s.t) + " s";
            sheet.push_back(std::move(cell));
        }
    }
    const fs::path sheet_path = dir / "contact-sheet.png";
    if (!sheet.empty()) {
        int w = 0, h = 0;
        const std::vector<uint8_t> ink = contact_sheet(sheet, columns, w, h);
        if (!epdsim::write_png(sheet_path.string(), ink, w, h))
            failure("cannot write " + sheet_path.string() + ": " + std::strerror(errno ? errno : EIO));
    } else {
        fs::remove(sheet_path, ec); // one of an earlier run would not be this run's
    }

    const fs::path index = dir / "index.html";
    write_file(index, page(run, dir));
    const std::string text = timeline_text(run);
    write_file(dir / "timeline.txt", text);

    if (run.cut_line)
        std::fprintf(
            stderr,
            "%s: %s line %zu is cut short (the run was stopped while writing it); the page shows the run "
            "up to the line before\n",
            kProg, events.c_str(), run.cut_line);
    std::printf("%s: %s, %s\n", index.c_str(), count(run.screens.size(), "screen", "screens").c_str(),
                count(run.diag_total, "diagnostic", "diagnostics").c_str());
    if (!sheet.empty()) {
        std::printf("%s: %s%s\n", sheet_path.c_str(), count(sheet.size(), "screen", "screens").c_str(),
                    run.screens.size() > sheet.size() ? " (the first ones)" : "");
    } else {
        std::printf("no screen was written: no contact sheet\n");
    }
    std::printf("%s\n%s", (dir / "timeline.txt").c_str(), text.c_str());
    return 0;
}
