// epd_show --watch end to end on the emulated panel: the test publishes
// frames as a script would (written beside the file, renamed over it),
// waits for epd_show's line about each, and then checks the run: every
// screen against its frame pixel for pixel, the commands and bytes of each
// update, the deep sleeps, and no diagnostic or panel-care finding.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_line.h"
#include "test_files.h"
#include "test_run.h"

namespace {

constexpr int W = 800, H = 480;

// An 800 x 480 picture, 1 = black.
struct Frame {
    std::vector<uint8_t> ink = std::vector<uint8_t>(std::size_t(W) * H, 0);
    Frame &rect(int x0, int y0, int w, int h, int v = 1) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) ink[std::size_t(y) * W + std::size_t(x)] = uint8_t(v);
        return *this;
    }
    // A digit-like mark in a 48 x 104 cell: bars that depend on d.
    Frame &digit(int x0, int y0, int d) {
        rect(x0, y0, 48, 104, 0);
        for (int k = 0; k < 7; k++)
            if ((0x5B7Fu >> (d + k)) & 1) rect(x0 + 6 + (k % 3) * 12, y0 + 8 + (k / 3) * 30, 10, 26);
        return *this;
    }
};

// A dashboard: a title bar, panels, and a clock HH:MM at columns 240..479, rows 180..283.
Frame dashboard(int hh, int mm) {
    Frame f;
    f.rect(0, 0, 800, 40).rect(20, 330, 360, 4).rect(420, 330, 360, 4);
    for (int i = 0; i < 12; i++) f.rect(30 + i * 30, 360 + (i * 7) % 50, 20, 100 - (i * 7) % 50);
    f.digit(240, 180, hh / 10).digit(288, 180, hh % 10).rect(352, 210, 8, 8).rect(352, 250, 8, 8);
    f.digit(384, 180, mm / 10).digit(432, 180, mm % 10);
    return f;
}

bool write_png(const std::string &path, const Frame &f) {
    std::vector<uint8_t> grey(f.ink.size());
    for (std::size_t i = 0; i < grey.size(); i++) grey[i] = f.ink[i] ? 0 : 255;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = W;
    img.height = H;
    img.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&img, path.c_str(), 0, grey.data(), 0, nullptr) != 0;
}

// A screen the emulator wrote (8-bit grey), as ink.
std::vector<uint8_t> read_screen(const std::string &path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr)) return {};
    for (auto &v : grey) v = v < 128 ? 1 : 0;
    return grey;
}

std::string first_difference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want) {
    if (got.size() != want.size()) return "no screen";
    std::size_t n = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i] && n++ == 0) first = i;
    if (n == 0) return "";
    return std::to_string(n) + " pixels differ, the first at column " + std::to_string(first % W) + ", row " +
           std::to_string(first / W);
}

// The box of the pixels that differ between two frames in rows y_from..y_to,
// widened to whole bytes: first and last column and row.
struct Box {
    int x0 = W, x1 = -1, y0 = H, y1 = -1;
    uint32_t bytes() const { return x1 < 0 ? 0 : uint32_t(x1 - x0 + 1) / 8 * uint32_t(y1 - y0 + 1); }
    std::string text() const {
        return "columns " + std::to_string(x0) + ".." + std::to_string(x1) + ", rows " + std::to_string(y0) +
               ".." + std::to_string(y1);
    }
};
Box changed(const Frame &a, const Frame &b, int y_from = 0, int y_to = H - 1) {
    Box r;
    for (int y = y_from; y <= y_to; y++)
        for (int x = 0; x < W; x++) {
            if (a.ink[std::size_t(y) * W + std::size_t(x)] == b.ink[std::size_t(y) * W + std::size_t(x)])
                continue;
            r.x0 = std::min(r.x0, x / 8 * 8);
            r.x1 = std::max(r.x1, x / 8 * 8 + 7);
            r.y0 = std::min(r.y0, y);
            r.y1 = std::max(r.y1, y);
        }
    return r;
}

