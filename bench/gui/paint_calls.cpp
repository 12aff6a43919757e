// Fixed paint workloads for instruction counts under callgrind, each in a
// function of its own; the program prints the pixels each one draws.
//   valgrind --tool=callgrind --toggle-collect=work_lines bench/gui/gui_paint_calls lines
// gives the instructions of that workload; divided by its pixels, the cost
// per pixel. Workloads: clear_windows points lines diagonals diagonals90
// glyphs glyphs90 glyphs270 rect0 rect180 page (diagonals90, glyphs90 and
// glyphs270 collect work_diagonals or work_glyphs on a turned view).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "epd_gui.h"
#include "graphics_page.h"

static uint8_t frame[48000];

extern "C" {

// Ten whole-canvas windows, ink and paper in turn: 3 840 000 pixels.
__attribute__((noinline)) uint64_t work_clear_windows() {
    for (int i = 0; i < 10; i++) Gui_ClearWindows(0, 0, 800, 480, i % 2 == 0 ? 255 : 0);
    return 10ull * 800 * 480;
}

// 384 000 points of size 1, one on every pixel.
__attribute__((noinline)) uint64_t work_points() {
    for (uint16_t y = 1; y <= 480; y++) {
        for (uint16_t x = 1; x <= 800; x++) Gui_Draw_Point(x, y, 255, 1, 2);
    }
    return 800ull * 480;
}

// Lines of width 1: every row across, then every column down, then
// diagonals; one pixel a step of the walk.
__attribute__((noinline)) uint64_t work_lines() {
    uint64_t pixels = 0;
    for (uint16_t y = 1; y <= 480; y++) {
        Gui_Draw_Line(1, y, 800, y, 255, 1, 0);
        pixels += 800;
    }
    for (uint16_t x = 1; x <= 800; x++) {
        Gui_Draw_Line(x, 1, x, 480, 0, 1, 0);
        pixels += 480;
    }
    for (uint16_t x = 1; x <= 320; x++) {
        Gui_Draw_Line(x, 1, static_cast<uint16_t>(x + 479), 480, 255, 1, 0);
        pixels += 480;
    }
    return pixels;
}

// Diagonal lines of width 1 only: 320 of 480 points, along the view's
// longer side, so that on a turned view (480 x 800) they are whole too.
__attribute__((noinline)) uint64_t work_diagonals() {
    const bool wide = Image.ViewWidth >= Image.ViewHeight;
    for (uint16_t i = 1; i <= 320; i++) {
        const uint16_t far = static_cast<uint16_t>(i + 479);
        wide ? Gui_Draw_Line(i, 1, far, 480, 255, 1, 0) : Gui_Draw_Line(1, i, 480, far, 255, 1, 0);
    }
    return 320ull * 480;
}

// Glyph cells: the page filled with Font24 text, opaque and transparent.
// On a turned view (480 x 800) each string wraps once and every cell is
// still whole in the view.
__attribute__((noinline)) uint64_t work_glyphs() {
    char line[48];
    for (int i = 0; i < 47; i++) line[i] = static_cast<char>(33 + i);
    line[47] = '\0';
    uint64_t cells = 0;
    for (uint16_t y = 0; y + 24 <= 480; y += 24) {
        Gui_Draw_Str(0, y, line, &Font24, y % 48 == 0 ? 0 : 255, 255);
        cells += 47;
    }
    return cells * 17 * 24;
}

// A filled rectangle over the whole canvas (800 x 479 pixels), ten times.
__attribute__((noinline)) uint64_t work_rect() {
    for (int i = 0; i < 10; i++) Gui_Draw_Rectangle(1, 1, 800, 480, i % 2 == 0 ? 255 : 0, 1, 1);
    return 10ull * 800 * 479;
}

// The graphics page's drawing, 100 times.
__attribute__((noinline)) uint64_t work_page() {
    for (int i = 0; i < 100; i++) Demo_Graphics_Draw();
    return 100;
}

} // extern "C"

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: gui_paint_calls "
            "clear_windows|points|lines|diagonals|diagonals90|glyphs|glyphs90|glyphs270|rect0|rect180|"
            "page\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "gui_paint_calls: name one workload (see --help)\n");
        return 2;
    }
    const char *what = argv[1];
    Image_Init(frame, 800, 480, 0, 0); // the page's state: rotation 0, mirror 1
    uint64_t n;
    if (std::strcmp(what, "clear_windows") == 0) {
        n = work_clear_windows();
    } else if (std::strcmp(what, "points") == 0) {
        n = work_points();
    } else if (std::strcmp(what, "lines") == 0) {
        n = work_lines();
    } else if (std::strcmp(what, "diagonals") == 0) {
        n = work_diagonals();
    } else if (std::strcmp(what, "diagonals90") == 0) {
        Image_Init(frame, 800, 480, 90, 0);
        n = work_diagonals();
    } else if (std::strcmp(what, "glyphs") == 0) {
        n = work_glyphs();
    } else if (std::strcmp(what, "glyphs90") == 0 || std::strcmp(what, "glyphs270") == 0) {
        Image_Init(frame, 800, 480, what[6] == '9' ? 90 : 270, 0);
        n = work_glyphs();
    } else if (std::strcmp(what, "rect0") == 0) {
        n = work_rect();
    } else if (std::strcmp(what, "rect180") == 0) {
        Image_Init(frame, 800, 480, 180, 0);
        n = work_rect();
    } else if (std::strcmp(what, "page") == 0) {
        Image_Init(image, 800, 480, 0, 0);
        n = work_page();
    } else {
        std::fprintf(stderr, "gui_paint_calls: unknown workload '%s' (see --help)\n", what);
        return 2;
    }
    std::printf("%s: %llu %s\n", what, static_cast<unsigned long long>(n),
                std::strcmp(what, "page") == 0 ? "pages" : "pixels");
    return frame[0] == 0x5A ? 1 : 0;
}
