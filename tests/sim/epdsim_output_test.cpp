// The emulator's files: the event stream says what happened in a form a
// program reads, every output stops at its limit with a line saying what was
// cut, a write that fails ends the run with status 1, and the virtual clock
// stops at its end instead of wrapping.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "json_line.h"
#include "sim_fixture.h"
#include "test_files.h"

using namespace simtest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

std::vector<jsonl::Value> events_of(const std::string &path) {
    std::vector<jsonl::Value> out;
    for (const std::string &l : lines_of(path)) {
        jsonl::Value v;
        std::string why;
        EXPECT_TRUE(jsonl::parse(l, v, why)) << why << ": " << l;
        out.push_back(v);
    }
    return out;
}

struct TempDir : epdtest::TempDir {
    TempDir() : epdtest::TempDir("epdsim-out") {}
};
using epdtest::count_of;

// The disk fills up under a file of the run: its descriptor is pointed at
// /dev/full, where every write fails with ENOSPC.
void fill_disk_under(const std::string &path) {
    const fs::path file = fs::weakly_canonical(path);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == file) dup2(full, std::stoi(e.path().filename().string()));
    }
    close(full);
}

epdsim::Config files_config(const std::string &dir) {
    epdsim::Config c = epdsim::in_process_config(dir);
    c.write_png = true;
    return c;
}

} // namespace