// One update as the panel saw it: the codes of its commands, the bytes on
// the wire (command bytes and their data), and the screens it showed.
struct Group {
    std::vector<int> codes;
    uint64_t bytes = 0;
    std::vector<std::string> screens; // "NN-kind.png"
};

const std::vector<int> kFullCodes = {0x01, 0x06, 0x04, 0x00, 0x61, 0x15, 0x50, 0x60, 0x10,
                                     0x13, 0x12, 0x00, 0x04, 0xE0, 0xE5, 0x50, 0x02};
const std::vector<int> kFastCodes = {0x00, 0x50, 0x04, 0x06, 0xE0, 0xE5, 0x10, 0x13,
                                     0x12, 0x00, 0x04, 0xE0, 0xE5, 0x50, 0x02};
const std::vector<int> kSleepCodes = {0x50, 0x02, 0x07};
std::vector<int> partial_codes(int windows) {
    std::vector<int> c = {0x00, 0x04, 0xE0, 0xE5};
    for (int i = 0; i < windows; i++) c.insert(c.end(), {0x50, 0x91, 0x90, 0x13, 0x12});
    c.insert(c.end(), {0x50, 0x02});
    return c;
}
// Command bytes and their parameters of a partial update, beside the windows' own bytes.
uint64_t partial_overhead(int windows) { return 7 + 16u * uint64_t(windows) + 3; }

class Watch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path.empty());
        file_ = dir_.path + "/panel.png";
        out_ = dir_.path + "/out";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_fd_ >= 0) close(err_fd_);
    }

    void start(std::vector<std::string> options, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {EPD_SHOW_PATH, "--watch", file_};
        args.insert(args.end(), options.begin(), options.end());
        // The first of two settings of a name is the one getenv finds.
        env.insert(env.end(), {"EPD_SIM_OUT=" + out_, "EPD_SIM_VERBOSE=1", "EPD_SIM_GPIO_LAYOUT=pi4"});
        err_fd_ = epdtest::spawn_reading_stderr(args, env, pid_);
        ASSERT_GE(err_fd_, 0) << "cannot start " << args[0];
    }

    // The next line of stderr (epd_show's own, or the emulator's with
    // `any`), without its "epd_show: "; "" on a timeout or at the end.
    std::string next_line(bool any = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                all_err_ += line + "\n";
                if (line.rfind("epd_show: ", 0) == 0) return line.substr(10);
                if (any) return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{err_fd_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) return "";
            char buf[4096];
            const ssize_t n = read(err_fd_, buf, sizeof buf);
            if (n <= 0) return "";
            pending_.append(buf, std::size_t(n));
        }
    }

    // Writes the frame beside the file and renames it over the file; then
    // epd_show's line about it.
    std::string publish(const Frame &f) {
        const std::string tmp = dir_.path + "/.panel.png.new";
        EXPECT_TRUE(write_png(tmp, f));
        EXPECT_EQ(std::rename(tmp.c_str(), file_.c_str()), 0);
        return next_line();
    }
    std::string publish_bytes(const std::string &bytes) {
        const std::string tmp = dir_.path + "/.panel.png.new";
        std::ofstream(tmp, std::ios::binary) << bytes;
        EXPECT_EQ(std::rename(tmp.c_str(), file_.c_str()), 0);
        return next_line();
    }

    // Stops it with `sig`; its exit status, -1 when it did not exit.
    int stop(int sig) {
        kill(pid_, sig);
        while (!next_line(true).empty()) {
        }
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // The run's commands cut into updates: each ends with a power-off
    // (0x02), a deep sleep's 0x07 with the power-off before it.
    std::vector<Group> groups() {
        std::vector<Group> g(1);
        uint64_t last_count = 0;
        std::istringstream in(epdtest::read_text(out_ + "/events.jsonl"));
        std::string line;
        while (std::getline(in, line)) {
            jsonl::Value e;
            std::string why;
            if (!jsonl::parse(line, e, why)) {
                ADD_FAILURE() << why << ": " << line;
                continue;
            }
            const std::string ev = e.str("event");
            if (ev == "command" && !e.has("continued")) {
                const int code = int(e.num("code"));
                const int last = g.back().codes.empty() ? -1 : g.back().codes.back();
                if ((last == 0x02 && code != 0x07) || last == 0x07) g.emplace_back();
                g.back().codes.push_back(code);
                g.back().bytes += 1 + e.num("count");
                last_count = e.num("count");
            } else if (ev == "command") { // more data of the same command: its whole count so far
                g.back().bytes += e.num("count") - last_count;
                last_count = e.num("count");
            } else if (ev == "screen") {
                g.back().screens.push_back(e.str("file"));
            } else if (ev == "diagnostic") {
                ADD_FAILURE() << line;
            }
        }
        return g;
    }

    void expect_screen(const std::string &file, const Frame &f) {
        EXPECT_EQ(first_difference(read_screen(out_ + "/" + file), f.ink), "") << file;
    }

    epdtest::TempDir dir_{"epd-watch"};
    std::string file_, out_, pending_, all_err_;
    pid_t pid_ = -1;
    int err_fd_ = -1;
};

