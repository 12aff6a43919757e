/*
 * Paints shapes by breaking them down into single pixels. Rectangles become lines, lines and
 * circles become points, and a point becomes a square of set_pixel calls; numbers go through
 * string, and strings and times through character, which also ends in set_pixel. There the
 * rotation, the mirror mode and both bounds tests are applied, while clear and draw_bitmap write
 * whole bytes without any mapping. The functions share no state but img.Buffer, so a later call
 * paints over an earlier one. Coordinates are 16-bit and wrap on purpose.
 */
#include "reference_paint.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace guiref {
namespace {

// A coordinate equal to the view's size still passes, because point shifts its square back by at
// least one: on a view 800 wide, x = 800 with size 1 paints column 799.
bool beyond(const ImageDef &img, uint16_t x, uint16_t y) { return x > img.ViewWidth || y > img.ViewHeight; }

// The coordinates first, first + 1, ... (side of them, mod 65 536) below
// limit: the ones whose pixels pass the view test. Walked one by one while
// the side is shorter than the view; else each view coordinate is tested
// for being one of them, which is the same set.
std::vector<uint16_t> in_view(uint16_t first, uint64_t side, uint16_t limit) {
    std::vector<uint16_t> out;
    // From 65 536 on the side meets every 16-bit value, so first no longer matters and each
    // coordinate is listed once.
    if (side >= 65536) {
        for (uint32_t c = 0; c < limit; c++) out.push_back(static_cast<uint16_t>(c));
    } else if (side <= limit) {
        for (uint64_t i = 0; i < side; i++) {
            // The cast wraps: first 65 535 and side 3 give 65 535, 0 and 1, of which a limit of 13
            // keeps 0 and 1.
            const uint16_t c = static_cast<uint16_t>(first + i);
            if (c < limit) out.push_back(c);
        }
    } else {
        for (uint32_t c = 0; c < limit; c++) {
            // The wrapped difference is the distance going up from first. With first 65 530, side
            // 20 and limit 15, c = 13 is 19 steps away and kept, c = 14 is 20 away and dropped.
            if (static_cast<uint16_t>(c - first) < side) out.push_back(static_cast<uint16_t>(c));
        }
    }
    return out;
}

} // namespace

void set_pixel(const ImageDef &img, uint16_t x, uint16_t y, uint16_t value) {
    if (x >= img.ViewWidth || y >= img.ViewHeight) return;
    const uint16_t w = img.MemWidth, h = img.MemHeight;
    uint16_t mx, my;
    switch (img.Rotation) {
    case 0:
        mx = x;
        my = y;
        break;
    case 90:
        // A y at or past w makes this negative, and the cast turns it into a large number: w = 13,
        // y = 13 gives 65 535. The buffer test further down relies on that.
        mx = static_cast<uint16_t>(w - y - 1);
        my = x;
        break;
    case 180:
        mx = static_cast<uint16_t>(w - x - 1);
        my = static_cast<uint16_t>(h - y - 1);
        break;
    case 270:
        mx = y;
        my = static_cast<uint16_t>(h - x - 1);
        break;
    default:
        // An unknown rotation, like an unknown mirror mode below, draws nothing.
        return;
    }
    // Mirroring comes after the rotation and so flips buffer columns or rows, not view ones. It
    // maps 0 to w - 1 onto itself, so a column outside the buffer stays outside: with w = 13, 65
    // 535 becomes 13.
    switch (img.MirrorMode) {
    case 0:
        break;
    case 1:
        mx = static_cast<uint16_t>(w - mx - 1);
        break;
    case 2:
        my = static_cast<uint16_t>(h - my - 1);
        break;
    case 3:
        mx = static_cast<uint16_t>(w - mx - 1);
        my = static_cast<uint16_t>(h - my - 1);
        break;
    default:
        return;
    }
    // The view can be larger than the buffer when Rotation has been changed without resizing, so
    // passing the view test is not enough to write.
    if (mx >= w || my >= h) return;
    // Eight pixels share a byte, the leftmost in the top bit: mx = 10 is byte 1 of its row, mask
    // 0x20.
    uint8_t &byte = img.Buffer[mx / 8 + static_cast<size_t>(my) * img.RowBytes];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (mx % 8));
    // Only 255 sets the bit; any other value, 1 included, clears it.
    byte = value == 255 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// The low byte of value is stored as it is, so it stands for eight pixels: 0x0F leaves four clear
