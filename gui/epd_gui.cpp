// epd_gui: canvas, shapes and text over one global canvas record.
//
// Each operation reads the record when it starts and derives from it, in
// locals, the mapping from view pixels to buffer bits (rotation, mirror and
// both bounds); nothing is kept between calls, so a caller that writes the
// record's fields is drawn with what it wrote.
//
// A shape draws one value, so its result is the set of view pixels its
// points cover, whatever the order: shapes are drawn as that set, row spans
// of it written a byte at a time where the buffer rows run along the view
// rows. A point of a wide line is a square far larger than its step, so the
// squares of a line or a circle are merged row by row, a band of rows at a
// time, before anything is written: the work of a call is bounded by the
// pixels it can change and the length of its walk, never by the sum of its
// squares. Coordinates are 16-bit and wrap: a square that runs off the top
// or the left comes back at the far edge, as its 16-bit pixels would.
#include "epd_gui.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

ImageDef Image;

namespace {

const uint16_t kInk = 255;
const int32_t kPeriod = 65536; // distinct 16-bit coordinates

const int kSpreadStyle = 1;
const int kSolidLine = 0;
const int kDottedLine = 1;
const int kFilled = 1;
const int kOutline = 0;

// Entry test of points, circles, characters and numbers: a position up to
// and including the view's size passes (its pixels are then clipped).
bool beyond_view(uint16_t x, uint16_t y) { return x > Image.ViewWidth || y > Image.ViewHeight; }

uint16_t add16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a + b); }

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

// ---------------------------------------------------------------- mapping

// View (x, y) to buffer (X, Y): X = x0 + xs * u, Y = y0 + ys * v, where
// (u, v) is (x, y), or (y, x) when the view is turned against the buffer.
// A result outside 0 .. MemWidth - 1 (MemHeight - 1) is dropped; in exact
// integers that is the same test as on the wrapping 16-bit sums, since no
// sum of two coordinates can wrap back into the buffer.
struct Mapping {
    uint8_t *buffer;
    size_t row_bytes;
    int32_t mem_w, mem_h;
    int32_t view_w, view_h;
    bool turned; // rotation 90 or 270: view x runs along buffer columns
    int32_t x0, xs, y0, ys;
    bool ok; // false: a rotation or mirror mode that draws nothing
};

inline Mapping derive_mapping() {
    Mapping m;
    m.buffer = Image.Buffer;
    m.row_bytes = Image.RowBytes;
    m.mem_w = Image.MemWidth;
    m.mem_h = Image.MemHeight;
    m.view_w = Image.ViewWidth;
    m.view_h = Image.ViewHeight;
    m.turned = false;
    m.x0 = 0;
    m.xs = 1;
    m.y0 = 0;
    m.ys = 1;
    m.ok = m.view_w > 0 && m.view_h > 0 && Image.MirrorMode <= 3;
    const int32_t w1 = m.mem_w - 1;
    const int32_t h1 = m.mem_h - 1;
    switch (Image.Rotation) {
    case 0:
        break;
    case 90: // X = w - 1 - y, Y = x
        m.turned = true;
        m.x0 = w1;
        m.xs = -1;
        break;
    case 180: // X = w - 1 - x, Y = h - 1 - y
        m.x0 = w1;
        m.xs = -1;
        m.y0 = h1;
        m.ys = -1;
        break;
    case 270: // X = y, Y = h - 1 - x
        m.turned = true;
        m.y0 = h1;
        m.ys = -1;
        break;
    default:
        m.ok = false;
        break;
    }
    if (Image.MirrorMode & 1) { // buffer columns reversed
        m.x0 = w1 - m.x0;
        m.xs = -m.xs;
    }
    if (Image.MirrorMode & 2) { // buffer rows reversed
        m.y0 = h1 - m.y0;
        m.ys = -m.ys;
    }
    return m;
}

inline void write_bit(uint8_t *byte, uint8_t mask, bool ink) {
    if (ink) {
        *byte = static_cast<uint8_t>(*byte | mask);
    } else {
        *byte = static_cast<uint8_t>(*byte & ~mask);
    }
}

// One view pixel, both bounds tested.
inline void put(const Mapping &m, int32_t x, int32_t y, bool ink) {
    if (x >= m.view_w || y >= m.view_h) return;
    const int32_t mx = m.x0 + m.xs * (m.turned ? y : x);
    const int32_t my = m.y0 + m.ys * (m.turned ? x : y);
    if (static_cast<uint32_t>(mx) >= static_cast<uint32_t>(m.mem_w) ||
        static_cast<uint32_t>(my) >= static_cast<uint32_t>(m.mem_h)) {
        return;
    }
    write_bit(m.buffer + (mx >> 3) + static_cast<size_t>(my) * m.row_bytes,
              static_cast<uint8_t>(0x80u >> (mx & 7)), ink);
}

