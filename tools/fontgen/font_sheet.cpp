// epd_font_specimen: draws every glyph of every font, a pangram, numbers
// and times through the paint library on a canvas 800 pixels wide (480
// tall, or taller when the fonts need it) and writes it as a PNG (black
// strokes on white), optionally scaled up to look at.
//
//   epd_font_specimen OUT.png [SCALE]
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epd_cli.h"
#include "epd_gui.h"

namespace {

const char kProg[] = "epd_font_specimen";
const int kWidth = 800;
const int kMinHeight = 480;
const int kLeft = 60; // column of the samples, right of the names

struct Sample {
    const FontDef *font;
    const char *name;
};
#define FONT_SAMPLE(font, table) {&font, #font},
const Sample kSamples[] = {FONT_LIST(FONT_SAMPLE)};
#undef FONT_SAMPLE

std::string every_glyph() {
    std::string all;
    for (int c = FONT_FIRST_CODE; c <= FONT_LAST_CODE; c++) all += static_cast<char>(c);
    return all;
}

// Rows of the glyph lines of one font: every glyph, wrapped at the right
// edge back to the samples' column.
int glyph_lines(const FontDef &font) {
    const int per_line = (kWidth - kLeft) / font.GlyphWidth;
    return (FONT_GLYPH_COUNT + per_line - 1) / per_line;
}

// The rows one font's block takes: its glyph lines, the pangram, the line
// of numbers and times, and a gap.
int block_height(const FontDef &font) { return (glyph_lines(font) + 2) * font.GlyphHeight + 4; }

int page_height() {
    int h = 2;
    for (const Sample &s : kSamples) h += block_height(*s.font);
    return h > kMinHeight ? h : kMinHeight;
}

void draw_specimen() {
    const std::string all = every_glyph();
    uint16_t y = 2;
    for (const Sample &s : kSamples) {
        const FontDef &f = *s.font;
        const uint16_t h = f.GlyphHeight;
        Gui_Draw_Str(2, y, s.name, &Font12, 0, GUI_INK);
        Gui_Draw_Str(kLeft, y, all.c_str(), &f, 0, GUI_INK);
        y = static_cast<uint16_t>(y + glyph_lines(f) * h);
        Gui_Draw_Str(kLeft, y, "The quick brown fox jumps over the lazy dog.", &f, 0, GUI_INK);
        y = static_cast<uint16_t>(y + h);
        const TimeDef t = {12, 34, 56};
        Gui_draw_time(kLeft, y, &t, &f, 0, GUI_INK);
        Gui_Draw_Num(static_cast<uint16_t>(kLeft + 9 * f.GlyphWidth), y, -2147483647 - 1, &f, 0, GUI_INK);
        // Ink cell with paper strokes.
        Gui_Draw_Str(static_cast<uint16_t>(kLeft + 22 * f.GlyphWidth), y, "Ink 0:9", &f, GUI_INK, 0);
        y = static_cast<uint16_t>(y + h + 4);
    }
}

// libpng reports errors by longjmp: nothing here changes after setjmp.
bool encode(FILE *f, png_structp png, png_infop info, const uint8_t *frame, int height, int scale,
            std::vector<png_byte> &row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth * scale, height * scale, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < kWidth; x++) {
            const bool ink = frame[y * (kWidth / 8) + x / 8] & (0x80 >> (x % 8));
            for (int s = 0; s < scale; s++) row[x * scale + s] = ink ? 0 : 255;
        }
        for (int s = 0; s < scale; s++) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

// Written next to the target and renamed: a failure leaves no half file.
bool write_png(const std::string &path, const uint8_t *frame, int height, int scale) {
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        epd_cli::errorf(kProg, epd_cli::kFailure, "%s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(kWidth) * scale);
    bool ok = png && info && encode(f, png, info, frame, height, scale, row);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        epd_cli::errorf(kProg, epd_cli::kFailure, "%s could not be written", path.c_str());
    }
    return ok;
}

const char kUsage[] =
    "usage: epd_font_specimen OUT.png [SCALE]\n"
    "       epd_font_specimen --help | --version\n"
    "Draws every glyph of every font of the paint library on one page 800\n"
    "pixels wide (480 tall, or taller when the fonts need it) and writes it as\n"
    "OUT.png, SCALE (1 to 4, default 1) times that size.\n";

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return epd_cli::kOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        epd_cli::print_version(kProg);
        return epd_cli::kOk;
    }
    for (const std::string &a : args) {
        if (a.size() > 1 && a[0] == '-') return epd_cli::usage_error(kProg, "unknown option " + a);
    }
    if (args.empty()) return epd_cli::usage_error(kProg, "missing argument OUT.png");
    if (args.size() > 2) return epd_cli::usage_error(kProg, "too many arguments");
    int scale = 1;
    if (args.size() == 2) {
        char *end = nullptr;
        const long v = std::strtol(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end != '\0' || v < 1 || v > 4) {
            return epd_cli::usage_error(kProg, "SCALE must be 1 to 4, not " + args[1]);
        }
        scale = static_cast<int>(v);
    }
    const int height = page_height();
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth / 8) * height);
    Image_Init(frame.data(), kWidth, static_cast<uint16_t>(height), 0, 0);
    Gui_SetMirror(0);
    Gui_Clear(0);
    draw_specimen();
    return write_png(args[0], frame.data(), height, scale) ? epd_cli::kOk : epd_cli::kFailure;
}
