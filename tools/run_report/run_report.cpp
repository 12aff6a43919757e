// epd_run_report: what an emulator run showed, for people.
//
//   epd_run_report [--help] <folder> [columns]
//
// From the panel emulator's output folder (its event stream events.jsonl and
// the screens NN-<kind>.png it names) it makes
//   index.html         one page with the run: every screen with its refresh,
//                      configuration and time (a partial refresh's window
//                      outlined, the pixels changed since the screen before
//                      on demand), a timeline, the protocol (filterable by
//                      command), the diagnostics linked to where they
//                      happened and to the screen they affected, and a
//                      summary. It opens from the file system: no server,
//                      nothing fetched;
//   changes-NN.png     the pixels screen NN changed, for the page;
//   contact-sheet.png  every screen in order, at half size;
//   timeline.txt       one line per configuration of the panel (from one
//                      reset to the next): virtual start, length, the
//                      configuration and the screens it showed.
// Fails with one line on stderr when the event stream is missing or not one
// it reads, or a screen cannot be read; files are written under temporary
// names and renamed, so none is left half written.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "epd_sim.h"
#include "json_line.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScale = 2;
constexpr int kCellW = epdsim::kWidth / kScale;
constexpr int kCellH = epdsim::kHeight / kScale;
constexpr int kFrame = 2; // black frame around each screen
constexpr int kGap = 12;  // white between screens
constexpr int kPixels = epdsim::kWidth * epdsim::kHeight;

// What one page and one sheet show at most; the rest is counted.
constexpr std::size_t kMaxLineBytes = 1u << 20; // one event
constexpr std::size_t kSheetScreens = 200;      // screens on the contact sheet
constexpr std::size_t kPageScreens = 1000;      // screens on the page
constexpr std::size_t kPageRows = 20000;        // protocol rows on the page
constexpr std::size_t kPageDiagnostics = 2000;  // diagnostics listed on the page
constexpr std::size_t kTimelineMarks = 5000;    // marks of each lane of the timeline

const char kUsage[] =
    "usage: epd_run_report [--help] <folder> [columns]\n"
    "  From the panel emulator's output folder (events.jsonl and the screens it\n"
    "  names) writes index.html (the run as one page), changes-NN.png,\n"
    "  contact-sheet.png (columns screens a row, 1 to 16, default 4) and\n"
    "  timeline.txt. Exit status 0 done, 1 the folder cannot be read or\n"
    "  written, 2 bad arguments.\n";

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "epd_run_report: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void bad_argument(const std::string &message) {
    std::fprintf(stderr, "epd_run_report: %s (see --help)\n", message.c_str());
    std::exit(2);
}

// ---- what the run was ----

struct Screen {
    int n = 0;
    std::string refresh; // full, fast, partial
    uint64_t t = 0, start = 0;
    int win[4] = {0, epdsim::kWidth - 1, 0, epdsim::kHeight - 1}; // x0, x1, y0, y1
    std::string file;                                             // in the folder; empty when not written
    std::size_t config = 0;
    std::size_t row = 0; // its protocol row
    long changed = -1;   // pixels changed since the screen before (-1 unknown)
};

// One configuration of the panel: from a reset to the next.
struct Config {
    uint64_t start = 0, end = 0;
    int panel_setting = -1, temperature = -1;
    std::vector<std::size_t> screens; // indices into Run::screens
};

struct Span {
    uint64_t start, end;
    std::string what, refresh;
};

struct Diag {
    uint64_t t = 0;
    std::string kind, text;
    std::size_t row = 0;
    std::size_t config = 0;
    int screen = -1; // index into Run::screens of the screen it affected
};

struct Row {
    uint64_t t;
    std::string event; // command, rst, sleep, busy, screen, diagnostic, note, ...
    int code = -1;     // a command's byte
    std::string text;
    std::string link; // an anchor the row points to
};

struct Run {
    std::vector<Screen> screens;
    std::vector<Config> configs;
    std::vector<Span> busy, sleeps;
    std::vector<Diag> diags;
    std::vector<Row> rows;
    std::size_t rows_dropped = 0, busy_dropped = 0, sleeps_dropped = 0;
    std::size_t events = 0;
    uint64_t end_t = 0, bytes = 0, diag_total = 0;
    std::map<std::string, uint64_t> diag_kinds;
    std::map<int, std::string> codes; // commands seen, with their names
    bool ended = false;
    std::string end_text;
    std::vector<std::string> cuts; // what the emulator's outputs left out
};

// printf into a string, for the short numbers of the page and the timeline.
template <typename... Args>
std::string strf(const char *format, Args... args) {
    char b[96];
    std::snprintf(b, sizeof b, format, args...);
    return b;
}

std::string secs(uint64_t ns, int decimals = 3) {
    return strf("%.*f", decimals, static_cast<double>(ns) / 1e9);
}
std::string hex2(int v) { return strf("%02X", v & 0xFF); }
std::string two(int n) { return strf("%02d", n); }
std::string pct(double v) { return strf("%.4f%%", v); }
std::string num(double v) { return strf("%.2f", v); }

std::string thousands(uint64_t v) {
    std::string d = std::to_string(v), o;
    for (std::size_t i = 0; i < d.size(); i++) {
        if (i && (d.size() - i) % 3 == 0) o += "\u2009";
        o += d[i];
    }
    return o;
}

