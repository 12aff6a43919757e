// Live updates: what epd_show --watch and the update policy cost.
//
//   BM_RenameToFirstByte   wall time from the rename of the watched file to
//                          the first byte the panel takes, for 800 x 480 PNGs
//                          (a grey dashboard; an RGB photo with --dither), with
//                          epd_show --watch running on the emulated panel
//                          (its log on stderr, EPD_SIM_VERBOSE=2, says when)
//   BM_ClockBytes          a clock changing each minute (its 240 x 104 strip),
//                          driven through the C interface on the emulator's
//                          virtual clock: bytes on the wire per partial update
//                          against the strip's own bytes, full-frame transfers
//   BM_DashboardDay        24 hours of a dashboard published once a minute
//                          (clock, readings every 5 minutes, a new page every
//                          3 hours, a quiet night), lguSleep(60) between frames:
//                          refreshes against what the policy says, memory,
//                          outputs against their caps, diagnostics
#include <benchmark/benchmark.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lgpio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "epd_update.h"
#include "test_files.h"
#include "test_run.h"
#include "watch.h"

namespace {

constexpr int W = 800, H = 480;

// ---- frames ----

struct Frame {
    std::vector<uint8_t> ink = std::vector<uint8_t>(std::size_t(W) * H, 0); // 1 = black
    Frame &rect(int x0, int y0, int w, int h, int v = 1) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) ink[std::size_t(y) * W + std::size_t(x)] = uint8_t(v);
        return *this;
    }
    Frame &digit(int x0, int y0, int d) {
        rect(x0, y0, 48, 104, 0);
        for (int k = 0; k < 7; k++)
            if ((0x5B7Fu >> (d + k)) & 1) rect(x0 + 6 + (k % 3) * 12, y0 + 8 + (k / 3) * 30, 10, 26);
        return *this;
    }
    std::vector<uint8_t> packed() const {
        std::vector<uint8_t> f(EPD_UPDATE_FRAME_BYTES, 0);
        for (std::size_t i = 0; i < ink.size(); i++)
            if (ink[i]) f[i / 8] |= uint8_t(0x80u >> (i % 8));
        return f;
    }
};

// The clock HH:MM in its 240 x 104 strip at column 240, row 180.
void clock(Frame &f, int minutes) {
    const int hh = minutes / 60 % 24, mm = minutes % 60;
    f.digit(240, 180, hh / 10).digit(288, 180, hh % 10).rect(336, 180, 48, 104, 0);
    f.rect(356, 210, 8, 8).rect(356, 250, 8, 8).digit(384, 180, mm / 10).digit(432, 180, mm % 10);
}

// The dashboard at `minutes`: page (minutes / 180) decides the layout; the
// readings change every 5 minutes; 01:00 to 05:00 it stays as it was at 01:00.
Frame dashboard(int minutes) {
    if (minutes >= 60 && minutes < 300) minutes = 60;
    Frame f;
    const int page = minutes / 180;
    f.rect(0, 0, 800, 40);
    for (int i = 0; i < 14; i++) {
        const int h = 20 + (i * 37 + page * 53) % 90;
        f.rect(20 + i * 26 + (page % 2) * 400, 460 - h, 18, h);
    }
    if (page % 2) f.rect(0, 300, 380, 4).rect(20, 60, 200, 100);
    const int reading = minutes / 5;
    for (int k = 0; k < 3; k++)
        f.rect(560 + k * 70, 320, 56, 80, 0).digit(564 + k * 70, 300 + 8, (reading + k * 3) % 10);
    clock(f, minutes);
    return f;
}

std::string png_of_grey(const std::vector<uint8_t> &grey, int channels) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = W;
    img.height = H;
    img.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(img, size, 0, grey.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&img, &out[0], &size, 0, grey.data(), 0, nullptr);
    out.resize(size);
    return out;
}

std::string dashboard_png(int minutes) {
    const Frame f = dashboard(minutes);
    std::vector<uint8_t> grey(f.ink.size());
    for (std::size_t i = 0; i < grey.size(); i++) grey[i] = f.ink[i] ? 0 : 255;
    return png_of_grey(grey, 1);
}