// Bits lo .. hi of one buffer row: the partial bytes read-modify-write, the
// whole ones written. hi is below MemWidth, so the padding is never touched.
void set_bits(uint8_t *row, int32_t lo, int32_t hi, bool ink) {
    uint8_t *first = row + (lo >> 3);
    uint8_t *last = row + (hi >> 3);
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (lo & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (hi & 7)));
    if (first == last) {
        write_bit(first, static_cast<uint8_t>(head & tail), ink);
        return;
    }
    write_bit(first, head, ink);
    if (last - first > 1) memset(first + 1, ink ? 0xFF : 0x00, static_cast<size_t>(last - first - 1));
    write_bit(last, tail, ink);
}

// The buffer interval c0 + cs * a .. c0 + cs * b (either order), clipped to
// 0 .. limit - 1; false when nothing is left.
bool mem_interval(int32_t c0, int32_t cs, int32_t a, int32_t b, int32_t limit, int32_t *lo, int32_t *hi) {
    int32_t p = c0 + cs * a;
    int32_t q = c0 + cs * b;
    if (p > q) {
        const int32_t t = p;
        p = q;
        q = t;
    }
    *lo = max32(p, 0);
    *hi = min32(q, limit - 1);
    return *lo <= *hi;
}

// Buffer column mx (inside the buffer), rows first .. last.
void write_column(const Mapping &m, int32_t mx, int32_t first, int32_t last, bool ink) {
    uint8_t *byte = m.buffer + (mx >> 3) + static_cast<size_t>(first) * m.row_bytes;
    const size_t stride = m.row_bytes;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (mx & 7));
    if (ink) {
        for (int32_t n = last - first; n >= 0; n--, byte += stride)
            *byte = static_cast<uint8_t>(*byte | mask);
    } else {
        const uint8_t keep = static_cast<uint8_t>(~mask);
        for (int32_t n = last - first; n >= 0; n--, byte += stride)
            *byte = static_cast<uint8_t>(*byte & keep);
    }
}

// View pixels xa .. xb by ya .. yb (inclusive, inside the view). Each buffer
// row the rectangle crosses is written as one run of bits.
void fill_view_rect(const Mapping &m, int32_t xa, int32_t xb, int32_t ya, int32_t yb, bool ink) {
    int32_t lo, hi;
    if (!m.turned) {
        if (!mem_interval(m.x0, m.xs, xa, xb, m.mem_w, &lo, &hi)) return;
        if (lo == hi) {
            // One buffer column: one bit a row, a row apart.
            int32_t first, last;
            if (!mem_interval(m.y0, m.ys, ya, yb, m.mem_h, &first, &last)) return;
            write_column(m, lo, first, last, ink);
            return;
        }
        for (int32_t y = ya; y <= yb; y++) {
            const int32_t my = m.y0 + m.ys * y;
            if (static_cast<uint32_t>(my) >= static_cast<uint32_t>(m.mem_h)) continue;
            set_bits(m.buffer + static_cast<size_t>(my) * m.row_bytes, lo, hi, ink);
        }
        return;
    }
    // Turned: view rows are buffer columns. A single view row is one bit a
    // buffer row; a taller rectangle is one run a buffer row.
    if (ya == yb) {
        const int32_t mx = m.x0 + m.xs * ya;
        if (static_cast<uint32_t>(mx) >= static_cast<uint32_t>(m.mem_w)) return;
        if (!mem_interval(m.y0, m.ys, xa, xb, m.mem_h, &lo, &hi)) return;
        write_column(m, mx, lo, hi, ink);
        return;
    }
    if (!mem_interval(m.x0, m.xs, ya, yb, m.mem_w, &lo, &hi)) return;
    for (int32_t x = xa; x <= xb; x++) {
        const int32_t my = m.y0 + m.ys * x;
        if (static_cast<uint32_t>(my) >= static_cast<uint32_t>(m.mem_h)) continue;
        set_bits(m.buffer + static_cast<size_t>(my) * m.row_bytes, lo, hi, ink);
    }
}

// ---------------------------------------------------------------- coverage

// An interval of unwrapped coordinates a .. b as at most three runs of view
// coordinates below size: coordinate t stands for t mod 65 536. An interval
// of 65 536 or more covers every coordinate. a is at least -65 536.
struct Run {
    int32_t lo, hi; // inclusive
};
int view_runs(int64_t a, int64_t b, int32_t size, Run runs[3]) {
    if (a > b || size <= 0) return 0;
    if (b - a + 1 >= kPeriod) {
        runs[0] = Run{0, size - 1};
        return 1;
    }
    int n = 0;
    for (int64_t base = -kPeriod; base <= kPeriod; base += kPeriod) {
        const int64_t lo = a > base ? a : base;
        const int64_t hi = b < base + size - 1 ? b : base + size - 1;
        if (lo <= hi) runs[n++] = Run{static_cast<int32_t>(lo - base), static_cast<int32_t>(hi - base)};
    }
    return n;
}

