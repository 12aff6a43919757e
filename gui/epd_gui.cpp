// epd_gui: canvas, shapes and text over one global canvas record.
//
// Every shape and glyph pixel ends in Gui_SetPixel. Coordinates are 16-bit
// and wrap; loops that could run past 65 536 coordinates or far outside the
// view visit only the coordinates that can land inside it, which draws
// exactly the same pixels in the same order as walking every one of them.
#include "epd_gui.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

ImageDef Image;

namespace {

const uint16_t kInk = 255;
const uint32_t kCoordinates = 65536;  // distinct 16-bit coordinates

// Entry test of points, circles, characters and numbers: a position up to
// and including the view's size passes (its pixels are then clipped).
bool beyond_view(uint16_t x, uint16_t y) { return x > Image.ViewWidth || y > Image.ViewHeight; }

// The coordinates start, start + 1, ... start + count - 1 (mod 65 536,
// count at most 65 536) that lie below limit, as at most two runs in the
// order the walk meets them. Returns the number of runs.
struct Run {
    uint16_t first;
    uint32_t count;
};
int visible_runs(uint16_t start, uint32_t count, uint16_t limit, Run runs[2]) {
    int n = 0;
    const uint32_t end = static_cast<uint32_t>(start) + count;  // at most 131 071
    if (start < limit) {
        const uint32_t stop = end < limit ? end : limit;
        runs[n++] = Run{start, stop - start};
    }
    if (end > kCoordinates) {
        const uint32_t wrapped = end - kCoordinates;
        const uint32_t stop = wrapped < limit ? wrapped : limit;
        if (stop > 0) runs[n++] = Run{0, stop};
    }
    return n;
}

// A square block of count x count pixels whose first pixel is (x0, y0),
// columns outer, rows inner, coordinates wrapping.
void fill_block(uint16_t x0, uint16_t y0, uint32_t count, uint16_t value) {
    if (count > kCoordinates) count = kCoordinates;
    Run xs[2];
    Run ys[2];
    const int nx = visible_runs(x0, count, Image.ViewWidth, xs);
    const int ny = visible_runs(y0, count, Image.ViewHeight, ys);
    for (int a = 0; a < nx; a++) {
        for (uint32_t i = 0; i < xs[a].count; i++) {
            const uint16_t x = static_cast<uint16_t>(xs[a].first + i);
            for (int b = 0; b < ny; b++) {
                for (uint32_t j = 0; j < ys[b].count; j++) {
                    Gui_SetPixel(x, static_cast<uint16_t>(ys[b].first + j), value);
                }
            }
        }
    }
}

uint16_t add16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a + b); }
uint16_t sub16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a - b); }

const int kSpreadStyle = 1;
const int kSolidLine = 0;
const int kDottedLine = 1;
const int kFilled = 1;
const int kOutline = 0;

// The eight points of one circle step, by octant symmetry, in the order the
// walk draws them: (xc + a, yc + b), (xc + b, yc + a), then the mirror images.
void circle_octants(uint32_t xc, uint32_t yc, uint32_t a, uint32_t b, uint16_t value,
                    uint32_t width) {
    Gui_Draw_Point(add16(xc, a), add16(yc, b), value, width, kSpreadStyle);
    Gui_Draw_Point(add16(xc, b), add16(yc, a), value, width, kSpreadStyle);
    Gui_Draw_Point(sub16(xc, a), add16(yc, b), value, width, kSpreadStyle);
    Gui_Draw_Point(sub16(xc, b), add16(yc, a), value, width, kSpreadStyle);
    Gui_Draw_Point(sub16(xc, a), sub16(yc, b), value, width, kSpreadStyle);
    Gui_Draw_Point(sub16(xc, b), sub16(yc, a), value, width, kSpreadStyle);
    Gui_Draw_Point(add16(xc, a), sub16(yc, b), value, width, kSpreadStyle);
    Gui_Draw_Point(add16(xc, b), sub16(yc, a), value, width, kSpreadStyle);
}

}  // namespace

// ---------------------------------------------------------------- canvas

