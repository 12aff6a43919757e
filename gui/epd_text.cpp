// Text: characters, strings, numbers and times of day in the bitmap fonts.
//
// A glyph cell is written a line at a time, each line one run along a
// buffer row: the glyph's rows, or its columns where the view is turned.
#include <stddef.h>
#include <stdint.h>

#include "epd_gui.h"
#include "epd_raster.h"

using gui_raster::add16;
using gui_raster::beyond_view;
using gui_raster::kInk;
using gui_raster::kPeriod;
using gui_raster::max32;
using gui_raster::min32;
using gui_raster::Raster;

namespace {

// Each byte value with its bits in the opposite order.
struct ByteReversal {
    uint8_t of[256];
};
constexpr ByteReversal byte_reversal() {
    ByteReversal t{};
    for (int i = 0; i < 256; i++) {
        int r = 0;
        for (int b = 0; b < 8; b++) r |= ((i >> b) & 1) << (7 - b);
        t.of[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr ByteReversal kByteReversal = byte_reversal();

inline uint32_t reverse_bits(uint32_t v) {
    const uint8_t *r = kByteReversal.of;
    return static_cast<uint32_t>(r[v & 0xFF]) << 24 | static_cast<uint32_t>(r[(v >> 8) & 0xFF]) << 16 |
           static_cast<uint32_t>(r[(v >> 16) & 0xFF]) << 8 | r[v >> 24];
}

// One line of a glyph into the bytes of one buffer row: of the 32-bit
// images (most significant bit first, at buffer column first on), the bits
// in `written` take the value of `ink`'s bit. Each byte is read and
// written once, whatever mix of stroke and background it holds.
inline void write_line(uint8_t *row, int32_t first, uint32_t written, uint32_t ink) {
    const int32_t shift = first & 7;
    uint64_t mask = (static_cast<uint64_t>(written) << 32) >> shift;
    uint64_t value = (static_cast<uint64_t>(ink & written) << 32) >> shift;
    for (uint8_t *byte = row + (first >> 3); mask != 0; mask <<= 8, value <<= 8, byte++) {
        const uint8_t m = static_cast<uint8_t>(mask >> 56);
        if (m != 0) *byte = static_cast<uint8_t>((*byte & ~m) | static_cast<uint8_t>(value >> 56));
    }
}

// An 8 x 8 block of bits, row i in byte 7 - i and column j in bit 7 - j of
// each byte, mirrored about its diagonal: columns become rows.
uint64_t transpose8(uint64_t b) {
    uint64_t t = (b ^ (b >> 7)) & 0x00AA00AA00AA00AAull;
    b ^= t ^ (t << 7);
    t = (b ^ (b >> 14)) & 0x0000CCCC0000CCCCull;
    b ^= t ^ (t << 14);
    t = (b ^ (b >> 28)) & 0x00000000F0F0F0F0ull;
    b ^= t ^ (t << 28);
    return b;
}

// The images of the eight glyph columns held in byte `column_byte` of each
// glyph row (at most 32 rows): column c's top row in bit 31 of images[c].
void glyph_columns(const uint8_t *glyph, uint32_t column_byte, uint32_t row_bytes, uint32_t height,
                   uint32_t images[8]) {
    // Blocks of eight rows, transposed: byte 7 - c of block i is column c
    // of rows 8 i .. 8 i + 7.
    uint64_t blocks[4] = {0, 0, 0, 0};
    const uint8_t *src = glyph + column_byte;
    for (uint32_t r = 0; r < height; r++, src += row_bytes) {
        blocks[r >> 3] |= static_cast<uint64_t>(*src) << (56 - 8 * (r & 7));
    }
    for (uint32_t i = 0; i * 8 < height; i++) blocks[i] = transpose8(blocks[i]);
#pragma GCC unroll 8
    for (int c = 0; c < 8; c++) {
        const int shift = 56 - 8 * c;
        images[c] = static_cast<uint32_t>((blocks[0] >> shift) & 0xFF) << 24 |
                    static_cast<uint32_t>((blocks[1] >> shift) & 0xFF) << 16 |
                    static_cast<uint32_t>((blocks[2] >> shift) & 0xFF) << 8 |
                    static_cast<uint32_t>((blocks[3] >> shift) & 0xFF);
    }
}

// A glyph whose cell is at most 32 pixels along the buffer rows and does
// not wrap along them. The cell is cut into lines that each run along one
// buffer row: its rows, or its columns where the view is turned. Each line
// becomes a 32-bit image, cut to the pixels that pass both bounds, turned
// round when the buffer columns run right to left, and written a byte at a
// time.
template <bool kTurned>
void draw_glyph_lines(const Raster &m, uint32_t x, uint32_t y, const uint8_t *glyph, uint32_t width,
                      uint32_t height, bool opaque, bool fg_ink, bool bg_ink) {
    const uint32_t along = kTurned ? y : x;  // view coordinate of a line's first pixel
    const uint32_t across = kTurned ? x : y; // view coordinate of the first line
    const uint32_t length = kTurned ? height : width;
    const uint32_t lines = kTurned ? width : height;
    const int32_t along_view = kTurned ? m.view_h : m.view_w;
    const int32_t across_view = kTurned ? m.view_w : m.view_h;
    // Pixels k of a line whose view coordinate along + k is in the view and
    // whose buffer column x0 + xs * (along + k) is in the buffer.
    int32_t k_lo = 0;
    int32_t k_hi = min32(static_cast<int32_t>(length) - 1, along_view - 1 - static_cast<int32_t>(along));
    const int32_t at = m.x0 + m.xs * static_cast<int32_t>(along); // buffer column of k = 0
    if (m.xs > 0) {
        k_lo = max32(k_lo, -at);
        k_hi = min32(k_hi, m.mem_w - 1 - at);
    } else {
        k_lo = max32(k_lo, at - m.mem_w + 1);
        k_hi = min32(k_hi, at);
    }
    if (k_lo > k_hi) return;
    const int32_t count = k_hi - k_lo + 1;
    const int32_t first = m.xs > 0 ? at + k_lo : at - k_hi; // leftmost buffer column
    const uint32_t keep = count == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> count);
    const uint32_t row_bytes = (width + 7) / 8;
    uint32_t column_images[8]; // turned view: the glyph's columns, eight at a time
    for (uint32_t l = 0; l < lines; l++) {
        if (kTurned && (l & 7) == 0) glyph_columns(glyph, l >> 3, row_bytes, height, column_images);
        const uint16_t pa = add16(across, l);
        if (pa >= across_view) continue;
        const int32_t my = m.y0 + m.ys * pa;
        if (static_cast<uint32_t>(my) >= static_cast<uint32_t>(m.mem_h)) continue;
        // The line's image, its first pixel in bit 31.
        uint32_t g = 0;
        if (!kTurned) {
            const uint8_t *src = glyph + l * row_bytes;
            switch (row_bytes) {
            case 4:
                g |= src[3];
                [[fallthrough]];
            case 3:
                g |= static_cast<uint32_t>(src[2]) << 8;
                [[fallthrough]];
            case 2:
                g |= static_cast<uint32_t>(src[1]) << 16;
                [[fallthrough]];
            default:
                g |= static_cast<uint32_t>(src[0]) << 24;
            }
        } else {
            g = column_images[l & 7];
        }
        // Bit 31 - j of the line image is buffer column first + j.
        const uint32_t image = m.xs > 0 ? g << k_lo : reverse_bits(g) << (31 - k_hi);
        uint8_t *row = m.buffer + static_cast<size_t>(my) * m.row_bytes;
        // Stroke pixels take the foreground, the others the background
        // where it is opaque.
        const uint32_t stroke = image & keep;
        const uint32_t written = opaque ? keep : stroke;
        const uint32_t ink = (fg_ink ? stroke : 0u) | (opaque && bg_ink ? keep & ~stroke : 0u);
        write_line(row, first, written, ink);
    }
}

} // namespace

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const FontDef *font, uint16_t background,
                   uint16_t foreground) {
    if (font == NULL) return;
    if (beyond_view(x, y)) return;
    // Only codes 32..126 have a glyph; nothing is drawn for the others.
    if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return;
    const Raster m = gui_raster::raster();
    if (!m.ok) return;
    const uint32_t width = font->GlyphWidth;
    const uint32_t height = font->GlyphHeight;
    const uint32_t row_bytes = (width + 7) / 8;
    const uint8_t *glyph = font->Glyphs + static_cast<size_t>(code - FONT_FIRST_CODE) * height * row_bytes;
    const bool opaque = background != GUI_PAPER;
    const bool fg_ink = foreground == kInk;
    const bool bg_ink = background == kInk;
    // Along the buffer rows: the glyph's width, or its height on a turned view.
    const uint32_t length = m.turned ? height : width;
    const uint32_t along = m.turned ? y : x;
    if (length >= 1 && length <= 32 && along + length <= static_cast<uint32_t>(kPeriod)) {
        if (m.turned) {
            draw_glyph_lines<true>(m, x, y, glyph, width, height, opaque, fg_ink, bg_ink);
        } else {
            draw_glyph_lines<false>(m, x, y, glyph, width, height, opaque, fg_ink, bg_ink);
        }
        return;
    }
    for (uint32_t r = 0; r < height; r++) {
        const uint16_t py = add16(y, r);
        if (py >= m.view_h) continue;
        const uint8_t *row = glyph + r * row_bytes;
        for (uint32_t k = 0; k < width; k++) {
            const bool stroke = (row[k / 8] & (0x80u >> (k % 8))) != 0;
            if (stroke) {
                gui_raster::put(m, add16(x, k), py, fg_ink);
            } else if (opaque) {
                gui_raster::put(m, add16(x, k), py, bg_ink);
            }
        }
    }
}

void Gui_Draw_Str(uint16_t x_start, uint16_t y_start, const char *text, const FontDef *font,
                  uint16_t background, uint16_t foreground) {
    if (text == NULL || font == NULL) return;
    const uint32_t w = font->GlyphWidth;
    const uint32_t h = font->GlyphHeight;
    uint16_t x = x_start;
    uint16_t y = y_start;
    for (const char *p = text; *p != '\0'; p++) {
        // Past the right edge: next line, back at the string's own start column.
        if (x + w > Image.ViewWidth) {
            x = x_start;
            y = add16(y, h);
        }
        // Past the bottom edge: back to the first line, one cell further right.
        if (y + h > Image.ViewHeight) {
            y = y_start;
            x = add16(x, w);
        }
        Gui_Draw_Char(x, y, static_cast<uint8_t>(*p), font, background, foreground);
        x = add16(x, w);
    }
}

void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const FontDef *font, uint16_t background,
                  uint16_t foreground) {
    if (font == NULL) return;
    if (beyond_view(x, y)) return;
    // Sign, at most ten digits, terminating zero.
    char text[12];
    char digits[10];
    // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int n = 0;
    if (number < 0) text[n++] = '-';
    while (count > 0) text[n++] = digits[--count];
    text[n] = '\0';
    Gui_Draw_Str(x, y, text, font, background, foreground);
}