// The unwrapped rectangle xa .. xb by ya .. yb, wrapped into the view.
void fill_wrapped_rect(const Mapping &m, int64_t xa, int64_t xb, int64_t ya, int64_t yb, bool ink) {
    Run xr[3];
    Run yr[3];
    const int nx = view_runs(xa, xb, m.view_w, xr);
    const int ny = view_runs(ya, yb, m.view_h, yr);
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) fill_view_rect(m, xr[i].lo, xr[i].hi, yr[j].lo, yr[j].hi, ink);
    }
}

// Any width above this makes every point cover all 65 536 coordinates on
// both axes (its side 2 * width - 1 is at least 65 537), as this one does.
const uint32_t kWidestPoint = 32769;

// The union of a shape's rectangles (unwrapped coordinates), gathered a
// band of rows at a time: each row keeps one interval, grown while the next
// rectangle overlaps or touches it, written out when one does not. The
// shape's rectangles are produced again for every band. In direct mode
// (small points, where overlaps cost little) each rectangle is written at
// once and there is a single pass.
const int kBandRows = 64;
struct Cover {
    const Mapping *m;
    bool ink;
    bool direct;
    int32_t row_lo, row_hi; // unwrapped rows the shape can reach
    int base_index;         // translate of the view being walked: -1, 0, 1
    int32_t next_row;       // first unwrapped row of the next band
    int32_t first, last;    // unwrapped rows of the current band
    bool started;
    int32_t lo[kBandRows];
    int32_t hi[kBandRows];
};

void cover_begin(Cover &c, const Mapping &m, bool ink, bool direct, int32_t row_lo, int32_t row_hi) {
    c.m = &m;
    c.ink = ink;
    c.direct = direct;
    c.row_lo = row_lo;
    c.row_hi = row_hi;
    c.base_index = -1;
    c.next_row = row_lo;
    c.first = row_lo;
    c.last = row_hi;
    c.started = false;
}

void cover_write_row(Cover &c, int i) {
    if (c.lo[i] > c.hi[i]) return;
    Run xr[3];
    const int nx = view_runs(c.lo[i], c.hi[i], c.m->view_w, xr);
    const int32_t row = c.first + i;
    const int32_t y = row < 0 ? row + kPeriod : (row >= kPeriod ? row - kPeriod : row);
    for (int k = 0; k < nx; k++) fill_view_rect(*c.m, xr[k].lo, xr[k].hi, y, y, c.ink);
    c.lo[i] = 1;
    c.hi[i] = 0;
}

// Writes out the band just gathered and sets up the next one; false when
// every band has been walked.
bool cover_next(Cover &c) {
    if (c.direct) {
        const bool first = !c.started;
        c.started = true;
        return first;
    }
    if (c.started) {
        for (int i = 0; i <= c.last - c.first; i++) cover_write_row(c, i);
    }
    c.started = true;
    while (c.base_index <= 1) {
        const int32_t base = c.base_index * kPeriod;
        const int32_t lo = max32(max32(c.row_lo, base), c.next_row);
        const int32_t hi = min32(c.row_hi, base + c.m->view_h - 1);
        if (lo <= hi) {
            c.first = lo;
            c.last = min32(hi, lo + kBandRows - 1);
            c.next_row = c.last + 1;
            for (int i = 0; i <= c.last - c.first; i++) {
                c.lo[i] = 1;
                c.hi[i] = 0;
            }
            return true;
        }
        c.base_index++;
    }
    return false;
}

// Whether rows ya .. yb can meet the current band.
inline bool cover_wants(const Cover &c, int32_t ya, int32_t yb) {
    return c.direct || (yb >= c.first && ya <= c.last);
}

void cover_add(Cover &c, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    if (c.direct) {
        if (xa >= 0 && ya >= 0 && xb < kPeriod && yb < kPeriod) {
            // Nothing wraps: the part in the view, straight away.
            const int32_t xe = min32(xb, c.m->view_w - 1);
            const int32_t ye = min32(yb, c.m->view_h - 1);
            if (xa <= xe && ya <= ye) fill_view_rect(*c.m, xa, xe, ya, ye, c.ink);
        } else {
            fill_wrapped_rect(*c.m, xa, xb, ya, yb, c.ink);
        }
        return;
    }
    const int32_t from = max32(ya, c.first) - c.first;
    const int32_t to = min32(yb, c.last) - c.first;
    for (int32_t i = from; i <= to; i++) {
        if (c.lo[i] > c.hi[i]) {
            c.lo[i] = xa;
            c.hi[i] = xb;
        } else if (xa <= c.hi[i] + 1 && xb >= c.lo[i] - 1) {
            c.lo[i] = min32(c.lo[i], xa);
            c.hi[i] = max32(c.hi[i], xb);
        } else {
            cover_write_row(c, i);
            c.lo[i] = xa;
            c.hi[i] = xb;
        }
    }
}