void Image_Init(uint8_t *buffer, uint16_t width, uint16_t height, uint16_t rotation,
                uint16_t value) {
    Image.Buffer = buffer;
    Image.MemWidth = width;
    Image.MemHeight = height;
    Image.InitColor = value;
    Image.RowBytes = static_cast<uint16_t>(width % 8 == 0 ? width / 8 : width / 8 + 1);
    Image.RowCount = height;
    Image.Rotation = rotation;
    Image.MirrorMode = 1;
    if (rotation == 0 || rotation == 180) {
        Image.ViewWidth = width;
        Image.ViewHeight = height;
    } else {
        Image.ViewWidth = height;
        Image.ViewHeight = width;
    }
}

void Gui_SelectImage(uint8_t *buffer) { Image.Buffer = buffer; }

void Gui_SetRotate(uint16_t rotation) {
    if (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270) {
        Image.Rotation = rotation;
    }
}

void Gui_SetMirror(uint8_t mode) {
    if (mode <= 3) Image.MirrorMode = mode;
}

void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t value) {
    if (x >= Image.ViewWidth || y >= Image.ViewHeight) return;

    // Rotation, then mirror, then the memory bound. The arithmetic runs in 32
    // bits: a position that the 16-bit sums would wrap to 65 536 - k comes
    // out as 2^32 - k here, and both fail the bound alike, while every
    // position inside the buffer is the same number either way.
    const uint32_t w = Image.MemWidth;
    const uint32_t h = Image.MemHeight;
    uint32_t mx = x;
    uint32_t my = y;
    const uint32_t rotation = Image.Rotation;
    if (rotation != 0) {
        if (rotation == 90) {
            mx = w - 1 - y;
            my = x;
        } else if (rotation == 180) {
            mx = w - 1 - x;
            my = h - 1 - y;
        } else if (rotation == 270) {
            mx = y;
            my = h - 1 - x;
        } else {
            return;
        }
    }
    const uint32_t mirror = Image.MirrorMode;
    if (mirror > 3) return;
    if (mirror & 1) mx = w - 1 - mx;  // buffer columns reversed
    if (mirror & 2) my = h - 1 - my;  // buffer rows reversed
    // Off either side of the buffer (after Gui_SetRotate changed the
    // rotation but not the view): dropped.
    if (mx >= w || my >= h) return;

    uint8_t *byte = Image.Buffer + (mx >> 3) + static_cast<size_t>(my) * Image.RowBytes;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (mx & 7u));
    if (value == kInk) {
        *byte = static_cast<uint8_t>(*byte | mask);
    } else {
        *byte = static_cast<uint8_t>(*byte & ~mask);
    }
}

void Gui_Clear(uint16_t value) {
    const size_t bytes = static_cast<size_t>(Image.RowBytes) * Image.RowCount;
    if (bytes == 0) return;
    memset(Image.Buffer, value & 0xFF, bytes);
}

void Gui_ClearWindows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                      uint16_t value) {
    // Pixels at or beyond the view size are dropped by Gui_SetPixel anyway.
    const uint16_t xe = x_end < Image.ViewWidth ? x_end : Image.ViewWidth;
    const uint16_t ye = y_end < Image.ViewHeight ? y_end : Image.ViewHeight;
    for (uint32_t y = y_start; y < ye; y++) {
        for (uint32_t x = x_start; x < xe; x++) {
            Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), value);
        }
    }
}

void Gui_DrawBitMap(const uint8_t *source) {
    const size_t bytes = static_cast<size_t>(Image.RowBytes) * Image.RowCount;
    if (bytes == 0) return;
    memcpy(Image.Buffer, source, bytes);
}

// ---------------------------------------------------------------- shapes

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style) {
    if (beyond_view(x, y)) return;
    if (size == 0) return;
    if (style == kSpreadStyle) {
        // 2 * size - 1 pixels square from (x - size, y - size); the side is
        // counted in 64 bits so that a huge size cannot wrap to a small one.
        const uint64_t side = 2 * static_cast<uint64_t>(size) - 1;
        const uint32_t count = side > kCoordinates ? kCoordinates : static_cast<uint32_t>(side);
        fill_block(sub16(x, size), sub16(y, size), count, value);
    } else {
        fill_block(sub16(x, 1), sub16(y, 1), size > kCoordinates ? kCoordinates : size, value);
    }
}

