// epd_raster: where a view pixel lies in the frame buffer, and the writes of
// pixels, runs and rectangles of view pixels into it. The canvas, the shapes
// and the text all reach the buffer through here; nothing else knows how
// rotation and mirror place the view on the buffer.
//
// The view lies on the buffer in one of eight ways: view x runs along the
// buffer rows or, turned (rotation 90 or 270), down the buffer columns, and
// either buffer axis may run backwards. Rotation 90 reverses the columns,
// 180 both, 270 the rows; a mirror mode reverses them once more (bit 0 the
// columns, bit 1 the rows). A view pixel (x, y) is buffer pixel (X, Y) with
// X = x0 + xs * u and Y = y0 + ys * v, where (u, v) is (x, y), or (y, x) on a
// turned view, and each of x0, y0 is 0 with step +1 or the last column or
// row with step -1.
//
// Internal to the paint library: plain functions over the canvas record,
// C++ linkage, hidden from whatever links the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "epd_gui.h"

#pragma GCC visibility push(hidden)
namespace gui_raster {

const uint16_t kInk = 255;
const int32_t kPeriod = 65536; // distinct 16-bit coordinates

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline uint16_t add16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a + b); }

// Entry test of points, circles, characters and numbers: a position up to
// and including the view's size passes (its pixels are then clipped).
inline bool beyond_view(uint16_t x, uint16_t y) { return x > Image.ViewWidth || y > Image.ViewHeight; }

// Bits of `reversed`: the buffer axes that run backwards against the view.
const uint32_t kColumnsReversed = 1;
const uint32_t kRowsReversed = 2;

// How a rotation and a mirror mode lay the view on the buffer; false for a
// rotation or a mirror mode that draws nothing.
inline bool orientation(uint32_t rotation, uint32_t mirror, bool *turned, uint32_t *reversed) {
    if (mirror > 3) return false;
    uint32_t r;
    if (rotation == 0) {
        *turned = false;
        r = 0;
    } else if (rotation == 90) {
        *turned = true;
        r = kColumnsReversed;
    } else if (rotation == 180) {
        *turned = false;
        r = kColumnsReversed | kRowsReversed;
    } else if (rotation == 270) {
        *turned = true;
        r = kRowsReversed;
    } else {
        return false;
    }
    *reversed = r ^ mirror;
    return true;
}

inline void write_bit(uint8_t *byte, uint8_t mask, bool ink) {
    if (ink) {
        *byte = static_cast<uint8_t>(*byte | mask);
    } else {
        *byte = static_cast<uint8_t>(*byte & ~mask);
    }
}

// One view pixel straight from the canvas record, in the fewest steps: the
// one-pixel path of Gui_SetPixel and of a point of size 1. x and y count in
// 32 bits: a coordinate that 16 bits would wrap to 65 535 is 2^32 - 1 here,
// and both fail the view test. A position off either side of the buffer
// (a view turned by Gui_SetRotate without resizing) is dropped.
template <bool kInkPixel>
inline void pixel(uint32_t x, uint32_t y) {
    if (x >= Image.ViewWidth || y >= Image.ViewHeight) return;
    bool turned;
    uint32_t reversed;
    if (!orientation(Image.Rotation, Image.MirrorMode, &turned, &reversed)) return;
    uint32_t u = turned ? y : x; // buffer column before the reversals
    uint32_t v = turned ? x : y; // buffer row before the reversals
    const uint32_t w = Image.MemWidth;
    const uint32_t h = Image.MemHeight;
    // A position off the buffer stays off it when reversed (w - 1 - u wraps).
    if (reversed & kColumnsReversed) u = w - 1 - u;
    if (reversed & kRowsReversed) v = h - 1 - v;
    if (u >= w || v >= h) return;
    write_bit(Image.Buffer + (u >> 3) + static_cast<size_t>(v) * Image.RowBytes,
              static_cast<uint8_t>(0x80u >> (u & 7)), kInkPixel);
}

// The placement of the view on the buffer, taken from the canvas record when
// an operation starts, in the affine form above. A result outside
// 0 .. MemWidth - 1 (MemHeight - 1) is dropped; in exact integers that is
// the same test as on wrapping 16-bit sums, since no sum of two coordinates
// can wrap back into the buffer.
struct Raster {
    uint8_t *buffer;
    size_t row_bytes;
    int32_t mem_w, mem_h;
    int32_t view_w, view_h;
    bool turned; // view x runs down the buffer columns
    int32_t x0, xs, y0, ys;
    bool ok; // false: an empty view, or a rotation or mirror mode that draws nothing
};