// Points up to this width are written square by square.
const uint32_t kDirectWidth = 4;

// ---------------------------------------------------------------- line walk

struct LineWalk {
    int32_t dx, dy, sx, sy, err;
    uint16_t x, y, x_end, y_end;
};

LineWalk walk_begin(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end) {
    LineWalk w;
    w.dx = x_start > x_end ? x_start - x_end : x_end - x_start;
    w.dy = y_start > y_end ? y_start - y_end : y_end - y_start;
    w.sx = x_start > x_end ? -1 : 1;
    w.sy = y_start > y_end ? -1 : 1;
    w.err = w.dx - w.dy;
    w.x = x_start;
    w.y = y_start;
    w.x_end = x_end;
    w.y_end = y_end;
    return w;
}

// One step; false once the end point has been visited.
inline bool walk_next(LineWalk &w) {
    if (w.x == w.x_end && w.y == w.y_end) return false;
    const int32_t e2 = 2 * w.err;
    if (e2 >= -w.dy) {
        w.err -= w.dy;
        w.x = static_cast<uint16_t>(w.x + w.sx);
    }
    if (e2 <= w.dx) {
        w.err += w.dx;
        w.y = static_cast<uint16_t>(w.y + w.sy);
    }
    return true;
}

// The walk coordinates t of one axis whose pixel t - 1 passes the view
// test (1 <= t <= view) and lands in the buffer (0 <= c0 + cs * (t - 1) <
// limit), as lo .. lo + count - 1.
void thin_axis(int32_t view, int32_t c0, int32_t cs, int32_t limit, int32_t *lo, uint32_t *count) {
    int32_t u_lo = 0, u_hi = view - 1;
    if (cs > 0) {
        u_lo = max32(u_lo, -c0);
        u_hi = min32(u_hi, limit - 1 - c0);
    } else {
        u_lo = max32(u_lo, c0 - limit + 1);
        u_hi = min32(u_hi, c0);
    }
    *lo = u_lo + 1;
    *count = u_hi >= u_lo ? static_cast<uint32_t>(u_hi - u_lo + 1) : 0;
}

// A line of width 1: each point (x, y) of the walk is pixel (x - 1, y - 1),
// drawn when x and y lie in the ranges that pass both bounds.
//
// A walk of distances dx, dy takes exactly d = max(dx, dy) steps and moves
// along the longer axis on every one of them; along the shorter one (e =
// min(dx, dy)) it has moved floor((2 i e + d) / (2 d)) places by its point
// i, since its error term stays in the window (d / 2 - e, d / 2 - e + d].
// Along either axis the walk's place only grows, so the points that pass
// both tests are one stretch i0 .. i1 of the walk, found up front from that
// formula; the stretch is then walked on the buffer position, a byte address
// and a bit mask, with no test left but the walk's own.

// The mask of the next buffer column in the walk's direction, moving to
// the next byte when the bit leaves the mask.
template <bool kForward>
inline void step_column(uint8_t *&byte, uint8_t &mask) {
    if (kForward) {
        mask = static_cast<uint8_t>(mask >> 1);
        if (mask == 0) {
            mask = 0x80;
            byte++;
        }
    } else {
        mask = static_cast<uint8_t>(mask << 1);
        if (mask == 0) {
            mask = 0x01;
            byte--;
        }
    }
}

// Where a stretch of a thin line starts and how it steps.
struct ThinRun {
    uint8_t *byte;          // byte of the stretch's first pixel
    uint8_t mask;           // its bit
    uint32_t points;        // pixels in the stretch, at least 1
    int32_t err;            // error term of the first point, in the form below
    int32_t major2, minor2; // twice the distances along the longer and the shorter axis
    ptrdiff_t row_step;     // address step of one buffer row in the walk's direction
    uint32_t phase;         // first point's place in the dotted pattern
};