// A photo-like RGB picture with the clock laid over it.
std::string photo_png(int minutes) {
    const Frame f = dashboard(minutes);
    std::vector<uint8_t> rgb(std::size_t(W) * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double d = std::hypot(x - W / 2.0, y - H / 2.0);
            uint8_t *p = &rgb[(std::size_t(y) * W + std::size_t(x)) * 3];
            p[0] = uint8_t(127.5 + 127.5 * std::cos(d / 37.0));
            p[1] = uint8_t(x * 255 / W);
            p[2] = uint8_t(y * 255 / H);
            if (x >= 240 && x < 480 && y >= 180 && y < 284)
                p[0] = p[1] = p[2] = f.ink[std::size_t(y) * W + std::size_t(x)] ? 0 : 255;
        }
    return png_of_grey(rgb, 3);
}

// ---- epd_show --watch as a process ----

struct Watcher {
    pid_t pid = -1;
    int err = -1;
    std::string pending;

    bool start(const std::vector<std::string> &extra, const std::string &file) {
        std::vector<std::string> args = {EPD_SHOW_PATH, "--watch", file};
        args.insert(args.end(), extra.begin(), extra.end());
        err = epdtest::spawn_reading_stderr(
            args, {"EPD_SIM_OUT=", "EPD_SIM_VERBOSE=2", "EPD_SIM_GPIO_LAYOUT=pi4"}, pid);
        return err >= 0;
    }
    // The next line of its stderr; "" after 30 s or at its end.
    std::string line() {
        for (;;) {
            const std::size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return l;
            }
            pollfd p{err, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return "";
            char buf[65536];
            const ssize_t n = read(err, buf, sizeof buf);
            if (n <= 0) return "";
            pending.append(buf, std::size_t(n));
        }
    }
    // Lines up to epd_show's own next one.
    std::string update_line() {
        for (std::string l = line();; l = line())
            if (l.empty() || l.rfind("epd_show: ", 0) == 0) return l;
    }
    void stop() {
        if (pid < 0) return;
        kill(pid, SIGTERM);
        while (!line().empty()) {
        }
        waitpid(pid, nullptr, 0);
        close(err);
        pid = -1;
    }
};

