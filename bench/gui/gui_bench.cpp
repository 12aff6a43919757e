// The paint library's costs: Gui_SetPixel per pixel in the page's state
// (rotation 0, mirror 1) and turned (rotation 90, mirror 0), Gui_Clear in
// bytes per second, and the graphics page's drawing (Image_Init, clear,
// shapes and texts) in microseconds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "epd_gui.h"
#include "graphics_page.h"
#ifdef GUI_BENCH_EMULATED_PANEL
#include "epd_panel.h"
#include "epd_sim.h"
#endif

namespace {

uint8_t frame[48000];

void SetPixelWholeCanvas(benchmark::State &state, uint16_t rotation, uint8_t mirror) {
    Image_Init(frame, 800, 480, rotation, 0);
    Gui_SetMirror(mirror);
    const uint16_t w = Image.ViewWidth;
    const uint16_t h = Image.ViewHeight;
    uint16_t value = 255;
    for (auto _ : state) {
        for (uint16_t y = 0; y < h; y++) {
            for (uint16_t x = 0; x < w; x++) Gui_SetPixel(x, y, value);
        }
        value ^= 255;
        benchmark::ClobberMemory();
    }
    const double pixels = 800.0 * 480.0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    // Seconds per pixel (printed with its SI prefix, e.g. "3.1ns").
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SetPixel_Page(benchmark::State &state) { SetPixelWholeCanvas(state, 0, 1); }
void BM_SetPixel_Rotated(benchmark::State &state) { SetPixelWholeCanvas(state, 90, 0); }

void BM_Clear(benchmark::State &state) {
    Image_Init(frame, 800, 480, 0, 0);
    uint16_t value = 0;
    for (auto _ : state) {
        Gui_Clear(value);
        value ^= 0xFF;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 48000);
}

void BM_GraphicsPageDrawing(benchmark::State &state) {
    for (auto _ : state) {
        Image_Init(image, 800, 480, 0, 0);
        Demo_Graphics_Draw();
        benchmark::ClobberMemory();
    }
}

#ifdef GUI_BENCH_EMULATED_PANEL
// The whole page, panel sequence included, on the emulated panel: wall time
// is the host's cost of drawing plus emulating the link; "virtual_ms" is the
// modelled duration on the panel (configuration, 96 000 bytes at 8 MHz,
// refresh, sleep, the 3000 ms pause).
void BM_GraphicsPageOnEmulatedPanel(benchmark::State &state) {
    epdsim::configure(epdsim::in_process_config());
    EPD_GPIO_Init();
    uint64_t virtual_ns = 0;
    for (auto _ : state) {
        const uint64_t t0 = epdsim::now_ns();
        Demo_Graphics_Page();
        virtual_ns += epdsim::now_ns() - t0;
    }
    state.counters["virtual_ms"] =
        benchmark::Counter(virtual_ns * 1e-6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GraphicsPageOnEmulatedPanel)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_SetPixel_Page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetPixel_Rotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicsPageDrawing)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