// and four set, where set_pixel would clear.
void clear(const ImageDef &img, uint16_t value) {
    for (uint32_t r = 0; r < img.RowCount; r++) {
        for (uint32_t b = 0; b < img.RowBytes; b++) {
            img.Buffer[r * img.RowBytes + b] = static_cast<uint8_t>(value);
        }
    }
}

// There is no one-pixel shift here, and the end is exclusive: xs = 5, xe = 8 paints columns 5, 6
// and 7. A start at or past its end paints nothing.
void clear_windows(const ImageDef &img, uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t value) {
    // Pixels at or beyond the view's size fail set_pixel's first test: the
    // loops stop there.
    const uint32_t x_stop = xe < img.ViewWidth ? xe : img.ViewWidth;
    const uint32_t y_stop = ye < img.ViewHeight ? ye : img.ViewHeight;
    for (uint32_t y = ys; y < y_stop; y++) {
        for (uint32_t x = xs; x < x_stop; x++) {
            set_pixel(img, static_cast<uint16_t>(x), static_cast<uint16_t>(y), value);
        }
    }
}

// source must hold RowBytes * RowCount bytes and must not overlap the buffer.
void draw_bitmap(const ImageDef &img, const uint8_t *source) {
    std::memcpy(img.Buffer, source, static_cast<size_t>(img.RowBytes) * img.RowCount);
}

void point(const ImageDef &img, uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style) {
    // Size 0 has to leave here, since 2 * 0 - 1 would wrap to a huge side.
    if (beyond(img, x, y) || size == 0) return;
    const uint64_t side = style == 1 ? 2 * static_cast<uint64_t>(size) - 1 : size;
    // Style 1 centres the square on x - 1: size 2 at 10 covers 8 to 10. Other styles start at x -
    // 1, so size 2 covers 9 and 10.
    const uint32_t back = style == 1 ? size : 1;
    for (uint16_t px : in_view(static_cast<uint16_t>(x - back), side, img.ViewWidth)) {
        for (uint16_t py : in_view(static_cast<uint16_t>(y - back), side, img.ViewHeight)) {
            set_pixel(img, px, py, value);
        }
    }
}

void line(const ImageDef &img, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t value,
          uint32_t width, int32_t style) {
    const int32_t dx = x0 > x1 ? x0 - x1 : x1 - x0;
    const int32_t dy = y0 > y1 ? y0 - y1 : y1 - y0;
    const int32_t sx = x0 > x1 ? -1 : 1;
    const int32_t sy = y0 > y1 ? -1 : 1;
    int32_t err = dx - dy;
    uint16_t x = x0, y = y0;
    uint32_t count = 0;
    for (;;) {
        // The start counts as 1, so a dotted line draws its third, sixth and ninth points. Other
        // styles walk without drawing.
        count++;
        if (style == 0 || (style == 1 && count % 3 == 0)) point(img, x, y, value, width, 1);
        // Testing after the drawing includes the end point and lets a line of one point draw once.
        if (x == x1 && y == y1) break;
        // Both tests use the error from before either update, so one step can move on both axes.
        // From (1,1) to (4,3) the walk is (1,1), (2,2), (3,2), (4,3).
        const int32_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x = static_cast<uint16_t>(x + sx);
        }
        if (e2 <= dx) {
            err += dx;
            y = static_cast<uint16_t>(y + sy);
        }
    }
}

void rectangle(const ImageDef &img, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t value,
               int32_t fill, uint32_t width) {
    if (beyond(img, x0, y0) || beyond(img, x1, y1)) return;
    if (fill == 1) {
        for (uint32_t y = y0; y < y1; y++) {
            line(img, x0, static_cast<uint16_t>(y), x1, static_cast<uint16_t>(y), value, width, 0);
        }
    } else {
        line(img, x0, y0, x1, y0, value, width, 0);
        line(img, x0, y0, x0, y1, value, width, 0);
        line(img, x1, y0, x1, y1, value, width, 0);
        line(img, x0, y1, x1, y1, value, width, 0);
    }
}