void Gui_Draw_Line(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                   uint16_t value, uint32_t width, int32_t style) {
    const int32_t dx = x_start > x_end ? x_start - x_end : x_end - x_start;
    const int32_t dy = y_start > y_end ? y_start - y_end : y_end - y_start;
    const int32_t sx = x_start > x_end ? -1 : 1;
    const int32_t sy = y_start > y_end ? -1 : 1;
    int32_t err = dx - dy;
    uint16_t x = x_start;
    uint16_t y = y_start;
    uint32_t count = 0;
    for (;;) {
        count++;
        if (style == kSolidLine || (style == kDottedLine && count % 3 == 0)) {
            Gui_Draw_Point(x, y, value, width, kSpreadStyle);
        }
        if (x == x_end && y == y_end) break;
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

void Gui_Draw_Rectangle(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                        uint16_t value, int32_t fill, uint32_t width) {
    if (beyond_view(x_start, y_start) || beyond_view(x_end, y_end)) return;
    if (fill == kFilled) {
        // The fill stops on the row before y_end, one row short of the outline.
        for (uint32_t y = y_start; y < y_end; y++) {
            const uint16_t row = static_cast<uint16_t>(y);
            Gui_Draw_Line(x_start, row, x_end, row, value, width, kSolidLine);
        }
    } else {
        Gui_Draw_Line(x_start, y_start, x_end, y_start, value, width, kSolidLine);
        Gui_Draw_Line(x_start, y_start, x_start, y_end, value, width, kSolidLine);
        Gui_Draw_Line(x_end, y_start, x_end, y_end, value, width, kSolidLine);
        Gui_Draw_Line(x_start, y_end, x_end, y_end, value, width, kSolidLine);
    }
}

void Gui_Draw_Circle(uint16_t x_center, uint16_t y_center, uint16_t radius, uint16_t value,
                     int32_t fill, uint32_t width) {
    if (beyond_view(x_center, y_center)) {
        puts("ERR:circle center point out of screen area!\r");
        return;
    }
    const uint32_t xc = x_center;
    const uint32_t yc = y_center;
    uint16_t x = 0;
    uint16_t y = radius;
    int32_t d = 1 - static_cast<int32_t>(radius);
    // The step with x equal to y is never drawn.
    while (x < y) {
        if (fill == kOutline) {
            circle_octants(xc, yc, x, y, value, width);
        } else if (fill == kFilled) {
            // s runs in 32 bits: y can be 65 535.
            for (uint32_t s = x; s <= y; s++) circle_octants(xc, yc, x, s, value, width);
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

// ---------------------------------------------------------------- text

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const FontDef *font,
                   uint16_t background, uint16_t foreground) {
    if (beyond_view(x, y)) return;
    // Only codes 32..126 have a glyph; nothing is drawn for the others.
    if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return;
    const uint32_t width = font->GlyphWidth;
    const uint32_t height = font->GlyphHeight;
    const uint32_t row_bytes = (width + 7) / 8;
    const uint8_t *glyph =
        font->Glyphs + static_cast<size_t>(code - FONT_FIRST_CODE) * height * row_bytes;
    for (uint32_t r = 0; r < height; r++) {
        const uint8_t *row = glyph + r * row_bytes;
        for (uint32_t k = 0; k < width; k++) {
            const bool stroke = (row[k / 8] & (0x80u >> (k % 8))) != 0;
            if (stroke) {
                Gui_SetPixel(add16(x, k), add16(y, r), foreground);
            } else if (background != GUI_PAPER) {
                Gui_SetPixel(add16(x, k), add16(y, r), background);
            }
        }
    }
}

void Gui_Draw_Str(uint16_t x_start, uint16_t y_start, const char *text, const FontDef *font,
                  uint16_t background, uint16_t foreground) {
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

void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const FontDef *font,
                  uint16_t background, uint16_t foreground) {
    if (beyond_view(x, y)) return;
    // Sign, at most ten digits, terminating zero.
    char text[12];
    char digits[10];
    // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number)
                                    : static_cast<uint32_t>(number);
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

void Gui_draw_time(uint16_t x, uint16_t y, const TimeDef *time, const FontDef *font,
                   uint16_t background, uint16_t foreground) {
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
