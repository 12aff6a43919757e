// The paint library's costs: Gui_SetPixel per pixel in the page's state
// (rotation 0, mirror 1) and turned (rotation 90, mirror 0), Gui_Clear in
// bytes per second, window clears, filled rectangles, lines, points and
// glyph cells per pixel, the worst arguments a call can have (on the
// panel's canvas and on a view one pixel wide), and the graphics page's
// drawing (Image_Init, clear, shapes and texts) in microseconds.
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

// Per pixel: one call drawing a known number of pixels on the 800 x 480
// canvas (rotation 0 or 180 with mirror 1, or turned: rotation 90, mirror 0).
void PerPixel(benchmark::State &state, uint16_t rotation, uint8_t mirror, double pixels,
              void (*draw)(uint16_t value)) {
    Image_Init(frame, 800, 480, rotation, 0);
    Gui_SetMirror(mirror);
    uint16_t value = 255;
    for (auto _ : state) {
        draw(value);
        value ^= 255;
        benchmark::ClobberMemory();
    }
    state.counters["per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void window(uint16_t v) { Gui_ClearWindows(0, 0, 800, 480, v); }
void filled(uint16_t v) { Gui_Draw_Rectangle(1, 1, 800, 480, v, 1, 1); }        // 800 x 479
void filled_turned(uint16_t v) { Gui_Draw_Rectangle(1, 1, 480, 800, v, 1, 1); } // 480 x 799
void rows(uint16_t v) {
    for (uint16_t y = 1; y <= 480; y++) Gui_Draw_Line(1, y, 800, y, v, 1, 0);
}
void diagonals(uint16_t v) { // 320 lines of 480 points, along the view's longer side
    const bool wide = Image.ViewWidth >= Image.ViewHeight;
    for (uint16_t i = 1; i <= 320; i++) {
        const uint16_t far = static_cast<uint16_t>(i + 479);
        wide ? Gui_Draw_Line(i, 1, far, 480, v, 1, 0) : Gui_Draw_Line(1, i, 480, far, v, 1, 0);
    }
}
void dots(uint16_t v) { // one call a pixel
    for (uint16_t y = 1; y <= 480; y++) {
        for (uint16_t x = 1; x <= 800; x++) Gui_Draw_Point(x, y, v, 1, 2);
    }
}
void squares(uint16_t v) { // 8 x 8 points, 100 x 60 of them
    for (uint16_t y = 1; y <= 480; y += 8) {
        for (uint16_t x = 1; x <= 800; x += 8) Gui_Draw_Point(x, y, v, 8, 2);
    }
}
void glyphs(uint16_t v) { // 20 lines of 47 opaque Font24 cells
    static char text[48];
    for (int i = 0; i < 47; i++) text[i] = static_cast<char>(33 + i);
    for (uint16_t y = 0; y < 480; y += 24) Gui_Draw_Str(0, y, text, &Font24, 255, v ^ 255);
}

BENCHMARK_CAPTURE(PerPixel, ClearWindows, 0, 1, 800.0 * 480, window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, ClearWindows_Turned, 90, 0, 800.0 * 480, window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, FilledRectangle, 0, 1, 800.0 * 479, filled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, FilledRectangle_180, 180, 1, 800.0 * 479, filled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, FilledRectangle_Turned, 90, 0, 480.0 * 799, filled_turned)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, LineRows, 0, 1, 800.0 * 480, rows)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, LineDiagonals, 0, 1, 320.0 * 480, diagonals)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, LineDiagonals_Turned, 90, 0, 320.0 * 480, diagonals)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, PointsOfOnePixel, 0, 1, 800.0 * 480, dots)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, PointsOf8x8, 0, 1, 800.0 * 480, squares)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, GlyphCells, 0, 1, 20.0 * 47 * 17 * 24, glyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PerPixel, GlyphCells_Turned, 90, 0, 20.0 * 28 * 17 * 24, glyphs)
    ->Unit(benchmark::kMicrosecond);

