// epd_font_specimen: draws every glyph of the five fonts, a pangram, numbers
// and times through the paint library on an 800 x 480 canvas and writes it
// as a PNG (black strokes on white), optionally scaled up to look at.
//
//   epd_font_specimen OUT.png [SCALE]
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epd_gui.h"

namespace {

const int kWidth = 800;
const int kHeight = 480;

struct Sample {
    const FontDef *font;
    const char *name;
};

void draw_specimen() {
    const Sample fonts[] = {{&Font8, "Font8"},
                            {&Font12, "Font12"},
                            {&Font16, "Font16"},
                            {&Font20, "Font20"},
                            {&Font24, "Font24"}};
    std::string all;
    for (int c = FONT_FIRST_CODE; c <= FONT_LAST_CODE; c++) all += static_cast<char>(c);

    uint16_t y = 2;
    for (const Sample &s : fonts) {
        const uint16_t h = s.font->GlyphHeight;
        Gui_Draw_Str(2, y, s.name, &Font12, 0, GUI_INK);
        // Every glyph, wrapped at the right edge back to column 60.
        const uint16_t per_line = static_cast<uint16_t>((kWidth - 60) / s.font->GlyphWidth);
        const uint16_t lines = static_cast<uint16_t>((all.size() + per_line - 1) / per_line);
        Gui_Draw_Str(60, y, all.c_str(), s.font, 0, GUI_INK);
        y = static_cast<uint16_t>(y + lines * h);
        Gui_Draw_Str(60, y, "The quick brown fox jumps over the lazy dog.", s.font, 0, GUI_INK);
        y = static_cast<uint16_t>(y + h);
        const TimeDef t = {12, 34, 56};
        Gui_draw_time(60, y, &t, s.font, 0, GUI_INK);
        Gui_Draw_Num(static_cast<uint16_t>(60 + 9 * s.font->GlyphWidth), y, -2147483647 - 1, s.font, 0,
                     GUI_INK);
        // Ink cell with paper strokes.
        Gui_Draw_Str(static_cast<uint16_t>(60 + 22 * s.font->GlyphWidth), y, "Ink 0:9", s.font, GUI_INK, 0);
        y = static_cast<uint16_t>(y + h + 4);
    }
}

// libpng reports errors by longjmp: nothing here changes after setjmp.
bool encode(FILE *f, png_structp png, png_infop info, const uint8_t *frame, int scale,
            std::vector<png_byte> &row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth * scale, kHeight * scale, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; y++) {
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
bool write_png(const std::string &path, const uint8_t *frame, int scale) {
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "epd_font_specimen: %s: %s\n", tmp.c_str(), std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(kWidth) * scale);
    bool ok = png && info && encode(f, png, info, frame, scale, row);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "epd_font_specimen: %s could not be written\n", path.c_str());
    }
    return ok;
}

} // namespace

const char kUsage[] =
    "usage: epd_font_specimen OUT.png [SCALE]\n"
    "Draws every glyph of the five fonts on one 800 x 480 page with the paint\n"
    "library and writes it as OUT.png, SCALE (1 to 4, default 1) times the\n"
    "panel's size.\n";

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (const std::string &a : args) {
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "epd_font_specimen: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "epd_font_specimen: %s (usage: epd_font_specimen OUT.png [SCALE])\n",
                     args.empty() ? "missing argument OUT.png" : "too many arguments");
        return 2;
    }
    int scale = 1;
    if (args.size() == 2) {
        char *end = nullptr;
        const long v = std::strtol(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end != '\0' || v < 1 || v > 4) {
            std::fputs("epd_font_specimen: SCALE must be 1 to 4\n", stderr);
            return 2;
        }
        scale = static_cast<int>(v);
    }
    static uint8_t frame[kWidth / 8 * kHeight];
    Image_Init(frame, kWidth, kHeight, 0, 0);
    Gui_SetMirror(0);
    Gui_Clear(0);
    draw_specimen();
    return write_png(args[0], frame, scale) ? 0 : 1;
}