TEST_F(Watch, AClockAndADashboardEachUpdateTheLeastDisruptiveWay) {
    const Frame f0 = dashboard(10, 0), f1 = dashboard(10, 1);
    Frame f3 = dashboard(10, 2);
    f3.rect(600, 60, 120, 40); // a reading far from the clock changes too
    Frame f4 = f3;
    for (auto &v : f4.ink) v ^= 1u; // a new page: most of the panel changes
    Frame f5 = f4;
    f5.digit(432, 180, 7);

    ASSERT_TRUE(write_png(file_, f0));
    start({});
    EXPECT_EQ(next_line().find("full refresh of the whole panel, first frame, "), 0u);
    const std::string l1 = publish(f1);
    EXPECT_EQ(l1.find("partial refresh of " + changed(f0, f1).text() + " (" +
                      std::to_string(changed(f0, f1).bytes()) + " bytes), small change, "),
              0u)
        << l1;
    EXPECT_EQ(publish(f1), "unchanged: nothing sent");
    std::string png;
    {
        std::ifstream in(file_, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string half = publish_bytes(png.substr(0, png.size() / 2));
    EXPECT_NE(half.find("the panel keeps its picture"), std::string::npos) << half;
    const std::string l3 = publish(f3);
    EXPECT_EQ(l3.find("partial refresh of 2 windows, " + changed(f1, f3, 0, 150).text() + "; " +
                      changed(f1, f3, 151, H - 1).text() + " ("),
              0u)
        << l3;
    const std::string l4 = publish(f4);
    EXPECT_EQ(l4.find("full refresh of the whole panel ("), 0u) << l4;
    EXPECT_NE(l4.find("% changed), large change (windows over 50% of the panel)"), std::string::npos) << l4;
    EXPECT_EQ(publish(f5).find("partial refresh of columns 432..479"), 0u);
    EXPECT_EQ(stop(SIGTERM), 0) << all_err_;
    EXPECT_NE(all_err_.find("epd_show: SIGTERM: panel in deep sleep, stopping\n"), std::string::npos)
        << all_err_;
    EXPECT_NE(all_err_.find(" 0 diagnostics"), std::string::npos) << all_err_;
    EXPECT_EQ(all_err_.find("panel care"), std::string::npos) << all_err_;

    const std::vector<Group> g = groups();
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[0].codes, kFullCodes);
    EXPECT_EQ(g[1].codes, partial_codes(1));
    EXPECT_EQ(g[2].codes, partial_codes(2));
    EXPECT_EQ(g[3].codes, kFullCodes);
    EXPECT_EQ(g[4].codes, partial_codes(1));
    EXPECT_EQ(g[5].codes, kSleepCodes);
    // The bytes: a partial update sends its windows and the commands around them.
    EXPECT_EQ(g[1].bytes, changed(f0, f1).bytes() + partial_overhead(1));
    EXPECT_EQ(g[2].bytes,
              changed(f1, f3, 0, 150).bytes() + changed(f1, f3, 151, H - 1).bytes() + partial_overhead(2));
    EXPECT_EQ(g[4].bytes, changed(f4, f5).bytes() + partial_overhead(1));
    EXPECT_LT(g[1].bytes, 30u * 104u); // within the clock's own strip

    // Each screen is its frame, pixel for pixel.
    const std::vector<std::pair<int, const Frame *>> shown = {
        {0, &f0}, {1, &f1}, {2, &f3}, {3, &f4}, {4, &f5}};
    for (const auto &s : shown) {
        SCOPED_TRACE(s.first);
        ASSERT_FALSE(g[std::size_t(s.first)].screens.empty());
        expect_screen(g[std::size_t(s.first)].screens.back(), *s.second);
    }
    EXPECT_EQ(g[0].screens, std::vector<std::string>{"01-full.png"});
    EXPECT_EQ(g[2].screens, (std::vector<std::string>{"03-partial.png", "04-partial.png"}));
}

TEST_F(Watch, DeepSleepAfterIdleThenAFullRefresh) {
    const Frame f0 = dashboard(9, 58), f1 = dashboard(9, 59), f2 = dashboard(10, 0);
    ASSERT_TRUE(write_png(file_, f0));
    start({"--sleep-after", "0.3", "--fast"});
    EXPECT_EQ(next_line().find("fast full refresh of the whole panel, first frame"), 0u);
    EXPECT_EQ(next_line(),
              "deep sleep after 0.3 s without a change; the next change is shown by a full refresh");
    EXPECT_EQ(publish(f0), "unchanged: nothing sent"); // asleep, the panel keeps its picture
    const std::string l1 = publish(f1);
    EXPECT_EQ(l1.find("fast full refresh of the whole panel ("), 0u) << l1;
    EXPECT_NE(l1.find("the panel was in deep sleep"), std::string::npos) << l1;
    EXPECT_EQ(next_line().find("deep sleep after 0.3 s"), 0u);
    EXPECT_EQ(publish(f2).find("fast full refresh"), 0u);
    EXPECT_EQ(next_line().find("deep sleep after 0.3 s"), 0u);
    EXPECT_EQ(stop(SIGINT), 0);
    EXPECT_NE(all_err_.find("SIGINT: panel in deep sleep, stopping"), std::string::npos) << all_err_;

    const std::vector<Group> g = groups();
    ASSERT_EQ(g.size(), 6u);
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_EQ(g[i].codes, kFastCodes) << i;
        EXPECT_EQ(g[i].screens.size(), 1u);
        EXPECT_EQ(g[i].screens.empty() ? "" : g[i].screens[0].substr(3), "fast.png");
    }
    for (std::size_t i : {1u, 3u, 5u}) EXPECT_EQ(g[i].codes, kSleepCodes) << i;
    expect_screen(g[0].screens.at(0), f0);
    expect_screen(g[2].screens.at(0), f1);
    expect_screen(g[4].screens.at(0), f2);
}