// The worst arguments a call can have on the 800 x 480 canvas: squares far
// larger than the view on every point, walks of 65 536 points, discs of
// the largest radius. Each is one call, bounded by the pixels it can change.
void WorstCase(benchmark::State &state, uint16_t rotation, void (*draw)()) {
    Image_Init(frame, 800, 480, rotation, 0);
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
}
void filled_wide() { Gui_Draw_Rectangle(1, 1, 800, 480, 255, 1, 1000); }
void filled_wide_turned() { Gui_Draw_Rectangle(1, 1, 480, 800, 255, 1, 1000); }
void outline_wide() { Gui_Draw_Rectangle(1, 1, 800, 480, 255, 0, 1000); }
void disc_largest() { Gui_Draw_Circle(400, 240, 65535, 255, 1, 1); }
void disc_largest_wide() { Gui_Draw_Circle(400, 240, 65535, 255, 1, 1000); }
void circle_largest_wide() { Gui_Draw_Circle(400, 240, 65535, 255, 0, 1000); }
void circle_largest_width5() { Gui_Draw_Circle(400, 240, 65535, 255, 0, 5); }
void line_longest_wide() { Gui_Draw_Line(0, 0, 65535, 65535, 255, 1000, 0); }
void line_across_wide() { Gui_Draw_Line(65535, 0, 0, 480, 255, 300, 1); }
void line_longest_width5() { Gui_Draw_Line(0, 0, 65535, 65535, 255, 5, 0); }
void line_widest() { Gui_Draw_Line(0, 0, 65535, 65535, 255, 0xFFFFFFFFu, 0); }
void point_largest() { Gui_Draw_Point(400, 240, 255, 0xFFFFFFFFu, 1); }
void window_largest() { Gui_ClearWindows(0, 0, 65535, 65535, 255); }
void string_longest() {
    static char text[256];
    for (int i = 0; i < 255; i++) text[i] = static_cast<char>(33 + i % 94);
    Gui_Draw_Str(0, 0, text, &Font24, 255, 0);
}

BENCHMARK_CAPTURE(WorstCase, FilledRectangleWidth1000, 0, filled_wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, FilledRectangleWidth1000_Turned, 90, filled_wide_turned)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, OutlineRectangleWidth1000, 0, outline_wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, DiscRadius65535, 0, disc_largest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, DiscRadius65535Width1000, 0, disc_largest_wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, CircleRadius65535Width1000, 0, circle_largest_wide)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, CircleRadius65535Width5, 0, circle_largest_width5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, CircleRadius65535Width1000_Turned, 90, circle_largest_wide)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, Line65536PointsWidth1000, 0, line_longest_wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, Line65536PointsWidth5, 0, line_longest_width5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, LineDottedAcrossWidth300, 0, line_across_wide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, LineWidestPoints, 0, line_widest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, PointLargest, 0, point_largest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, WindowLargest, 0, window_largest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorstCase, String255Font24, 0, string_longest)->Unit(benchmark::kMillisecond);

// A view one pixel wide and 4 096 tall: it shows at most 4 096 pixels, and
// the largest circles and the longest wide lines take time by that, not by
// their radius or length.
void TallView(benchmark::State &state, void (*draw)()) {
    Image_Init(frame, 1, 4096, 0, 0);
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
}
void tall_circle_width5() { Gui_Draw_Circle(0, 0, 65535, 255, 0, 5); }
void tall_circle_width1000() { Gui_Draw_Circle(0, 0, 65535, 255, 0, 1000); }
void tall_disc_width5() { Gui_Draw_Circle(0, 0, 65535, 255, 1, 5); }
void tall_line_width1000() { Gui_Draw_Line(0, 0, 0, 65535, 255, 1000, 0); }

BENCHMARK_CAPTURE(TallView, CircleRadius65535Width5, tall_circle_width5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TallView, CircleRadius65535Width1000, tall_circle_width1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TallView, DiscRadius65535Width5, tall_disc_width5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TallView, Line65536PointsWidth1000, tall_line_width1000)->Unit(benchmark::kMillisecond);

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
    // The panel and its link are set up once: the benchmark is run several
    // times, and a second EPD_GPIO_Init finds the lines already claimed.
    static const bool linked = [] {
        epdsim::configure(epdsim::in_process_config());
        EPD_GPIO_Init();
        return EPD_GPIO_Check("gui_bench") == 0;
    }();
    if (!linked) {
        state.SkipWithError("the emulated panel's link could not be set up");
        return;
    }
    uint64_t virtual_ns = 0;
    for (auto _ : state) {
        const uint64_t t0 = epdsim::now_ns();
        Demo_Graphics_Page();
        virtual_ns += epdsim::now_ns() - t0;
    }
    state.counters["virtual_ms"] = benchmark::Counter(virtual_ns * 1e-6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GraphicsPageOnEmulatedPanel)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_SetPixel_Page)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetPixel_Rotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicsPageDrawing)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