// kMajorColumn: the longer axis of the walk runs along buffer rows (each
// step is one buffer column); kForward: buffer columns are walked left to
// right. Every pixel of the stretch lies in the buffer, and so does every
// position between two of them. The walk's error term t is kept as
// 2 t - d + 2 e - 1 (d and e the distances along the longer and the
// shorter axis): a step takes 2 e off it, and the walk moves along the
// shorter axis exactly when that leaves it negative.
template <bool kMajorColumn, bool kForward, bool kInk, bool kDotted>
void thin_run(const ThinRun &r) {
    uint8_t *byte = r.byte;
    uint8_t mask = r.mask;
    uint32_t points = r.points;
    int32_t err = r.err;
    const int32_t major2 = r.major2;
    const int32_t minor2 = r.minor2;
    const ptrdiff_t row_step = r.row_step;
    uint32_t phase = r.phase; // a dotted line draws every third point, the first one never
    for (;;) {
        bool drawn = true;
        if (kDotted) {
            phase = phase == 2 ? 0 : phase + 1;
            drawn = phase == 0;
        }
        if (drawn) write_bit(byte, mask, kInk);
        if (--points == 0) return;
        if (kMajorColumn) {
            step_column<kForward>(byte, mask);
        } else {
            byte += row_step;
        }
        err -= minor2;
        if (err < 0) {
            err += major2;
            if (kMajorColumn) {
                byte += row_step;
            } else {
                step_column<kForward>(byte, mask);
            }
        }
    }
}

template <bool kMajorColumn, bool kForward>
void thin_run_for(const ThinRun &r, bool ink, bool dotted) {
    if (ink) {
        dotted ? thin_run<kMajorColumn, kForward, true, true>(r)
               : thin_run<kMajorColumn, kForward, true, false>(r);
    } else {
        dotted ? thin_run<kMajorColumn, kForward, false, true>(r)
               : thin_run<kMajorColumn, kForward, false, false>(r);
    }
}

int64_t ceil_div(int64_t n, int64_t d) { return (n + d - 1) / d; } // n >= 0, d > 0

void draw_thin_walk(const Mapping &m, const LineWalk &w, bool ink, bool dotted) {
    int32_t x_lo, y_lo;
    uint32_t x_count, y_count;
    thin_axis(m.view_w, m.turned ? m.y0 : m.x0, m.turned ? m.ys : m.xs, m.turned ? m.mem_h : m.mem_w, &x_lo,
              &x_count);
    thin_axis(m.view_h, m.turned ? m.x0 : m.y0, m.turned ? m.xs : m.ys, m.turned ? m.mem_w : m.mem_h, &y_lo,
              &y_count);
    if (x_count == 0 || y_count == 0) return;
    // Each axis counts the walk's place in its range in the walk's
    // direction, so that a step adds 1; a place before the range is negative.
    const int32_t in_x = w.sx > 0 ? w.x - x_lo : x_lo + static_cast<int32_t>(x_count) - 1 - w.x;
    const int32_t in_y = w.sy > 0 ? w.y - y_lo : y_lo + static_cast<int32_t>(y_count) - 1 - w.y;
    const bool x_major = w.dx >= w.dy;
    const int64_t d = x_major ? w.dx : w.dy;
    const int64_t e = x_major ? w.dy : w.dx;
    const int64_t in_major = x_major ? in_x : in_y;
    const int64_t in_minor = x_major ? in_y : in_x;
    const int64_t major_count = x_major ? x_count : y_count;
    const int64_t minor_count = x_major ? y_count : x_count;
    // Points i = 0 .. d; along the longer axis place in_major + i ...
    int64_t i0 = max64(0, -in_major);
    int64_t i1 = min64(d, major_count - 1 - in_major);
    // ... along the shorter one in_minor + floor((2 i e + d) / (2 d)), which
    // must lie in a .. b.
    const int64_t a = -in_minor;
    const int64_t b = minor_count - 1 - in_minor;
    if (b < 0) return;
    if (a > 0) {
        if (e == 0) return;
        i0 = max64(i0, ceil_div((2 * a - 1) * d, 2 * e));
    }
    if (e > 0) {
        i1 = min64(i1, ((2 * b + 1) * d - 1) / (2 * e));
    }
    if (i0 > i1) return;
    const int64_t moved = d == 0 ? 0 : (2 * i0 * e + d) / (2 * d);
    // The walk's point i0 and its pixel's buffer position.
    const int32_t px = w.x + w.sx * static_cast<int32_t>(x_major ? i0 : moved) - 1;
    const int32_t py = w.y + w.sy * static_cast<int32_t>(x_major ? moved : i0) - 1;
    const int32_t column = m.x0 + m.xs * (m.turned ? py : px);
    const int32_t row = m.y0 + m.ys * (m.turned ? px : py);
    const int32_t column_step = m.xs * (m.turned ? w.sy : w.sx);
    ThinRun r;
    r.byte = m.buffer + (column >> 3) + static_cast<size_t>(row) * m.row_bytes;
    r.mask = static_cast<uint8_t>(0x80u >> (column & 7));
    r.points = static_cast<uint32_t>(i1 - i0 + 1);
    // The walk's error term at point i0: its start value d - e (the y-major
    // walk is the x-major one mirrored), less e a step, plus d a move along
    // the shorter axis.
    r.err = static_cast<int32_t>(2 * (d - e - i0 * e + moved * d) - d + 2 * e - 1);
    r.major2 = static_cast<int32_t>(2 * d);
    r.minor2 = static_cast<int32_t>(2 * e);
    r.row_step =
        static_cast<ptrdiff_t>(m.ys * (m.turned ? w.sx : w.sy)) * static_cast<ptrdiff_t>(m.row_bytes);
    r.phase = static_cast<uint32_t>(i0 % 3);
    const bool major_column = x_major != m.turned;
    if (major_column) {
        column_step > 0 ? thin_run_for<true, true>(r, ink, dotted)
                        : thin_run_for<true, false>(r, ink, dotted);
    } else {
        column_step > 0 ? thin_run_for<false, true>(r, ink, dotted)
                        : thin_run_for<false, false>(r, ink, dotted);
    }
}