void Gui_draw_time(uint16_t x, uint16_t y, const TimeDef *time, const FontDef *font, uint16_t background,
                   uint16_t foreground) {
    if (time == NULL || font == NULL) return;
    const uint32_t w = font->GlyphWidth;
    const uint8_t fields[3] = {time->Hour, time->Minute, time->Second};
    uint8_t tens[3];
    uint8_t units[3];
    for (int i = 0; i < 3; i++) {
        // Two decimal digits per field; a value that has no two-digit form
        // shows as two dashes rather than as a wrong time.
        if (fields[i] < 100) {
            tens[i] = static_cast<uint8_t>('0' + fields[i] / 10);
            units[i] = static_cast<uint8_t>('0' + fields[i] % 10);
        } else {
            tens[i] = '-';
            units[i] = '-';
        }
    }
    // The colons sit in narrowed slots; later cells overlap earlier ones.
    Gui_Draw_Char(x, y, tens[0], font, background, foreground);
    Gui_Draw_Char(add16(x, w), y, units[0], font, background, foreground);
    Gui_Draw_Char(add16(x, w + w / 4 + w / 2), y, ':', font, background, foreground);
    Gui_Draw_Char(add16(x, 2 * w + w / 2), y, tens[1], font, background, foreground);
    Gui_Draw_Char(add16(x, 3 * w + w / 2), y, units[1], font, background, foreground);
    Gui_Draw_Char(add16(x, 4 * w + w / 2 - w / 4), y, ':', font, background, foreground);
    Gui_Draw_Char(add16(x, 5 * w), y, tens[2], font, background, foreground);
    Gui_Draw_Char(add16(x, 6 * w), y, units[2], font, background, foreground);
}