TEST_F(Watch, SighupMakesTheNextUpdateFullAndFullEveryCounts) {
    const Frame f[] = {dashboard(12, 0), dashboard(12, 1), dashboard(12, 2), dashboard(12, 3),
                       dashboard(12, 4)};
    ASSERT_TRUE(write_png(file_, f[0]));
    start({"--full-every", "3"});
    EXPECT_EQ(next_line().find("full refresh"), 0u);
    kill(pid_, SIGHUP);
    const std::string l1 = publish(f[1]);
    EXPECT_NE(l1.find("full refresh of the whole panel (0."), std::string::npos) << l1;
    EXPECT_NE(l1.find("asked for by SIGHUP"), std::string::npos) << l1;
    EXPECT_EQ(publish(f[2]).find("partial refresh"), 0u);
    EXPECT_EQ(publish(f[3]).find("partial refresh"), 0u);
    const std::string l4 = publish(f[4]);
    EXPECT_NE(l4.find("it would be the 3rd partial refresh since the last full one (--full-every)"),
              std::string::npos)
        << l4;
    EXPECT_EQ(stop(SIGTERM), 0);
    const std::vector<Group> g = groups();
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[1].codes, kFullCodes);
    EXPECT_EQ(g[2].codes, partial_codes(1));
    EXPECT_EQ(g[4].codes, kFullCodes);
    expect_screen(g[4].screens.at(0), f[4]);
}