void draw_thin_line(const Mapping &m, uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                    bool ink, bool dotted) {
    if (!dotted && (x_start == x_end || y_start == y_end)) {
        // A solid row or column: the walk visits every point between the
        // ends once, so its pixels are one run, clipped like each of them.
        const int32_t x_lo = max32(min32(x_start, x_end), 1);
        const int32_t x_hi = min32(x_start > x_end ? x_start : x_end, m.view_w);
        const int32_t y_lo = max32(min32(y_start, y_end), 1);
        const int32_t y_hi = min32(y_start > y_end ? y_start : y_end, m.view_h);
        if (x_lo <= x_hi && y_lo <= y_hi) fill_view_rect(m, x_lo - 1, x_hi - 1, y_lo - 1, y_hi - 1, ink);
        return;
    }
    draw_thin_walk(m, walk_begin(x_start, y_start, x_end, y_end), ink, dotted);
}

// ---------------------------------------------------------------- circle walk

// The eight symmetric point families of a circle step: (xc + x, yc + s),
// (xc + s, yc + x), (xc - x, yc + s), (xc - s, yc + x), (xc - x, yc - s),
// (xc - s, yc - x), (xc + x, yc - s), (xc + s, yc - x), where s is y for an
// outline and runs from x to y for a disc. For each family: whether s moves
// along the view's x, and the signs of the fixed (x) and the moving (s) term.
const bool kRunsAlongX[8] = {false, true, false, true, false, true, false, true};
const int32_t kFixedSign[8] = {1, 1, -1, 1, -1, -1, 1, -1};
const int32_t kRunSign[8] = {1, 1, 1, -1, -1, -1, -1, 1};

// The coordinates centre + sign * (lo .. hi) (mod 65 536) that pass the
// entry test (at most limit), as at most three runs in 0 .. 65 535.
int entry_runs(int32_t centre, int32_t sign, int32_t lo, int32_t hi, int32_t limit, Run runs[3]) {
    int32_t a = centre + sign * lo;
    int32_t b = centre + sign * hi;
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    int n = 0;
    for (int32_t base = -kPeriod; base <= kPeriod; base += kPeriod) {
        const int32_t from = max32(a, base);
        const int32_t to = min32(b, base + min32(limit, kPeriod - 1));
        if (from <= to) runs[n++] = Run{from - base, to - base};
    }
    return n;
}

// One family of one circle step: the points it draws, as the rectangles
// their squares cover.
void circle_family(Cover &c, int f, int32_t xc, int32_t yc, int32_t x, int32_t s_lo, int32_t s_hi,
                   int32_t width) {
    const bool along_x = kRunsAlongX[f];
    const int32_t fixed_centre = along_x ? yc : xc;
    const int32_t run_centre = along_x ? xc : yc;
    const int32_t fixed_limit = along_x ? c.m->view_h : c.m->view_w;
    const int32_t run_limit = along_x ? c.m->view_w : c.m->view_h;
    const int32_t fixed = (fixed_centre + kFixedSign[f] * x) & (kPeriod - 1);
    if (fixed > fixed_limit) return;
    const int32_t fa = fixed - width;
    const int32_t fb = fixed + width - 2;
    if (along_x && !cover_wants(c, fa, fb)) return;
    Run runs[3];
    const int n = entry_runs(run_centre, kRunSign[f], s_lo, s_hi, run_limit, runs);
    for (int i = 0; i < n; i++) {
        const int32_t ra = runs[i].lo - width;
        const int32_t rb = runs[i].hi + width - 2;
        if (along_x) {
            cover_add(c, ra, rb, fa, fb);
        } else if (cover_wants(c, ra, rb)) {
            cover_add(c, fa, fb, ra, rb);
        }
    }
}

// ---------------------------------------------------------------- points and glyphs