int first_data_byte(const jsonl::Value &e) {
    const std::string d = e.str("data");
    if (d.size() < 2) return -1;
    return static_cast<int>(std::strtol(d.substr(0, 2).c_str(), nullptr, 16));
}

// A screen file as the emulator names it (NN-kind.png in the folder itself),
// so the stream cannot point the report at other files.
bool screen_file_name(const std::string &name) {
    std::size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') i++;
    if (i < 2 || i > 6) return false;
    const std::string rest = name.substr(i);
    return rest == "-full.png" || rest == "-fast.png" || rest == "-partial.png";
}

bool window_of(const jsonl::Value &e, const char *key, int out[4]) {
    const jsonl::Value *w = e.get(key);
    if (!w || w->kind != jsonl::Value::Array || w->items.size() != 4) return false;
    for (int k = 0; k < 4; k++) {
        if (!w->items[k].is_uint || w->items[k].u > 65535) return false;
        out[k] = static_cast<int>(w->items[k].u);
    }
    return true;
}

std::string command_text(const jsonl::Value &e) {
    const int code = static_cast<int>(e.num("code"));
    const uint64_t count = e.num("count");
    std::string t = "0x" + hex2(code) + " " + e.str("name");
    if (e.has("continued"))
        return t + " continued: " + std::to_string(count) + " data bytes in all, fnv1a " + e.str("fnv");
    if (e.has("load_window")) t += " (window)";
    if (count == 0) return t;
    t += ", " + std::to_string(count) + (count == 1 ? " byte: " : " bytes: ") + e.str("data");
    if (count > 12) t += " \u2026 fnv1a " + e.str("fnv");
    int w[4];
    if (window_of(e, "window", w))
        t += " = columns " + std::to_string(w[0]) + ".." + std::to_string(w[1]) + ", rows " +
             std::to_string(w[2]) + ".." + std::to_string(w[3]);
    return t;
}

void add_row(Run &run, Row row) {
    if (run.rows.size() < kPageRows) {
        run.rows.push_back(std::move(row));
    } else {
        run.rows_dropped++;
    }
}

void add_span(std::vector<Span> &spans, std::size_t &dropped, Span s) {
    if (spans.size() < kTimelineMarks) {
        spans.push_back(std::move(s));
    } else {
        dropped++;
    }
}