// SIGTERM while an update is on its way: the refresh completes, the panel
// goes to deep sleep, exit 0. The emulator's log on stderr says when the
// refresh command has gone out.
TEST_F(Watch, SigtermDuringARefreshLetsItFinish) {
    const Frame f0 = dashboard(7, 0), f1 = dashboard(7, 1);
    ASSERT_TRUE(write_png(file_, f0));
    start({}, {"EPD_SIM_VERBOSE=2"});
    EXPECT_EQ(next_line().find("full refresh"), 0u);
    const std::string tmp = dir_.path + "/.panel.png.new";
    ASSERT_TRUE(write_png(tmp, f1));
    ASSERT_EQ(std::rename(tmp.c_str(), file_.c_str()), 0);
    for (std::string l = next_line(true); l.find("busy start: refresh partial") == std::string::npos;
         l = next_line(true))
        ASSERT_FALSE(l.empty()) << all_err_;
    EXPECT_EQ(stop(SIGTERM), 0);
    EXPECT_NE(all_err_.find("epd_show: partial refresh of " + changed(f0, f1).text()), std::string::npos);
    EXPECT_NE(all_err_.find("epd_show: SIGTERM: panel in deep sleep, stopping"), std::string::npos);
    const std::vector<Group> g = groups();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1].codes, partial_codes(1));
    EXPECT_EQ(g[2].codes, kSleepCodes);
    expect_screen(g[1].screens.at(0), f1);
}

TEST_F(Watch, AMissingFileIsWaitedFor) {
    const Frame f0 = dashboard(1, 2);
    start({});
    EXPECT_NE(
        next_line().find("cannot open " + file_ + ": No such file or directory; the panel keeps its picture"),
        std::string::npos);
    EXPECT_EQ(publish(f0).find("full refresh of the whole panel, first frame"), 0u);
    EXPECT_EQ(stop(SIGTERM), 0);
}

// Refused command lines: one line, exit status 2, nothing sent to the panel.
TEST(WatchCommandLine, BadArgumentsAreRefusedBeforeThePanel) {
    epdtest::TempDir dir("epd-watch-args");
    const std::string f = dir.path + "/p.png";
    struct Case {
        std::string args, want;
    } cases[] = {
        {"--full-every 3 " + f, "--full-every, --clean-every and --sleep-after go with --watch"},
        {"--watch -", "--watch needs a file, not standard input"},
        {"--watch --partial 0,0 " + f, "--watch chooses the refresh itself"},
        {"--watch --sleep-after -1 " + f, "--sleep-after takes seconds"},
        {"--watch --clean-every 1e3 " + f, "--clean-every takes minutes"},
        {"--watch --full-every x " + f, "--full-every takes a count"},
        {"--watch " + dir.path + "/missing/p.png",
         "cannot watch the folder " + dir.path + "/missing: No such file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir.path + "/out";
        const epdtest::Outcome o =
            epdtest::run_shell("EPD_SIM_OUT=" + out + " " + EPD_SHOW_PATH + " " + c.args + " 2>&1");
        EXPECT_EQ(o.status, 2) << o.out;
        EXPECT_EQ(epdtest::count_of(o.out, "\n"), 1u) << o.out;
        EXPECT_NE(o.out.find(c.want), std::string::npos) << o.out;
        EXPECT_EQ(epdtest::read_text(out + "/wire.bin"), "");
    }
}

} // namespace