// A point larger than one pixel: 2 * size - 1 pixels square from
// (x - size, y - size) when spread, else size pixels square from
// (x - 1, y - 1). Counted in 64 bits, so that a huge size cannot wrap to a
// small one. Kept out of line: the one-pixel point stays a short call.
__attribute__((noinline)) void draw_square(uint16_t x, uint16_t y, uint32_t size, bool spread, bool ink) {
    const Mapping m = derive_mapping();
    if (!m.ok) return;
    const int64_t side = spread ? 2 * static_cast<int64_t>(size) - 1 : size;
    const int64_t back = spread ? size : 1;
    const int64_t xa = x - back, ya = y - back;
    if (xa >= 0 && ya >= 0 && xa < m.view_w && ya < m.view_h && xa + side <= kPeriod &&
        ya + side <= kPeriod) {
        // The common case: the square starts in the view, so none of it wraps back.
        const int64_t xb = xa + side - 1, yb = ya + side - 1;
        fill_view_rect(m, static_cast<int32_t>(xa), static_cast<int32_t>(xb < m.view_w ? xb : m.view_w - 1),
                       static_cast<int32_t>(ya), static_cast<int32_t>(yb < m.view_h ? yb : m.view_h - 1),
                       ink);
        return;
    }
    fill_wrapped_rect(m, xa, xa + side - 1, ya, ya + side - 1, ink);
}

// One view pixel, the mapping taken from the record in the fewest steps:
// rotation and mirror come down to whether the view is turned and which
// buffer axes run backwards (rotation 90 reverses the columns, 180 both,
// 270 the rows; a mirror mode reverses them once more). x and y count in
// 32 bits: a coordinate that 16 bits would wrap to 65 535 is 2^32 - 1
// here, and both fail the view test.
template <bool kInk>
inline void draw_one_pixel(uint32_t x, uint32_t y) {
    if (x >= Image.ViewWidth || y >= Image.ViewHeight) return;
    const uint32_t rotation = Image.Rotation;
    uint32_t u = x;        // buffer column before the reversals
    uint32_t v = y;        // buffer row before the reversals
    uint32_t reversed = 0; // bit 0: columns, bit 1: rows
    if (rotation != 0) {
        if (rotation == 180) {
            reversed = 3;
        } else if (rotation == 90 || rotation == 270) {
            reversed = rotation == 90 ? 1 : 2;
            u = y;
            v = x;
        } else {
            return;
        }
    }
    const uint32_t mirror = Image.MirrorMode;
    if (mirror > 3) return;
    reversed ^= mirror;
    const uint32_t w = Image.MemWidth;
    const uint32_t h = Image.MemHeight;
    if (u >= w || v >= h) return;
    if (reversed & 1) u = w - 1 - u;
    if (reversed & 2) v = h - 1 - v;
    write_bit(Image.Buffer + (u >> 3) + static_cast<size_t>(v) * Image.RowBytes,
              static_cast<uint8_t>(0x80u >> (u & 7)), kInk);
}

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
void draw_glyph_lines(const Mapping &m, uint32_t x, uint32_t y, const uint8_t *glyph, uint32_t width,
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

// ---------------------------------------------------------------- canvas

void Image_Init(uint8_t *buffer, uint16_t width, uint16_t height, uint16_t rotation, uint16_t value) {
    // No buffer, no canvas: the record stays as it was.
    if (buffer == NULL) return;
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
    if (mirror & 1) mx = w - 1 - mx; // buffer columns reversed
    if (mirror & 2) my = h - 1 - my; // buffer rows reversed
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

void Gui_ClearWindows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value) {
    const Mapping m = derive_mapping();
    if (!m.ok) return;
    // Pixels at or beyond the view size are dropped.
    const int32_t xe = min32(x_end, m.view_w);
    const int32_t ye = min32(y_end, m.view_h);
    if (x_start >= xe || y_start >= ye) return;
    fill_view_rect(m, x_start, xe - 1, y_start, ye - 1, value == kInk);
}

void Gui_DrawBitMap(const uint8_t *source) {
    const size_t bytes = static_cast<size_t>(Image.RowBytes) * Image.RowCount;
    if (bytes == 0) return;
    memcpy(Image.Buffer, source, bytes);
}

// ---------------------------------------------------------------- shapes

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style) {
    if (size == 1) {
        // Either style: the single pixel (x - 1, y - 1). A point that passes
        // the pixel's view test passes the entry test too.
        if (value == kInk) {
            draw_one_pixel<true>(x - 1u, y - 1u);
        } else {
            draw_one_pixel<false>(x - 1u, y - 1u);
        }
        return;
    }
    if (beyond_view(x, y)) return;
    if (size == 0) return;
    draw_square(x, y, size, style == kSpreadStyle, value == kInk);
}