void circle(const ImageDef &img, uint16_t xc, uint16_t yc, uint16_t r, uint16_t value, int32_t fill,
            uint32_t width) {
    if (beyond(img, xc, yc)) return;
    // Offsets below zero wrap in 32 bits and are cut to 16: 2 - 5 becomes 65 533, which point
    // drops unless the view reaches that far.
    auto p = [&](uint32_t px, uint32_t py) {
        point(img, static_cast<uint16_t>(px), static_cast<uint16_t>(py), value, width, 1);
    };
    uint16_t x = 0, y = r;
    int32_t d = 1 - static_cast<int32_t>(r);
    // Radius 0 never enters the loop, and points with x = y are not drawn.
    while (x < y) {
        // A disc runs s from x to y to fill each octant's span; an outline starts at y and so
        // draws just the rim.
        const uint32_t lo = fill == 1 ? x : y;
        if (fill == 0 || fill == 1) {
            for (uint32_t s = lo; s <= y; s++) {
                p(xc + x, yc + s);
                p(xc + s, yc + x);
                p(xc - x, yc + s);
                p(xc - s, yc + x);
                p(xc - x, yc - s);
                p(xc - s, yc - x);
                p(xc + x, yc - s);
                p(xc + s, yc - x);
            }
        }
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (static_cast<int32_t>(x) - static_cast<int32_t>(y)) + 5;
            y--;
        }
        x++;
    }
}

void character(const ImageDef &img, uint16_t x, uint16_t y, uint8_t code, const FontDef *font, uint16_t bg,
               uint16_t fg) {
    if (beyond(img, x, y) || code < 32 || code > 126) return;
    const uint32_t bpr = (font->GlyphWidth + 7u) / 8u;
    // Glyphs start at the space, code 32, and each row is padded to whole bytes: a width of 17
    // takes 3.
    const uint8_t *glyph = font->Glyphs + (code - 32u) * font->GlyphHeight * bpr;
    for (uint32_t r = 0; r < font->GlyphHeight; r++) {
        for (uint32_t k = 0; k < font->GlyphWidth; k++) {
            const uint16_t px = static_cast<uint16_t>(x + k), py = static_cast<uint16_t>(y + r);
            if (glyph[r * bpr + k / 8] & (0x80 >> (k % 8))) {
                set_pixel(img, px, py, fg);
            } else if (bg != 0) {
                // A bg of 0 leaves the pixel untouched; a value such as 9 clears it, since it is
                // not 255.
                set_pixel(img, px, py, bg);
            }
        }
    }
}

void string(const ImageDef &img, uint16_t x0, uint16_t y0, const char *text, const FontDef *font, uint16_t bg,
            uint16_t fg) {
    const uint32_t w = font->GlyphWidth, h = font->GlyphHeight;
    uint16_t x = x0, y = y0;
    for (const char *p = text; *p; p++) {
        // A glyph that would cross the right edge starts a new row at x0. If that row crosses the
        // bottom, y returns to y0 and x moves on by one glyph, without a second width test.
        if (x + w > img.ViewWidth) {
            x = x0;
            y = static_cast<uint16_t>(y + h);
        }
        if (y + h > img.ViewHeight) {
            y = y0;
            x = static_cast<uint16_t>(x + w);
        }
        character(img, x, y, static_cast<uint8_t>(*p), font, bg, fg);
        x = static_cast<uint16_t>(x + w);
    }
}

void number(const ImageDef &img, uint16_t x, uint16_t y, int32_t n, const FontDef *font, uint16_t bg,
            uint16_t fg) {
    if (beyond(img, x, y)) return;
    // The longest text, -2147483648, takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(n));
    string(img, x, y, text, font, bg, fg);
}

void time(const ImageDef &img, uint16_t x, uint16_t y, const TimeDef *t, const FontDef *font, uint16_t bg,
          uint16_t fg) {
    const uint32_t w = font->GlyphWidth;
    const uint8_t fields[3] = {t->Hour, t->Minute, t->Second};
    char tens[3], units[3];
    for (int i = 0; i < 3; i++) {
        // Fields of 100 and more show two dashes, as there is room for just two digits.
        tens[i] = fields[i] < 100 ? static_cast<char>('0' + fields[i] / 10) : '-';
        units[i] = fields[i] < 100 ? static_cast<char>('0' + fields[i] % 10) : '-';
    }
    // Each division truncates by itself and must not be merged: with w = 7 the first colon sits at
    // 7 + 1 + 3 = 11, while 7 + 21 / 4 would be 12.
    const uint32_t at[8] = {
        0, w, w + w / 4 + w / 2, 2 * w + w / 2, 3 * w + w / 2, 4 * w + w / 2 - w / 4, 5 * w, 6 * w};
    const char codes[8] = {tens[0], units[0], ':', tens[1], units[1], ':', tens[2], units[2]};
    for (int i = 0; i < 8; i++) {
        character(img, static_cast<uint16_t>(x + at[i]), y, static_cast<uint8_t>(codes[i]), font, bg, fg);
    }
}

} // namespace guiref
