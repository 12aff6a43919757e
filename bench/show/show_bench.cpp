// What epd_show spends before the panel refreshes: decoding and converting
// the picture (wall time on this machine), and the run on the emulated panel
// from start to the refresh command (the emulator's modeled time: each lgpio
// call's cost, the bytes at 8 MHz, the driver's pauses and BUSY), against the
// floor of the bytes on the wire alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "picture.h"
#include "test_files.h"

extern char **environ;

namespace {

// An RGB photo-like picture: smooth rings and ramps, as a PNG in memory.
std::string photo_png(unsigned w, unsigned h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const double d = std::hypot(double(x) - w / 2.0, double(y) - h / 2.0);
            std::uint8_t *p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(127.5 + 127.5 * std::cos(d / 37.0));
            p[1] = std::uint8_t(x * 255 / w);
            p[2] = std::uint8_t(y * 255 / h);
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(img, size, 0, rgb.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&img, &out[0], &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

void BM_Convert(benchmark::State &state) {
    const unsigned w = unsigned(state.range(0)), h = unsigned(state.range(1));
    const std::string png = photo_png(w, h);
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.dither = EPD_PICTURE_FS;
    if (w != epdpic::kFrameWidth || h != epdpic::kFrameHeight) o.placement = EPD_PICTURE_FIT;
    std::vector<unsigned char> frame(EPD_PICTURE_FRAME_BYTES);
    for (auto _ : state) {
        epd_picture_result r;
        if (epd_picture_convert_bytes(png.data(), png.size(), &o, frame.data(), frame.size(), &r) !=
            EPD_PICTURE_OK)
            state.SkipWithError(r.error);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_Convert)->Args({800, 480})->Args({3000, 2000})->Unit(benchmark::kMillisecond);

// Runs epd_show on the emulated panel; returns the modeled seconds at the
// first refresh command and the bytes the panel took before it.
bool run_show(const std::string &dir, const std::vector<std::string> &extra, double &t_refresh,
              std::size_t &bytes) {
    std::vector<std::string> args = {EPD_SHOW_PATH};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) envs.push_back(*e);
    envs.push_back("EPD_SIM_OUT=" + dir);
    envs.push_back("EPD_SIM_VERBOSE=0");
    std::vector<char *> envp;
    for (auto &e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, EPD_SHOW_PATH, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
    std::istringstream log(epdtest::read_text(dir + "/protocol.log"));
    std::string line;
    t_refresh = -1;
    while (std::getline(log, line))
        if (line.find(" cmd 0x12 ") != std::string::npos) {
            t_refresh = std::atof(line.c_str());
            break;
        }
    const std::string wire = epdtest::read_text(dir + "/wire.bin");
    bytes = 0;
    for (std::size_t i = 0; i + 1 < wire.size(); i += 2, ++bytes)
        if (wire[i] == 0 && std::uint8_t(wire[i + 1]) == 0x12) break;
    return t_refresh >= 0;
}

// Argument 0: byte transfers, 1: block transfers.
void BM_ShowToRefresh(benchmark::State &state) {
    const epdtest::TempDir tmp("show_bench");
    if (tmp.path.empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string dir = tmp.path;
    const std::string pic = dir + "/photo.png";
    std::ofstream(pic, std::ios::binary) << photo_png(800, 480);
    std::vector<std::string> args = {pic, "--dither"};
    if (state.range(0) == 0) args.push_back("--byte-transfers");
    double t = 0;
    std::size_t bytes = 0;
    for (auto _ : state)
        if (!run_show(dir + "/out", args, t, bytes)) state.SkipWithError("epd_show failed");
    // The driver's own pauses before the refresh: reset pulse 2 x 10 ms, and
    // power-on (the 100 ms pause, then BUSY until 150 ms).
    const double fixed_s = 0.170;
    state.counters["modeled_s_to_refresh"] = t;
    state.counters["wire_floor_s"] = double(bytes) * 8 / 8e6;
    state.counters["modeled_minus_pauses_s"] = t - fixed_s;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShowToRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