TEST_F(Sim, EventStreamTellsTheRunInOrder) {
    TempDir tmp;
    epdsim::configure(files_config(tmp.path));
    // A note with a quote, a tab, a control byte and a byte that is not UTF-8.
    epdsim::note(std::string("say \"hi\"\t\x01 caf\xC3\xA9 \xFF"));
    run("r0 r1 c04 w c42 c91 c90 d00 d10 d00 d1E d00 d08 d00 d0F d01 c12 w");
    EXPECT_EQ(epdsim::finish(), 1);

    const std::vector<jsonl::Value> ev = events_of(tmp.path + "/events.jsonl");
    std::vector<std::string> names;
    for (const jsonl::Value &e : ev) names.push_back(e.str("event"));
    const std::vector<std::string> want = {
        "run",        "note",    "rst",     "rst",     "command",    "busy start", "busy end", "command",
        "diagnostic", "command", "command", "command", "busy start", "busy end",   "screen",   "run end"};
    ASSERT_EQ(names, want);
    EXPECT_EQ(ev[0].num("format"), static_cast<uint64_t>(epdsim::kEventFormat));
    EXPECT_EQ(ev[1].str("text"), std::string("say \"hi\"\t\x01 caf\xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_EQ(ev[2].num("level", 9), 0u);
    EXPECT_EQ(ev[4].num("code"), 0x04u);
    EXPECT_EQ(ev[6].num("after_ns"), 150000000u);
    EXPECT_EQ(ev[8].str("kind"), "unknown command");
    // The window command carries its bytes, its digest and the window decoded.
    const jsonl::Value &win = ev[10];
    EXPECT_EQ(win.num("count"), 9u);
    EXPECT_EQ(win.str("data"), "00 10 00 1E 00 08 00 0F 01");
    const jsonl::Value *w = win.get("window");
    ASSERT_TRUE(w && w->items.size() == 4);
    EXPECT_EQ(w->items[0].u, 16u);
    EXPECT_EQ(w->items[1].u, 31u);
    // The partial refresh: its window, its file, its time.
    const jsonl::Value &scr = ev[14];
    EXPECT_EQ(scr.str("refresh"), "partial");
    EXPECT_EQ(scr.str("file"), "01-partial.png");
    EXPECT_EQ(scr.num("t"), epdsim::screens()[0].t_ns);
    EXPECT_EQ(scr.num("t") - scr.num("start"), 600000000u);
    const jsonl::Value *sw = scr.get("window");
    ASSERT_TRUE(sw && sw->items.size() == 4);
    EXPECT_EQ(sw->items[2].u, 8u);
    EXPECT_EQ(sw->items[3].u, 16u);
    EXPECT_EQ(ev.back().num("screens"), 1u);
    EXPECT_EQ(ev.back().num("diagnostics"), 1u);
    // One event per line of protocol.log, the stream's own first line aside.
    EXPECT_EQ(ev.size(), lines_of(tmp.path + "/protocol.log").size() + 1);
}

TEST_F(Sim, EveryOutputIsCutAtItsLimitWithALineSayingSo) {
    TempDir tmp;
    epdsim::Config c = files_config(tmp.path);
    c.verbose = 1;
    c.limits.log_lines = 40;
    c.limits.wire_bytes = 100;
    c.limits.png_files = 2;
    c.limits.stderr_diagnostics = 3;
    epdsim::configure(c);
    testing::internal::CaptureStderr();
    EPD_Init();
    for (int i = 0; i < 3; i++) EPD_WhiteScreen_White();
    run("c42 c43 c44 c45 c46");
    EXPECT_EQ(epdsim::finish(), 1);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(count_of(err, "DIAG "), 3u) << err;
    EXPECT_EQ(count_of(err, "cut: no more diagnostics here"), 1u) << err;
    EXPECT_EQ(count_of(err, "unknown command"), 3u + 1u) << err; // three lines and the summary's count

    // protocol.log: its limit, the line that says it stops, the run's last line.
    const std::vector<std::string> log = lines_of(tmp.path + "/protocol.log");
    ASSERT_EQ(log.size(), 40u + 2u);
    EXPECT_NE(log[40].find("cut: protocol.log stops at its limit of 40 lines"), std::string::npos) << log[40];
    EXPECT_NE(log[41].find("run ends"), std::string::npos) << log[41];
    EXPECT_NE(log[41].find("lines of protocol.log"), std::string::npos) << log[41];
    EXPECT_NE(log[41].find("2 diagnostics not printed on stderr"), std::string::npos) << log[41];
    EXPECT_NE(log[41].find("1 screen not written as PNG"), std::string::npos) << log[41];

    const std::vector<jsonl::Value> ev = events_of(tmp.path + "/events.jsonl");
    ASSERT_EQ(ev.size(), 40u + 2u);
    EXPECT_EQ(ev[40].str("event"), "cut");
    EXPECT_EQ(ev[41].str("event"), "run end");
    const jsonl::Value *cut = ev[41].get("cut");
    ASSERT_NE(cut, nullptr);
    EXPECT_GT(cut->num("events.jsonl"), 0u);
    EXPECT_EQ(cut->num("wire.bin"), epdsim::panel_state().bytes_taken - 100);
    EXPECT_EQ(cut->num("screens"), 1u);

    // wire.bin: 100 (DC, byte) pairs, then 0xFF and a line of text.
    const std::string wire = epdtest::read_text(tmp.path + "/wire.bin");
    ASSERT_GT(wire.size(), 200u);
    EXPECT_EQ(static_cast<uint8_t>(wire[200]), 0xFF);
    EXPECT_EQ(wire.substr(201, 13), "wire.bin cut:");
    EXPECT_EQ(wire.back(), '\n');
    for (std::size_t i = 0; i < 200; i += 2)
        ASSERT_EQ(static_cast<uint8_t>(wire[i]), epdsim::wire()[i / 2] >> 8);

    EXPECT_EQ(epdsim::screens().size(), 3u);
#if EPDSIM_TEST_PNG
    EXPECT_TRUE(fs::exists(tmp.path + "/02-full.png"));
    EXPECT_FALSE(fs::exists(tmp.path + "/03-full.png"));
#endif
}

TEST_F(Sim, WholeLogOnStderrIsCutToo) {
    epdsim::Config c = quiet_config();
    c.verbose = 2;
    c.limits.stderr_log_lines = 5;
    epdsim::configure(c);
    testing::internal::CaptureStderr();
    EPD_Init();
    EPD_WhiteScreen_White();
    EXPECT_EQ(epdsim::finish(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Five lines, the line that says so, the run's last line, the summary.
    EXPECT_EQ(count_of(err, "\nepd-sim  ") + (err.rfind("epd-sim  ", 0) == 0), 6u) << err;
    EXPECT_EQ(count_of(err, "cut: no more log lines here (limit 5)"), 1u) << err;
    EXPECT_NE(err.find("run ends: 1 screen, 0 diagnostics; cut: "), std::string::npos) << err;
}

// A write that fails, in the middle of a run or at its end, is said once and
// ends the run with status 1.
TEST(SimOutput, WriteErrorEndsTheRunOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        const char *full_file; // its disk fills up once the run has begun, or null
        bool remove_folder;    // the folder goes away after the files are open
        bool folder_is_file;   // the output folder cannot be made
        const char *says;
    };
    const Case cases[] =
    { {"protocol.log on a full disk", "protocol.log", false, false, "protocol.log: No space left on device"},
      {"events.jsonl on a full disk", "events.jsonl", false, false, "events.jsonl: No space left on device"},
      {"wire.bin on a full disk", "wire.bin", false, false, "wire.bin: No space left on device"},
#if EPDSIM_TEST_PNG
      {"folder gone before the first screen", nullptr, true, false, "01-full.png: No such file or directory"},
#endif
      {"folder cannot be made", nullptr, false, true, "file/out: Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::string dir = tmp.path + "/out";
        if (c.folder_is_file) {
            std::ofstream(tmp.path + "/file") << "x";
            dir = tmp.path + "/file/out";
        } else {
            fs::create_directory(dir);
        }
        const std::string says = c.says;
        auto run_it = [&] {
            epdsim::Config cfg = files_config(dir);
            epdsim::configure(cfg);
            if (c.remove_folder) fs::remove_all(dir);
            if (c.full_file) fill_disk_under(dir + "/" + c.full_file);
            const std::vector<uint8_t> pic = frame(pattern);
            for (int i = 0; i < 3; i++) {
                EPD_Init();
                EPD_WhiteScreen_ALL(pic.data());
                for (int k = 0; k < 100; k++) run("c91");
            }
            std::fprintf(stderr, "still running\n");
            std::_Exit(7);
        };
        EXPECT_EXIT(run_it(), testing::ExitedWithCode(1),
                    testing::Matcher<const std::string &>(testing::Truly([&](const std::string &err) {
                        return count_of(err, "cannot write") == 1 &&
                               count_of(err, says + "; the run ends") == 1 &&
                               err.find("still running") == std::string::npos;
                    })));
    }
}

// A write error at the last flush (the run's end) still makes the status 1.
TEST(SimOutput, WriteErrorAtTheEndFailsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir tmp;
    EXPECT_EXIT(
        {
            epdsim::configure(files_config(tmp.path));
            fill_disk_under(tmp.path + "/protocol.log");
            run("c04 w"); // a few short lines: they wait in the buffer until the end
            std::exit(epdsim::finish() == 1 && epdsim::output_failed() ? 1 : 5);
        },
        testing::ExitedWithCode(1), "protocol.log: No space left on device; the run ends");
}

TEST_F(Sim, ClockStopsAtItsEndInsteadOfWrapping) {
    run("c04 w c12"); // a full refresh under way
    ASSERT_EQ(epdsim::busy(), 0);
    epdsim::advance_ns(UINT64_MAX);
    EXPECT_EQ(epdsim::now_ns(), UINT64_MAX);
    EXPECT_EQ(epdsim::busy(), 1);
    ASSERT_EQ(epdsim::screens().size(), 1u);
    epdsim::advance_ns(UINT64_MAX);
    epdsim::sleep_ns(UINT64_MAX);
    EXPECT_EQ(epdsim::now_ns(), UINT64_MAX);
    // A busy period that starts at the end of time ends there too.
    run("r0 r1 c04");
    EXPECT_EQ(epdsim::busy(), 1);
    EXPECT_EQ(epdsim::now_ns(), UINT64_MAX);
    EXPECT_EQ(total_diagnostics(), 0u);
}

// A note (a stand-in's own line) is the host's text, not the log's: it
// cannot forge a line of protocol.log or send raw control bytes into it, and
// one as long as a file is cut, saying so, so that its event stays a line
// the report reads. The event keeps every character (bytes that are not
// UTF-8 become U+FFFD there).
TEST_F(Sim, NotesCannotForgeLinesNorOutgrowTheStream) {
    struct Case {
        const char *name;
        std::string note;
        std::string logged;   // after "note: " in protocol.log
        std::string streamed; // the event's text
    };
    const std::string big(180000, 'n');
    const std::string cut = big.substr(0, 4096) + " ... (note cut: 180000 bytes in all)";
    const std::string forged = "ok\n   9.000000  DIAG unknown command: cmd 0x42";
    const Case cases[] = {
        {"a forged line", forged, "ok\\n   9.000000  DIAG unknown command: cmd 0x42", forged},
        {"a NUL", std::string("a\0b", 3), "a\\x00b", std::string("a\0b", 3)},
        {"a terminal escape", "\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07",
         "\x1B[2J\x1B]0;owned\x07"},
        {"a carriage return and a tab", "over\rwrite\tthis", "over\\rwrite\\tthis", "over\rwrite\tthis"},
        {"C1 controls and bytes that are not UTF-8",
         "\xC2\x9B"
         "31m \xFF\xFE",
         "\\xC2\\x9B31m \\xFF\\xFE",
         "\xC2\x9B"
         "31m \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a backslash, so that the escapes read back", "C:\\x41", "C:\\\\x41", "C:\\x41"},
        {"text beyond ASCII", "caf\xC3\xA9 \xE2\x86\x92 ok", "caf\xC3\xA9 \xE2\x86\x92 ok",
         "caf\xC3\xA9 \xE2\x86\x92 ok"},
        {"180 000 bytes", big, cut, cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        epdsim::configure(files_config(tmp.path));
        epdsim::note(c.note);
        EXPECT_EQ(epdsim::finish(), 0);
        const std::string log = epdtest::read_text(tmp.path + "/protocol.log");
        const std::vector<std::string> lines = lines_of(tmp.path + "/protocol.log");
        ASSERT_EQ(lines.size(), 2u) << log.substr(0, 300);
        EXPECT_EQ(lines[0], "   0.000000  note: " + c.logged);
        for (unsigned char ch : log)
            ASSERT_TRUE(ch >= 0x20 || ch == '\n') << "a raw control byte " << int(ch);
        const std::vector<jsonl::Value> ev = events_of(tmp.path + "/events.jsonl");
        ASSERT_EQ(ev.size(), 3u);
        EXPECT_EQ(ev[1].str("text"), c.streamed);
        EXPECT_EQ(ev[1].num("note_bytes"), c.note.size() > 4096 ? c.note.size() : 0u)
            << "only a cut note says its size";
        for (const std::string &l : lines_of(tmp.path + "/events.jsonl")) EXPECT_LT(l.size(), 1u << 20);
    }
}