// Reads the event stream; fails with one line on anything it cannot read.
Run read_events(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string() + ": " + std::strerror(errno));
    Run run;
    std::string line;
    std::size_t line_no = 0;
    uint64_t busy_start = 0;
    std::string busy_kind, busy_refresh;
    bool busy_open = false;
    std::map<int, std::size_t> last_command_row;
    for (;;) {
        line.clear();
        char c;
        bool got = false;
        while (in.get(c)) {
            got = true;
            if (c == '\n') break;
            line += c;
            if (line.size() > kMaxLineBytes)
                fail(path.string() + " line " + std::to_string(line_no + 1) + " is longer than " +
                     std::to_string(kMaxLineBytes) + " bytes: not an event stream");
        }
        if (in.bad()) fail("cannot read " + path.string() + ": " + std::strerror(errno));
        if (!got) break;
        line_no++;
        if (line.empty()) continue;
        jsonl::Value e;
        std::string why;
        if (!jsonl::parse(line, e, why) || e.kind != jsonl::Value::Object)
            fail(path.string() + " line " + std::to_string(line_no) + ": not a JSON object (" +
                 (why.empty() ? "another value" : why) + ")");
        const std::string ev = e.str("event");
        if (line_no == 1) {
            if (ev != "run")
                fail(path.string() + " does not start with the emulator's run line: not an event stream");
            if (e.num("format") != static_cast<uint64_t>(epdsim::kEventFormat))
                fail(path.string() + " is of format " + std::to_string(e.num("format")) +
                     "; this report reads format " + std::to_string(epdsim::kEventFormat));
            continue;
        }
        if (ev.empty() || !e.get("t") || !e.get("t")->is_uint)
            fail(path.string() + " line " + std::to_string(line_no) + ": an event needs \"event\" and \"t\"");
        const uint64_t t = e.num("t");
        run.events++;
        run.end_t = std::max(run.end_t, t);
        Row row{t, ev, -1, "", ""};
        if (ev == "rst") {
            const bool low = e.num("level", 1) == 0;
            row.text = low ? "RST low: controller reset" : "RST high";
            // A reset that follows one with nothing configured belongs to it.
            if (low && (run.configs.empty() || run.configs.back().panel_setting >= 0 ||
                        !run.configs.back().screens.empty()))
                run.configs.push_back(Config{t, t, -1, -1, {}});
        } else if (ev == "command") {
            const int code = static_cast<int>(e.num("code") & 0xFF);
            row.code = code;
            row.text = command_text(e);
            run.codes[code] = e.str("name");
            if (!run.configs.empty()) {
                Config &cf = run.configs.back();
                if (code == 0x00 && first_data_byte(e) >= 0) cf.panel_setting = first_data_byte(e);
                if (code == 0xE5 && first_data_byte(e) >= 0) cf.temperature = first_data_byte(e);
            }
            if (!e.has("continued")) last_command_row[code] = run.rows.size();
        } else if (ev == "sleep") {
            const uint64_t d = e.num("duration_ns");
            const uint64_t calls = e.num("calls", 1);
            row.text = "program sleeps " + secs(d) + " s" +
                       (calls > 1 ? " (" + std::to_string(calls) + " sleeps)" : "");
            add_span(run.sleeps, run.sleeps_dropped, {t, t + d, "sleep", ""});
            run.end_t = std::max(run.end_t, t + d);
        } else if (ev == "busy start") {
            busy_open = true;
            busy_start = t;
            busy_kind = e.str("busy");
            busy_refresh = e.str("refresh");
            row.text = "busy start: " + busy_kind + (busy_refresh.empty() ? "" : " " + busy_refresh) + ", " +
                       secs(e.num("duration_ns")) + " s";
        } else if (ev == "busy end") {
            const std::string why = e.str("why");
            row.text = "busy end: " + e.str("busy") +
                       (e.str("refresh").empty() ? "" : " " + e.str("refresh")) + " after " +
                       secs(e.num("after_ns")) + " s" + (why.empty() ? "" : " (" + why + ")");
            add_span(run.busy, run.busy_dropped,
                     {busy_open ? busy_start : t - std::min(t, e.num("after_ns")), t, e.str("busy"),
                      e.str("refresh")});
            busy_open = false;
        } else if (ev == "screen") {
            Screen s;
            s.n = static_cast<int>(std::min<uint64_t>(e.num("screen"), 1000000));
            s.refresh = e.str("refresh");
            if (s.refresh != "full" && s.refresh != "fast" && s.refresh != "partial")
                fail(path.string() + " line " + std::to_string(line_no) +
                     ": a screen's refresh is full, fast or partial");
            s.t = t;
            s.start = e.num("start", t);
            window_of(e, "window", s.win);
            s.file = e.str("file");
            if (!s.file.empty() && !screen_file_name(s.file))
                fail(path.string() + " line " + std::to_string(line_no) + ": \"" + s.file +
                     "\" is not a screen's file name");
            if (run.configs.empty()) run.configs.push_back(Config{0, 0, -1, -1, {}});
            s.config = run.configs.size() - 1;
            s.row = run.rows.size();
            run.configs.back().screens.push_back(run.screens.size());
            row.text = "screen " + two(s.n) + " " + s.refresh +
                       (s.file.empty() ? (e.has("error") ? ": cannot write (" + e.str("error") + ")" : "")
                                       : " \u2192 " + s.file);
            row.link = "screen-" + two(s.n);
            run.screens.push_back(s);
        } else if (ev == "diagnostic") {
            Diag d;
            d.t = t;
            d.kind = e.str("kind");
            d.text = e.str("text");
            d.row = run.rows.size();
            d.config = run.configs.empty() ? 0 : run.configs.size() - 1;
            run.diag_total++;
            run.diag_kinds[d.kind]++;
            row.text = "DIAG " + d.kind + ": " + d.text;
            if (run.diags.size() < kPageDiagnostics) {
                row.link = "diag-" + std::to_string(run.diags.size() + 1);
                run.diags.push_back(d);
            }
        } else if (ev == "deep sleep") {
            row.text = "deep sleep";
        } else if (ev == "note") {
            row.text = "note: " + e.str("text");
        } else if (ev == "refused") {
            row.text = std::to_string(e.num("bytes")) + " bytes in all refused (" + e.str("while") + ")";
        } else if (ev == "cut") {
            row.text = "cut: " + e.str("output") + " stops at its limit of " + std::to_string(e.num("limit"));
        } else if (ev == "run end") {
            run.ended = true;
            run.bytes = e.num("bytes");
            const std::string why = e.str("why");
            run.end_text = "run ends" + (why.empty() ? "" : " (" + why + ")") + ": " +
                           std::to_string(e.num("screens")) + " screens, " +
                           std::to_string(e.num("diagnostics")) + " diagnostics";
            row.text = run.end_text;
            if (const jsonl::Value *cut = e.get("cut"))
                for (const auto &kv : cut->fields)
                    if (kv.second.is_uint && kv.second.u)
                        run.cuts.push_back(kv.first + ": " + std::to_string(kv.second.u));
        } else {
            row.text = ev; // an event of a later emulator: shown, not understood
        }
        add_row(run, std::move(row));
    }
    if (line_no == 0) fail(path.string() + " is empty: not an event stream");
    for (std::size_t i = 0; i < run.configs.size(); i++)
        run.configs[i].end = i + 1 < run.configs.size() ? run.configs[i + 1].start : run.end_t;
    // The screen a diagnostic affected: the next one its configuration showed.
    for (Diag &d : run.diags) {
        if (run.configs.empty()) break;
        for (std::size_t si : run.configs[d.config].screens) {
            if (run.screens[si].t >= d.t) {
                d.screen = static_cast<int>(si);
                break;
            }
        }
    }
    return run;
}

std::string configuration(const Config &s) {
    if (s.temperature == 0x5A) return "fast";
    if (s.temperature == 0x6E) return "partial";
    if (s.panel_setting == 0x1B) return "GUI (scan reversed)";
    if (s.panel_setting >= 0) return "full";
    return "-";
}

std::string config_of(const Run &run, const Screen &s) {
    return s.config < run.configs.size() ? configuration(run.configs[s.config]) : "-";
}

// ---- files ----

