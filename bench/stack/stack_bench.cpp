// The whole Pi stack per full frame: panel operation -> lgpio transport ->
// pi_gpio -> emulated liblgpio.so.1 -> panel emulator.
#include <benchmark/benchmark.h>

#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "pi_gpio.h"

namespace {

void setup_panel() {
    static bool done = false;
    if (done) return;
    done = true;
    epdsim::configure(epdsim::in_process_config());
    EPD_GPIO_Init();
    EPD_Init();
}

std::vector<unsigned char> picture() {
    std::vector<unsigned char> p(48000);
    for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<unsigned char>(i * 37u);
    return p;
}

// The two plane loads of a frame write: 96 000 data bytes and two commands.
void BM_FrameLoad(benchmark::State &state) {
    setup_panel();
    const auto p = picture();
    for (auto _ : state) {
        Epaper_Write_Command(0x10);
        for (unsigned char b : p) Epaper_Write_Data(b);
        Epaper_Write_Command(0x13);
        for (unsigned char b : p) Epaper_Write_Data(b);
    }
    state.SetItemsProcessed(state.iterations() * 96000);
    state.counters["ns_per_panel_byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 96000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoad)->Unit(benchmark::kMillisecond);

// A whole EPD_WhiteScreen_ALL, its busy wait through the modeled refresh included.
void BM_FullFrameWrite(benchmark::State &state) {
    setup_panel();
    const auto p = picture();
    for (auto _ : state) EPD_WhiteScreen_ALL(p.data());
    state.SetItemsProcessed(state.iterations() * 96000);
    state.counters["ns_per_panel_byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 96000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullFrameWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