void BM_RenameToFirstByte(benchmark::State &state) {
    const bool photo = state.range(0) == 1;
    epdtest::TempDir dir("watch-bench");
    const std::string file = dir.path + "/panel.png", tmp = dir.path + "/.panel.png.new";
    std::vector<std::string> pngs;
    for (int m = 0; m < 16; m++) pngs.push_back(photo ? photo_png(600 + m) : dashboard_png(600 + m));
    std::ofstream(file, std::ios::binary) << pngs[0];
    Watcher w;
    if (!w.start(photo ? std::vector<std::string>{"--dither"} : std::vector<std::string>{}, file) ||
        w.update_line().empty()) {
        state.SkipWithError("epd_show --watch did not start");
        return;
    }
    std::vector<double> ms;
    std::size_t i = 1;
    for (auto _ : state) {
        std::ofstream(tmp, std::ios::binary) << pngs[i++ % pngs.size()];
        const auto t0 = std::chrono::steady_clock::now();
        std::rename(tmp.c_str(), file.c_str());
        std::string l;
        // The emulator logs a reset or a command when the panel takes its first byte.
        for (l = w.line(); !l.empty(); l = w.line())
            if (l.find("  cmd 0x") != std::string::npos || l.find("  RST low") != std::string::npos) break;
        const auto t1 = std::chrono::steady_clock::now();
        if (l.empty()) {
            state.SkipWithError("no panel byte after the rename");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (w.update_line().empty()) {
            state.SkipWithError("no update line");
            break;
        }
    }
    w.stop();
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["png_bytes"] = double(pngs[0].size());
}
BENCHMARK(BM_RenameToFirstByte)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The pieces of that path in this process: the file to a frame (read,
// decode, convert), and the decision (difference, windows).
void BM_FileToFrame(benchmark::State &state) {
    const bool photo = state.range(0) == 1;
    epdtest::TempDir dir("watch-bench");
    const std::string file = dir.path + "/panel.png";
    std::ofstream(file, std::ios::binary) << (photo ? photo_png(600) : dashboard_png(600));
    epd_watch::Picture p;
    epd_picture_default_options(&p);
    p.dither = photo ? EPD_PICTURE_FS : EPD_PICTURE_THRESHOLD;
    std::vector<uint8_t> frame;
    std::string err;
    for (auto _ : state)
        if (!epd_watch::load_frame(file, p, frame, err)) state.SkipWithError(err.c_str());
}
BENCHMARK(BM_FileToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Decide(benchmark::State &state) {
    const std::vector<uint8_t> a = dashboard(600).packed();
    const std::vector<uint8_t> b = state.range(0) == 0 ? dashboard(601).packed() : dashboard(605).packed();
    epd_update *u = epd_update_new(nullptr);
    epd_update_decision d;
    epd_update_decide(u, a.data(), 0, &d);
    epd_update_shown(u, a.data(), &d, 0);
    for (auto _ : state) {
        epd_update_decide(u, b.data(), 1, &d);
        benchmark::DoNotOptimize(d);
    }
    state.counters["windows"] = d.windows;
    state.counters["picture_bytes"] = d.picture_bytes;
    epd_update_free(u);
}
// 0: the clock's last digit; 1: the clock and the readings.
BENCHMARK(BM_Decide)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- the C interface on the emulated panel, in this process ----

double virtual_s() { return double(epdsim::now_ns()) / 1e9; }

// The emulator afresh for each run; lgpio's lines and SPI device are set up
// once (a second claim of the same lines would find them busy).
void setup_panel(const std::string &out_dir) {
    epdsim::configure(epdsim::in_process_config(out_dir));
    static const bool once = [] {
        EPD_GPIO_Init();
        EPD_Set_Block_Transfers(1);
        return true;
    }();
    (void)once;
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long v = -1;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> v;
            break;
        }
        in.ignore(4096, '\n');
    }
    return v;
}

// What the emulator keeps of a run in memory (each record up to its limit):
// the bytes taken, the commands' data, the screens' pixels, the log.
double emulator_records_kib() {
    double b = double(epdsim::wire().capacity()) * 2;
    for (const epdsim::Command &c : epdsim::commands()) b += double(c.data.capacity()) + sizeof c;
    for (const epdsim::Screen &sc : epdsim::screens()) b += double(sc.ink.size()) + sizeof sc;
    for (const std::string &l : epdsim::log_lines()) b += double(l.size()) + sizeof l;
    return b / 1024;
}

void BM_ClockBytes(benchmark::State &state) {
    for (auto _ : state) {
        setup_panel("");
        epd_update *u = epd_update_new(nullptr);
        Frame f;
        double max_bytes = 0, sum_bytes = 0, partials = 0, full_frames = 0, fulls = 0, max_box = 0;
        std::vector<uint8_t> before;
        for (int m = 0; m < 240; m++) {
            clock(f, 605 + m); // from 10:05: the hours change on partial updates
            const std::vector<uint8_t> frame = f.packed();
            epd_update_decision d;
            epd_update_decide(u, frame.data(), virtual_s(), &d);
            const uint64_t b0 = epdsim::panel_state().bytes_taken;
            const std::size_t c0 = epdsim::commands().size();
            epd_update_apply(u, frame.data(), &d, virtual_s());
            const double bytes = double(epdsim::panel_state().bytes_taken - b0);
            for (std::size_t c = c0; c < epdsim::commands().size(); c++)
                if (epdsim::commands()[c].count == 48000) full_frames += 0.5; // two planes a frame
            if (d.refresh == EPD_UPDATE_PARTIAL) {
                partials++;
                sum_bytes += bytes;
                max_bytes = std::max(max_bytes, bytes);
                max_box = std::max(max_box, double(d.picture_bytes));
            } else if (d.refresh != EPD_UPDATE_NOTHING) {
                fulls++;
            }
            lguSleep(60);
        }
        epd_update_free(u);
        const double strip = 240.0 / 8 * 104, overhead = 7 + 16 + 3;
        state.counters["partial_updates"] = partials;
        state.counters["bytes_per_update_mean"] = sum_bytes / partials;
        state.counters["bytes_per_update_max"] = max_bytes;
        state.counters["changed_box_bytes_max"] = max_box;
        state.counters["strip_bytes"] = strip;
        state.counters["bound_1.1x_strip+cmds"] = 1.1 * strip + overhead;
        state.counters["full_refreshes"] = fulls;
        state.counters["full_frame_transfers"] = full_frames;
        state.counters["diagnostics"] =
            double(epdsim::diagnostics().size() + epdsim::health_findings().size());
    }
}
BENCHMARK(BM_ClockBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DashboardDay(benchmark::State &state) {
    for (auto _ : state) {
        epdtest::TempDir dir("watch-day");
        setup_panel(dir.path);
        epd_update_settings s;
        epd_update_default_settings(&s);
        epd_update *u = epd_update_new(&s);
        // What the policy says, tallied alongside from its rules.
        double policy_full = 0, got_full = 0, got_partial = 0, got_nothing = 0, sleeps = 0;
        long rss_hour1 = 0;
        double records_kib_hour1 = 0;
        int since_full = -1;
        double last_full = 0, last_change = 0;
        bool asleep = false;
        std::vector<uint8_t> shown;
        for (int m = 0; m < 24 * 60; m++) {
            const double now = virtual_s();
            if (epd_update_sleep_due(u, now)) {
                epd_update_sleep(u);
                sleeps++;
            }
            if (!asleep && since_full >= 0 && now - last_change >= s.sleep_after_s) asleep = true;
            const std::vector<uint8_t> frame = dashboard(m).packed();
            epd_update_decision d;
            epd_update_decide(u, frame.data(), now, &d);
            // The rules by hand: first, asleep, clean-every, large, full-every.
            if (frame != shown) {
                const bool full = since_full < 0 || asleep || now - last_full >= s.clean_every_s ||
                                  d.reason == EPD_UPDATE_LARGE_CHANGE || since_full + 1 >= int(s.full_every);
                if (full) {
                    policy_full++;
                    since_full = 0;
                    last_full = now;
                } else {
                    since_full++;
                }
                last_change = now;
                asleep = false;
                shown = frame;
            }
            epd_update_apply(u, frame.data(), &d, now);
            (d.refresh == EPD_UPDATE_NOTHING   ? got_nothing
             : d.refresh == EPD_UPDATE_PARTIAL ? got_partial
                                               : got_full)++;
            if (m == 60) {
                rss_hour1 = rss_kib();
                records_kib_hour1 = emulator_records_kib();
            }
            lguSleep(60);
        }
        epd_update_sleep(u);
        epd_update_free(u);
        int full_screens = 0, partial_screens = 0;
        for (const epdsim::Screen &sc : epdsim::screens())
            (sc.kind == "partial" ? partial_screens : full_screens)++;
        const long rss_end = rss_kib();
        const double records_kib_end = emulator_records_kib();
        epdsim::finish();
        auto file_size = [&](const char *name) {
            struct stat st {};
            return stat((dir.path + "/" + name).c_str(), &st) == 0 ? double(st.st_size) : -1.0;
        };
        std::size_t pngs = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir.path))
            pngs += e.path().extension() == ".png";
        const std::string log = epdtest::read_text(dir.path + "/protocol.log");
        state.counters["virtual_hours"] = virtual_s() / 3600.0;
        state.counters["updates_full"] = got_full;
        state.counters["policy_full"] = policy_full;
        state.counters["updates_partial"] = got_partial;
        state.counters["updates_unchanged"] = got_nothing;
        state.counters["deep_sleeps"] = sleeps;
        state.counters["screens_full"] = full_screens;
        state.counters["screens_partial"] = partial_screens;
        // The process's growth is the emulator's own records (kept up to
        // their limits); the policy's heap is measured apart below.
        state.counters["rss_growth_kib_h1_to_h24"] = double(rss_end - rss_hour1);
        state.counters["emulator_records_growth_kib"] = records_kib_end - records_kib_hour1;
        state.counters["log_lines"] = double(std::count(log.begin(), log.end(), '\n'));
        state.counters["wire_bin_bytes"] = file_size("wire.bin");
        state.counters["png_files"] = double(pngs);
        state.counters["cut"] = double(epdtest::count_of(log, "cut: "));
        state.counters["diagnostics"] = double(epdsim::diagnostics().size());
        state.counters["care_findings"] = double(epdsim::health_findings().size());

        // The policy alone over the same day: heap in use before and after.
        std::vector<std::vector<uint8_t>> day;
        for (int m = 0; m < 24 * 60; m++) day.push_back(dashboard(m).packed());
        epd_update *p = epd_update_new(&s);
        epd_update_decision d;
        epd_update_decide(p, day[0].data(), 0, &d);
        epd_update_shown(p, day[0].data(), &d, 0);
        double heap_min = 1e18, heap_max = 0; // heap in use, sampled each hour from hour 1
        for (int m = 1; m < 24 * 60; m++) {
            epd_update_decide(p, day[std::size_t(m)].data(), m * 60.0, &d);
            epd_update_shown(p, day[std::size_t(m)].data(), &d, m * 60.0);
            if (m % 60 == 0) {
                const double h = double(mallinfo2().uordblks);
                heap_min = std::min(heap_min, h);
                heap_max = std::max(heap_max, h);
            }
        }
        state.counters["policy_heap_range_bytes_h1_to_h24"] = heap_max - heap_min;
        epd_update_free(p);
    }
}
BENCHMARK(BM_DashboardDay)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