// Reads a PNG as 8-bit grey; false with a reason on failure.
bool read_grey(const std::string &path, std::vector<uint8_t> &grey, int &w, int &h, std::string &why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = image.message;
        return false;
    }
    if (image.width != static_cast<png_uint_32>(epdsim::kWidth) ||
        image.height != static_cast<png_uint_32>(epdsim::kHeight)) {
        why = "it is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              ", a screen is 800 x 480";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    grey.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return true;
}

// The changed pixels as red on transparent, written under a temporary name.
bool write_changes(const fs::path &path, const std::vector<uint8_t> &changed) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(kPixels) * 4, 0);
    for (int i = 0; i < kPixels; i++)
        if (changed[i]) {
            rgba[4 * i] = 0xE0;
            rgba[4 * i + 1] = 0x10;
            rgba[4 * i + 2] = 0x30;
            rgba[4 * i + 3] = 0xFF;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = epdsim::kWidth;
    image.height = epdsim::kHeight;
    image.format = PNG_FORMAT_RGBA;
    const std::string tmp = path.string() + ".tmp" + std::to_string(static_cast<long>(getpid()));
    const int ok = png_image_write_to_file(&image, tmp.c_str(), 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

void write_text(const fs::path &path, const std::string &text) {
    const fs::path tmp = path.string() + ".tmp" + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            fail("cannot write " + path.string() + ": " + std::strerror(errno ? errno : EIO));
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        fail("cannot write " + path.string() + ": " + ec.message());
    }
}

void contact_sheet(const fs::path &dir, const std::vector<std::vector<uint8_t>> &greys, int columns) {
    const int n = static_cast<int>(greys.size());
    const int rows = (n + columns - 1) / columns;
    const int used_columns = std::min(n, columns);
    const int pitch_x = kCellW + 2 * kFrame + kGap;
    const int pitch_y = kCellH + 2 * kFrame + kGap;
    const int sheet_w = kGap + used_columns * pitch_x;
    const int sheet_h = kGap + rows * pitch_y;
    std::vector<uint8_t> ink(static_cast<size_t>(sheet_w) * sheet_h, 0);
    for (int i = 0; i < n; i++) {
        const std::vector<uint8_t> &grey = greys[i];
        const int x0 = kGap + (i % columns) * pitch_x;
        const int y0 = kGap + (i / columns) * pitch_y;
        for (int y = 0; y < kCellH + 2 * kFrame; y++)
            for (int x = 0; x < kCellW + 2 * kFrame; x++) {
                const bool frame = x < kFrame || y < kFrame || x >= kCellW + kFrame || y >= kCellH + kFrame;
                bool black = frame;
                if (!frame) {
                    // A half-size pixel is black when two of its four are: one-pixel
                    // strokes stay visible, and so does white text on black.
                    const int sx = (x - kFrame) * kScale, sy = (y - kFrame) * kScale;
                    int n_black = 0;
                    for (int dy = 0; dy < kScale; dy++)
                        for (int dx = 0; dx < kScale; dx++)
                            n_black += grey[static_cast<size_t>(sy + dy) * epdsim::kWidth + sx + dx] < 128;
                    black = n_black >= 2;
                }
                ink[static_cast<size_t>(y0 + y) * sheet_w + x0 + x] = black;
            }
    }
    const fs::path out = dir / "contact-sheet.png";
    if (!epdsim::write_png(out.string(), ink, sheet_w, sheet_h)) fail("cannot write " + out.string());
}

std::string timeline_text(const Run &run) {
    std::ostringstream out;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%10s %10s  %-20s %s\n", "start s", "length s", "configuration",
                  "screens");
    out << buf;
    for (const Config &c : run.configs) {
        std::string names;
        for (std::size_t si : c.screens)
            names += (names.empty() ? "" : " ") + two(run.screens[si].n) + "-" + run.screens[si].refresh;
        std::snprintf(buf, sizeof buf, "%10.3f %10.3f  %-20s ", static_cast<double>(c.start) / 1e9,
                      static_cast<double>(c.end - c.start) / 1e9, configuration(c).c_str());
        out << buf << names << "\n";
    }
    std::snprintf(buf, sizeof buf, "%10.3f  ", static_cast<double>(run.end_t) / 1e9);
    out << buf << (run.ended ? run.end_text : "end of the event stream (the run did not end)") << "\n";
    return out.str();
}

// ---- the page ----

std::string esc(const std::string &s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        case '\'':
            o += "&#39;";
            break;
        default:
            o += c;
        }
    }
    return o;
}