inline Raster raster() {
    Raster m;
    m.buffer = Image.Buffer;
    m.row_bytes = Image.RowBytes;
    m.mem_w = Image.MemWidth;
    m.mem_h = Image.MemHeight;
    m.view_w = Image.ViewWidth;
    m.view_h = Image.ViewHeight;
    uint32_t reversed = 0;
    m.turned = false;
    m.ok =
        orientation(Image.Rotation, Image.MirrorMode, &m.turned, &reversed) && m.view_w > 0 && m.view_h > 0;
    const bool columns_back = (reversed & kColumnsReversed) != 0;
    const bool rows_back = (reversed & kRowsReversed) != 0;
    m.x0 = columns_back ? m.mem_w - 1 : 0;
    m.xs = columns_back ? -1 : 1;
    m.y0 = rows_back ? m.mem_h - 1 : 0;
    m.ys = rows_back ? -1 : 1;
    return m;
}

// Buffer column and row of view pixel (x, y); either may lie off the buffer.
inline int32_t buffer_column(const Raster &m, int32_t x, int32_t y) {
    return m.x0 + m.xs * (m.turned ? y : x);
}
inline int32_t buffer_row(const Raster &m, int32_t x, int32_t y) { return m.y0 + m.ys * (m.turned ? x : y); }

// One view pixel, both bounds tested.
inline void put(const Raster &m, int32_t x, int32_t y, bool ink) {
    if (x >= m.view_w || y >= m.view_h) return;
    const int32_t mx = buffer_column(m, x, y);
    const int32_t my = buffer_row(m, x, y);
    if (static_cast<uint32_t>(mx) >= static_cast<uint32_t>(m.mem_w) ||
        static_cast<uint32_t>(my) >= static_cast<uint32_t>(m.mem_h)) {
        return;
    }
    write_bit(m.buffer + (mx >> 3) + static_cast<size_t>(my) * m.row_bytes,
              static_cast<uint8_t>(0x80u >> (mx & 7)), ink);
}

// Bits lo .. hi of one buffer row: the partial bytes read-modify-write, the
// whole ones written. hi is below MemWidth, so the padding is never touched.
void set_bits(uint8_t *row, int32_t lo, int32_t hi, bool ink);

// View pixels xa .. xb by ya .. yb (inclusive, inside the view), each buffer
// row the rectangle crosses written as one run of bits; the parts beyond the
// buffer are dropped.
void fill_view_rect(const Raster &m, int32_t xa, int32_t xb, int32_t ya, int32_t yb, bool ink);

// An interval of unwrapped coordinates a .. b as at most three runs of view
// coordinates below size: coordinate t stands for t mod 65 536. An interval
// of 65 536 or more covers every coordinate. a is at least -65 536.
struct Run {
    int32_t lo, hi; // inclusive
};
int view_runs(int64_t a, int64_t b, int32_t size, Run runs[3]);

// The unwrapped rectangle xa .. xb by ya .. yb, wrapped into the view.
void fill_wrapped_rect(const Raster &m, int64_t xa, int64_t xb, int64_t ya, int64_t yb, bool ink);

// The unwrapped coordinates lo .. hi (at least -65 536) that stand for a
// view coordinate below size, as at most three windows, still unwrapped.
int view_windows(int64_t lo, int64_t hi, int32_t size, Run windows[3]);

// ---- squares of wide points

// Any width above this makes every point cover all 65 536 coordinates on
// both axes (its side 2 * width - 1 is at least 65 537), as this one does.
const uint32_t kWidestPoint = 32769;
inline int32_t point_width(uint32_t width) {
    return static_cast<int32_t>(width < kWidestPoint ? width : kWidestPoint);
}

// Points up to this width are written square by square: their overlaps
// cost little. Wider ones are merged into row spans first.
const uint32_t kDirectWidth = 4;

// Spans of the rows of a shape, one row at a time in increasing unwrapped
// rows, merged into rectangles while consecutive rows of one slot have the
// same span. A slot is one stream of spans (a part of the shape whose rows
// come in order).
const int kSpanSlots = 3;
struct RowSpans {
    const Raster *m;
    bool ink;
    bool live[kSpanSlots];
    int64_t xa[kSpanSlots], xb[kSpanSlots];      // unwrapped columns
    int32_t first[kSpanSlots], last[kSpanSlots]; // unwrapped rows
};
void spans_begin(RowSpans &s, const Raster &m, bool ink);
void spans_add(RowSpans &s, int slot, int32_t row, int64_t xa, int64_t xb);
// Writes what is still held.
void spans_end(RowSpans &s);

} // namespace gui_raster
#pragma GCC visibility pop