void Gui_Draw_Line(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value,
                   uint32_t width, int32_t style) {
    // Other styles and a width of 0 draw no point; the walk has no other effect.
    if ((style != kSolidLine && style != kDottedLine) || width == 0) return;
    const Mapping m = derive_mapping();
    if (!m.ok) return;
    const bool ink = value == kInk;
    const bool dotted = style == kDottedLine;
    const int32_t vw = m.view_w;
    const int32_t vh = m.view_h;
    if (width == 1) {
        draw_thin_line(m, x_start, y_start, x_end, y_end, ink, dotted);
        return;
    }
    const int32_t wd = static_cast<int32_t>(width < kWidestPoint ? width : kWidestPoint);
    // Rows of the squares of the points that pass the entry test.
    const int32_t top = y_start < y_end ? y_start : y_end;
    const int32_t bottom = min32(y_start > y_end ? y_start : y_end, vh);
    if (top > vh) return;
    Cover c;
    cover_begin(c, m, ink, width <= kDirectWidth, top - wd, bottom + wd - 2);
    while (cover_next(c)) {
        LineWalk w = walk_begin(x_start, y_start, x_end, y_end);
        uint32_t count = 0;
        do {
            count++;
            if ((!dotted || count % 3 == 0) && w.x <= vw && w.y <= vh) {
                const int32_t ya = w.y - wd;
                const int32_t yb = w.y + wd - 2;
                if (cover_wants(c, ya, yb)) cover_add(c, w.x - wd, w.x + wd - 2, ya, yb);
            }
        } while (walk_next(w));
    }
}

void Gui_Draw_Rectangle(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value,
                        int32_t fill, uint32_t width) {
    if (beyond_view(x_start, y_start) || beyond_view(x_end, y_end)) return;
    if (fill == kFilled) {
        // One solid line a row, rows y_start .. y_end - 1: the fill stops on
        // the row before y_end, one row short of the outline. Every point
        // of those lines is in the view, so together their squares are one
        // rectangle.
        if (y_end <= y_start || width == 0) return;
        const Mapping m = derive_mapping();
        if (!m.ok) return;
        const int32_t wd = static_cast<int32_t>(width < kWidestPoint ? width : kWidestPoint);
        const int32_t left = x_start < x_end ? x_start : x_end;
        const int32_t right = x_start > x_end ? x_start : x_end;
        fill_wrapped_rect(m, left - wd, right + wd - 2, y_start - wd, y_end - 1 + wd - 2, value == kInk);
    } else {
        Gui_Draw_Line(x_start, y_start, x_end, y_start, value, width, kSolidLine);
        Gui_Draw_Line(x_start, y_start, x_start, y_end, value, width, kSolidLine);
        Gui_Draw_Line(x_end, y_start, x_end, y_end, value, width, kSolidLine);
        Gui_Draw_Line(x_start, y_end, x_end, y_end, value, width, kSolidLine);
    }
}

void Gui_Draw_Circle(uint16_t x_center, uint16_t y_center, uint16_t radius, uint16_t value, int32_t fill,
                     uint32_t width) {
    if (beyond_view(x_center, y_center)) {
        puts("ERR:circle center point out of screen area!\r");
        return;
    }
    // Other fills and a width of 0 draw no point; the walk has no other effect.
    if ((fill != kOutline && fill != kFilled) || width == 0) return;
    const Mapping m = derive_mapping();
    if (!m.ok) return;
    const int32_t wd = static_cast<int32_t>(width < kWidestPoint ? width : kWidestPoint);
    // Each family is merged on its own: its points walk one arc, so its
    // squares meet every row in one run. Small points are written at once,
    // all eight families in one walk.
    const bool direct = width <= kDirectWidth;
    for (int family = 0; family < (direct ? 1 : 8); family++) {
        Cover c;
        cover_begin(c, m, value == kInk, direct, -wd, m.view_h + wd - 2);
        while (cover_next(c)) {
            uint16_t x = 0;
            uint16_t y = radius;
            int32_t d = 1 - static_cast<int32_t>(radius);
            // The step with x equal to y is never drawn.
            while (x < y) {
                const int32_t s_lo = fill == kFilled ? x : y;
                if (direct) {
                    for (int f = 0; f < 8; f++) circle_family(c, f, x_center, y_center, x, s_lo, y, wd);
                } else {
                    circle_family(c, family, x_center, y_center, x, s_lo, y, wd);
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
    }
}

// ---------------------------------------------------------------- text

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const FontDef *font, uint16_t background,
                   uint16_t foreground) {
    if (font == NULL) return;
    if (beyond_view(x, y)) return;
    // Only codes 32..126 have a glyph; nothing is drawn for the others.
    if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return;
    const Mapping m = derive_mapping();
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
                put(m, add16(x, k), py, fg_ink);
            } else if (opaque) {
                put(m, add16(x, k), py, bg_ink);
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