const char kStyle[] = R"(
:root { --ink: #1b1b1b; --paper: #fdfdf8; --line: #c9c9c0; --full: #3465a4; --fast: #4e9a06;
        --partial: #c17d11; --diag: #cc0000; --sleep: #b9b9ff; --power: #888a85; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 system-ui, sans-serif; color: var(--ink); background: #eeeee8; }
header, section { max-width: 1700px; margin: 0 auto; padding: 12px 24px; }
header { background: var(--ink); color: #fff; max-width: none; }
header h1 { margin: 0; font-size: 20px; }
header .where { margin: 2px 0 0; opacity: .75; font-family: monospace; word-break: break-all; }
h2 { font-size: 16px; margin: 8px 0; }
.summary { display: flex; flex-wrap: wrap; gap: 12px; }
.summary div { background: var(--paper); border: 1px solid var(--line); padding: 8px 14px; min-width: 140px; }
.summary b { display: block; font-size: 22px; }
.summary .bad b { color: var(--diag); }
.screens { display: grid; grid-template-columns: repeat(auto-fill, minmax(400px, 1fr)); gap: 14px; }
figure.screen { margin: 0; background: var(--paper); border: 1px solid var(--line); padding: 8px; }
figure.screen:target { outline: 3px solid var(--diag); }
.frame { position: relative; border: 2px solid var(--ink); line-height: 0; }
.frame img { width: 100%; height: auto; display: block; image-rendering: pixelated; }
.frame img.changes { position: absolute; inset: 0; display: none; opacity: .8; }
body.show-changes .frame img.changes { display: block; }
.frame .window { position: absolute; outline: 2px dashed var(--partial); outline-offset: 0;
                 background: rgba(193,125,17,.08); }
figcaption { margin-top: 6px; }
.tag { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; font-size: 12px; }
.tag.full { background: var(--full); } .tag.fast { background: var(--fast); } .tag.partial { background: var(--partial); }
.muted { color: #666; }
ol.diagnostics li { margin: 2px 0; } ol.diagnostics .kind { color: var(--diag); font-weight: 600; }
table { border-collapse: collapse; width: 100%; background: var(--paper); font: 12px/1.35 monospace; }
td, th { border-bottom: 1px solid #e4e4dc; padding: 2px 8px; text-align: left; vertical-align: top; }
td.t { text-align: right; white-space: nowrap; color: #555; }
tr.diagnostic td { color: var(--diag); font-weight: 600; }
tr.screen td { background: #f1f5fb; }
tr:target td { background: #ffe9a8; }
.controls { margin: 6px 0; display: flex; gap: 18px; align-items: center; flex-wrap: wrap; }
svg.timeline { width: 100%; height: auto; background: var(--paper); border: 1px solid var(--line); }
svg.timeline text { font: 11px system-ui, sans-serif; fill: var(--ink); }
.legend span { margin-right: 14px; } .legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -1px; }
)";

const char kScript[] = R"(
(function () {
  var box = document.getElementById('show-changes');
  box.addEventListener('change', function () { document.body.classList.toggle('show-changes', box.checked); });
  var filter = document.getElementById('filter');
  var rows = document.querySelectorAll('#protocol tbody tr');
  function apply() {
    var v = filter.value, shown = 0;
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], keep = v === '' || (v === 'diagnostic' ? r.dataset.event === 'diagnostic'
        : v === 'screen' ? r.dataset.event === 'screen' : v === 'rst' ? r.dataset.event === 'rst' : r.dataset.code === v);
      r.hidden = !keep;
      if (keep) shown++;
    }
    document.getElementById('shown-rows').textContent = shown;
  }
  filter.addEventListener('change', apply);
  // index.html#filter=19 opens the page showing only command 0x13, say;
  // #changes opens it with the changed pixels highlighted.
  var m = /^#filter=(.*)$/.exec(location.hash);
  if (m) { filter.value = decodeURIComponent(m[1]); apply(); }
  if (location.hash === '#changes') { box.checked = true; document.body.classList.add('show-changes'); }
})();
)";

std::string timeline_svg(const Run &run) {
    const double width = 1600, left = 92, right = 16, lane = 26;
    const double total = std::max<double>(static_cast<double>(run.end_t), 1.0);
    const double span = width - left - right;
    auto X = [&](uint64_t t) { return left + span * (static_cast<double>(t) / total); };
    const char *lanes[] = {"configuration", "busy", "refresh", "program sleep", "diagnostic"};
    const double top = 8, height = top + 5 * lane + 30;
    std::ostringstream o;
    o << "<svg class=\"timeline\" viewBox=\"0 0 " << width << " " << height
      << "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"timeline of the run\">\n";
    for (int i = 0; i < 5; i++) {
        const double y = top + i * lane;
        o << "<text x=\"4\" y=\"" << y + 17 << "\">" << lanes[i] << "</text>"
          << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << y + lane << "\" y2=\""
          << y + lane << "\" stroke=\"#e4e4dc\"/>\n";
    }
    const char *colour_of[] = {"full", "#3465a4", "fast", "#4e9a06", "partial", "#c17d11"};
    auto colour = [&](const std::string &k) -> std::string {
        for (int i = 0; i < 6; i += 2)
            if (k == colour_of[i]) return colour_of[i + 1];
        return "#888a85";
    };
    auto rect = [&](int laneno, uint64_t a, uint64_t b, const std::string &fill, const std::string &title,
                    const std::string &href = "") {
        const double x = X(a), w = std::max(1.0, X(b) - X(a)), y = top + laneno * lane + 4;
        if (!href.empty()) o << "<a href=\"#" << href << "\">";
        o << "<rect x=\"" << num(x) << "\" y=\"" << y << "\" width=\"" << num(w) << "\" height=\"" << lane - 8
          << "\" fill=\"" << fill << "\"><title>" << esc(title) << "</title></rect>";
        if (!href.empty()) o << "</a>";
        o << "\n";
    };
    for (const Config &c : run.configs) {
        const std::string name = configuration(c);
        const std::string fill = name == "fast"      ? "#cfe8b5"
                                 : name == "partial" ? "#f3ddb4"
                                 : name == "-"       ? "#eeeeee"
                                                     : "#c9d8ee";
        rect(0, c.start, c.end, fill,
             name + " configuration from " + secs(c.start) + " s for " + secs(c.end - c.start) + " s");
        if (X(c.end) - X(c.start) > 34)
            o << "<text x=\"" << num(X(c.start) + 3) << "\" y=\"" << top + 17 << "\">"
              << esc(name.substr(0, 7)) << "</text>\n";
    }
    for (const Span &b : run.busy)
        rect(1, b.start, b.end, b.what == "refresh" ? colour(b.refresh) : "#888a85",
             "busy: " + b.what + (b.refresh.empty() ? "" : " " + b.refresh) + ", " + secs(b.start) +
                 " s to " + secs(b.end) + " s");
    double label_end = 0; // where the last screen number ends: numbers overlap neither it nor the next mark
    for (std::size_t i = 0; i < run.screens.size() && i < kTimelineMarks; i++) {
        const Screen &s = run.screens[i];
        const double x = X(s.t), y = top + 2 * lane;
        o << "<a href=\"#screen-" << two(s.n) << "\"><path d=\"M" << num(x) << " " << y + 4
          << " l5 8 l-5 8 l-5 -8 z\" fill=\"" << colour(s.refresh) << "\"><title>screen " << two(s.n) << ", "
          << s.refresh << " refresh, " << secs(s.t) << " s</title></path>";
        const bool crowded = i + 1 < run.screens.size() && X(run.screens[i + 1].t) < x + 26;
        if (x + 6 >= label_end && !crowded) {
            o << "<text x=\"" << num(x + 6) << "\" y=\"" << y + 17 << "\">" << two(s.n) << "</text>";
            label_end = x + 6 + 8.0 * static_cast<double>(two(s.n).size()) + 4;
        }
        o << "</a>\n";
    }
    for (const Span &sl : run.sleeps)
        rect(3, sl.start, sl.end, "#b9b9ff",
             "program sleeps " + secs(sl.end - sl.start) + " s at " + secs(sl.start) + " s");
    for (std::size_t i = 0; i < run.diags.size(); i++) {
        const Diag &d = run.diags[i];
        const double x = X(d.t), y = top + 4 * lane + 3;
        o << "<a href=\"#diag-" << i + 1 << "\"><rect x=\"" << num(x - 1.5) << "\" y=\"" << y
          << "\" width=\"3\" height=\"" << lane - 6 << "\" fill=\"#cc0000\"><title>"
          << esc(d.kind + ": " + d.text) << "</title></rect></a>\n";
    }
    // Time axis: about ten ticks at a round step.
    const double secs_total = total / 1e9;
    double step = 1e-3;
    for (const double s : {1e-3, 2e-3,  5e-3,  1e-2,  2e-2, 5e-2, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0,
                           50.0, 100.0, 200.0, 500.0, 1e3,  2e3,  5e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,  1e10})
        if (secs_total / s <= 12) {
            step = s;
            break;
        }
    const double axis = top + 5 * lane + 4;
    for (int k = 0; k * step <= secs_total && k < 100; k++) {
        const double x = left + span * (k * step / secs_total);
        char label[32];
        std::snprintf(label, sizeof label, step < 1 ? "%.3g s" : "%.0f s", k * step);
        o << "<line x1=\"" << num(x) << "\" x2=\"" << num(x) << "\" y1=\"" << top << "\" y2=\"" << axis
          << "\" stroke=\"#d8d8d0\"/><text x=\"" << num(x + 2) << "\" y=\"" << axis + 14 << "\">" << label
          << "</text>\n";
    }
    o << "</svg>\n";
    return o.str();
}

std::string page(const Run &run, const fs::path &dir) {
    std::ostringstream o;
    uint64_t per_kind[3] = {0, 0, 0};
    for (const Screen &s : run.screens) per_kind[s.refresh == "full" ? 0 : s.refresh == "fast" ? 1 : 2]++;
    o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Panel run: " << esc(dir.filename().string()) << "</title>\n<style>" << kStyle
      << "</style>\n</head>\n<body>\n"
      << "<header><h1>7.5-inch panel, emulated run</h1><p class=\"where\">" << esc(fs::absolute(dir).string())
      << "</p></header>\n";

    // Summary.
    o << "<section id=\"summary\"><h2>Summary</h2><div class=\"summary\">"
      << "<div data-summary=\"screens\"><b>" << run.screens.size() << "</b>screens: " << per_kind[0]
      << " full, " << per_kind[1] << " fast, " << per_kind[2] << " partial</div>"
      << "<div data-summary=\"duration\"><b>" << secs(run.end_t) << " s</b>virtual duration</div>"
      << "<div data-summary=\"bytes\"><b>" << thousands(run.bytes) << "</b>bytes the panel took</div>"
      << "<div data-summary=\"diagnostics\"" << (run.diag_total ? " class=\"bad\"" : "") << "><b>"
      << run.diag_total << "</b>diagnostics";
    for (const auto &kv : run.diag_kinds) o << "<br>" << esc(kv.first) << ": " << kv.second;
    o << "</div><div data-summary=\"end\"><b>" << (run.ended ? "ended" : "open") << "</b>"
      << esc(run.ended ? run.end_text : "the event stream stops without the run's end") << "</div>";
    if (!run.cuts.empty()) {
        o << "<div data-summary=\"cut\" class=\"bad\"><b>cut</b>";
        for (const std::string &c : run.cuts) o << esc(c) << "<br>";
        o << "</div>";
    }
    o << "</div></section>\n";

    // Timeline.
    o << "<section id=\"timeline\"><h2>Timeline</h2>" << timeline_svg(run)
      << "<p class=\"legend muted\"><span><i style=\"background:#c9d8ee\"></i>full / GUI configuration</span>"
      << "<span><i style=\"background:#cfe8b5\"></i>fast</span><span><i "
         "style=\"background:#f3ddb4\"></i>partial</span>"
      << "<span><i style=\"background:#888a85\"></i>power on / off</span><span><i "
         "style=\"background:#3465a4\"></i>full refresh</span>"
      << "<span><i style=\"background:#4e9a06\"></i>fast refresh</span><span><i "
         "style=\"background:#c17d11\"></i>partial refresh</span>"
      << "<span><i style=\"background:#b9b9ff\"></i>program sleeps</span><span><i "
         "style=\"background:#cc0000\"></i>diagnostic</span>";
    if (run.busy_dropped || run.sleeps_dropped)
        o << "<br>not drawn: " << run.busy_dropped << " busy periods, " << run.sleeps_dropped << " sleeps";
    o << "</p></section>\n";

    // Screens.
    o << "<section id=\"screens\"><h2>Screens</h2><div class=\"controls\"><label><input type=\"checkbox\" "
         "id=\"show-changes\"> "
         "highlight the pixels each screen changed</label><span class=\"muted\">partial windows are "
         "outlined</span></div>\n"
         "<div class=\"screens\">\n";
    for (std::size_t i = 0; i < run.screens.size() && i < kPageScreens; i++) {
        const Screen &s = run.screens[i];
        const std::string nn = two(s.n);
        o << "<figure class=\"screen\" id=\"screen-" << nn << "\" data-screen=\"" << nn
          << "\" data-refresh=\"" << s.refresh << "\" data-configuration=\"" << esc(config_of(run, s))
          << "\" data-t-ns=\"" << s.t << "\"";
        if (s.changed >= 0) o << " data-changed=\"" << s.changed << "\"";
        o << ">\n<div class=\"frame\">";
        if (!s.file.empty()) {
            o << "<img src=\"" << esc(s.file) << "\" width=\"800\" height=\"480\" alt=\"screen " << nn
              << "\">";
            if (s.changed >= 0) o << "<img class=\"changes\" src=\"changes-" << nn << ".png\" alt=\"\">";
        } else {
            o << "<svg viewBox=\"0 0 800 480\" width=\"100%\"><rect width=\"800\" height=\"480\" "
                 "fill=\"#eee\"/>"
                 "<text x=\"400\" y=\"240\" text-anchor=\"middle\" font-size=\"28\">no picture "
                 "written</text></svg>";
        }
        if (s.refresh == "partial" && s.win[0] <= s.win[1] && s.win[2] <= s.win[3]) {
            o << "<div class=\"window\" data-window=\"" << s.win[0] << " " << s.win[1] << " " << s.win[2]
              << " " << s.win[3] << "\" title=\"window: columns " << s.win[0] << ".." << s.win[1] << ", rows "
              << s.win[2] << ".." << s.win[3] << "\" style=\"left:" << pct(100.0 * s.win[0] / epdsim::kWidth)
              << ";top:" << pct(100.0 * s.win[2] / epdsim::kHeight)
              << ";width:" << pct(100.0 * (s.win[1] - s.win[0] + 1) / epdsim::kWidth)
              << ";height:" << pct(100.0 * (s.win[3] - s.win[2] + 1) / epdsim::kHeight) << "\"></div>";
        }
        o << "</div>\n<figcaption><b>" << nn << "</b> <span class=\"tag " << s.refresh << "\">" << s.refresh
          << " refresh</span> " << esc(config_of(run, s)) << " configuration &middot; at " << secs(s.t)
          << " s (" << secs(s.t - std::min(s.t, s.start)) << " s refresh)";
        if (s.refresh == "partial")
            o << " &middot; window " << s.win[0] << ".." << s.win[1] << " &times; " << s.win[2] << ".."
              << s.win[3];
        if (s.changed >= 0)
            o << " &middot; " << thousands(static_cast<uint64_t>(s.changed)) << " pixels changed";
        o << " &middot; <a href=\"#ev-" << s.row << "\">in the protocol</a></figcaption>\n</figure>\n";
    }
    o << "</div>";
    if (run.screens.size() > kPageScreens)
        o << "<p class=\"muted\">" << run.screens.size() - kPageScreens
          << " more screens are not shown here.</p>";
    if (run.screens.empty()) o << "<p class=\"muted\">The panel showed no screen in this run.</p>";
    o << "</section>\n";

    // Diagnostics.
    o << "<section id=\"diagnostics\"><h2>Diagnostics (" << run.diag_total << ")</h2>";
    if (run.diags.empty()) o << "<p class=\"muted\">None: the program kept the panel's protocol.</p>";
    o << "<ol class=\"diagnostics\">\n";
    for (std::size_t i = 0; i < run.diags.size(); i++) {
        const Diag &d = run.diags[i];
        o << "<li id=\"diag-" << i + 1 << "\" data-diagnostic=\"" << esc(d.kind) << "\"><a href=\"#ev-"
          << d.row << "\">" << secs(d.t, 6) << " s</a> <span class=\"kind\">" << esc(d.kind)
          << "</span>: " << esc(d.text);
        if (d.screen >= 0) {
            const std::string nn = two(run.screens[static_cast<std::size_t>(d.screen)].n);
            o << " &rarr; affects <a class=\"affects\" href=\"#screen-" << nn << "\">screen " << nn << "</a>";
        } else {
            o << " <span class=\"muted\">(no screen followed in this configuration)</span>";
        }
        o << "</li>\n";
    }
    o << "</ol>";
    if (run.diag_total > run.diags.size())
        o << "<p class=\"muted\">" << run.diag_total - run.diags.size()
          << " more diagnostics are counted, not listed.</p>";
    o << "</section>\n";

    // Protocol.
    o << "<section id=\"protocol\"><h2>Protocol</h2><div class=\"controls\"><label>show <select "
         "id=\"filter\">"
      << "<option value=\"\">every entry</option><option value=\"diagnostic\">diagnostics</option>"
      << "<option value=\"screen\">screens</option><option value=\"rst\">resets</option>";
    for (const auto &kv : run.codes)
        o << "<option value=\"" << kv.first << "\">command 0x" << hex2(kv.first) << " " << esc(kv.second)
          << "</option>";
    o << "</select></label><span class=\"muted\"><span id=\"shown-rows\">" << run.rows.size() << "</span> of "
      << run.rows.size()
      << " entries</span></div>\n<table><thead><tr><th>virtual s</th><th>entry</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < run.rows.size(); i++) {
        const Row &r = run.rows[i];
        std::string cls = r.event;
        for (char &ch : cls)
            if (ch == ' ') ch = '-';
        o << "<tr id=\"ev-" << i << "\" class=\"" << esc(cls) << "\" data-event=\"" << esc(r.event) << "\"";
        if (r.code >= 0) o << " data-code=\"" << r.code << "\"";
        o << "><td class=\"t\">" << secs(r.t, 6) << "</td><td>";
        if (!r.link.empty()) o << "<a href=\"#" << r.link << "\">";
        o << esc(r.text);
        if (!r.link.empty()) o << "</a>";
        o << "</td></tr>\n";
    }
    o << "</tbody></table>";
    if (run.rows_dropped)
        o << "<p class=\"muted\">" << run.rows_dropped
          << " more entries are in events.jsonl and protocol.log.</p>";
    o << "</section>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
    return o.str();
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') bad_argument("unknown option '" + a + "'");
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
    if (!fs::is_directory(dir, ec)) fail(dir.string() + " is not a folder");
    const fs::path events = dir / "events.jsonl";
    if (!fs::exists(events, ec))
        fail("no events.jsonl in " + dir.string() + " (the panel emulator writes it during a run)");
    Run run = read_events(events);

    // Every screen is read before anything is written: a screen that cannot
    // be read leaves the folder as it was.
    std::vector<std::vector<uint8_t>> bits(std::min(run.screens.size(), kPageScreens)); // 1 = black, packed
    for (std::size_t i = 0; i < bits.size(); i++) {
        const Screen &s = run.screens[i];
        if (s.file.empty()) continue;
        std::vector<uint8_t> grey;
        int w = 0, h = 0;
        std::string why;
        const fs::path p = dir / s.file;
        if (!read_grey(p.string(), grey, w, h, why)) fail("cannot read " + p.string() + ": " + why);
        bits[i].assign(kPixels / 8, 0);
        for (int k = 0; k < kPixels; k++)
            if (grey[k] < 128) bits[i][k >> 3] |= static_cast<uint8_t>(0x80u >> (k & 7));
    }
    auto black = [](const std::vector<uint8_t> &b, int k) { return (b[k >> 3] >> (7 - (k & 7))) & 1; };

    // The pixels each screen changed (the panel starts white), the contact sheet.
    std::vector<std::vector<uint8_t>> sheet;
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
            const fs::path cp = dir / ("changes-" + two(s.n) + ".png");
            if (!write_changes(cp, changed)) fail("cannot write " + cp.string());
            s.changed = n;
        }
        before = bits[i];
        before_known = true;
        if (sheet.size() < kSheetScreens) {
            std::vector<uint8_t> grey(kPixels);
            for (int k = 0; k < kPixels; k++) grey[k] = black(bits[i], k) ? 0 : 255;
            sheet.push_back(std::move(grey));
        }
    }
    const fs::path sheet_path = dir / "contact-sheet.png";
    if (!sheet.empty()) {
        contact_sheet(dir, sheet, columns);
    } else {
        fs::remove(sheet_path, ec); // one of an earlier run would not be this run's
    }

    const fs::path index = dir / "index.html";
    write_text(index, page(run, dir));
    const std::string text = timeline_text(run);
    write_text(dir / "timeline.txt", text);

    std::printf("%s: %zu screens, %llu diagnostics\n", index.c_str(), run.screens.size(),
                static_cast<unsigned long long>(run.diag_total));
    if (!sheet.empty()) {
        std::printf("%s: %zu screens%s\n", sheet_path.c_str(), sheet.size(),
                    run.screens.size() > sheet.size() ? " (the first ones)" : "");
    } else {
        std::printf("no screen was written: no contact sheet\n");
    }
    std::printf("%s\n%s", (dir / "timeline.txt").c_str(), text.c_str());
    return 0;
}
