// Shapes: points, lines, rectangles and circles.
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
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "epd_gui.h"
#include "epd_raster.h"

using gui_raster::beyond_view;
using gui_raster::fill_view_rect;
using gui_raster::fill_wrapped_rect;
using gui_raster::kInk;
using gui_raster::kPeriod;
using gui_raster::max32;
using gui_raster::max64;
using gui_raster::min32;
using gui_raster::min64;
using gui_raster::Raster;
using gui_raster::Run;
using gui_raster::view_runs;
using gui_raster::write_bit;

namespace {

const int kSpreadStyle = 1;
const int kSolidLine = 0;
const int kDottedLine = 1;
const int kFilled = 1;
const int kOutline = 0;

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
    const Raster *m;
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

void cover_begin(Cover &c, const Raster &m, bool ink, bool direct, int32_t row_lo, int32_t row_hi) {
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

void draw_thin_walk(const Raster &m, const LineWalk &w, bool ink, bool dotted) {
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

void draw_thin_line(const Raster &m, uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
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
    const Raster m = gui_raster::raster();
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

} // namespace

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style) {
    if (size == 1) {
        // Either style: the single pixel (x - 1, y - 1). A point that passes
        // the pixel's view test passes the entry test too.
        if (value == kInk) {
            gui_raster::pixel<true>(x - 1u, y - 1u);
        } else {
            gui_raster::pixel<false>(x - 1u, y - 1u);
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
    const Raster m = gui_raster::raster();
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
        const Raster m = gui_raster::raster();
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
    const Raster m = gui_raster::raster();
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
