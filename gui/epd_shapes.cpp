// Shapes: points, lines and rectangles (circles: epd_circle.cpp).
//
// A shape draws one value, so its result is the set of view pixels its
// points cover, whatever the order: shapes are drawn as that set, row spans
// of it written a byte at a time where the buffer rows run along the view
// rows. A point of a wide line is a square far larger than its step, so a
// wide line is drawn a row at a time, each row the one span that its
// squares cover there: the work of a call is bounded by the rows and the
// pixels of the view, never by the length of the walk or the sum of its
// squares. Coordinates are 16-bit and wrap: a square that runs off the top
// or the left comes back at the far edge, as its 16-bit pixels would.
#include <stddef.h>
#include <stdint.h>

#include "epd_gui.h"
#include "epd_raster.h"

using gui_raster::beyond_view;
using gui_raster::fill_view_rect;
using gui_raster::fill_wrapped_rect;
using gui_raster::kDirectWidth;
using gui_raster::kInk;
using gui_raster::kPeriod;
using gui_raster::max32;
using gui_raster::max64;
using gui_raster::min32;
using gui_raster::min64;
using gui_raster::point_width;
using gui_raster::Raster;
using gui_raster::Run;
using gui_raster::write_bit;

namespace {

const int kSpreadStyle = 1;
const int kSolidLine = 0;
const int kDottedLine = 1;
const int kFilled = 1;

// ---------------------------------------------------------------- line walk

// The walk from the start point to the end point, one step at a time.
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

// The same walk in closed form. A walk of distances dx, dy takes exactly
// d = max(dx, dy) steps and moves along the longer axis on every one of
// them; along the shorter one (e = min(dx, dy)) it has moved
// floor((2 i e + d) / (2 d)) places by its point i, since its error term
// stays in the window (d / 2 - e, d / 2 - e + d]. Along either axis the
// walk's place only grows, so the points whose coordinate on one axis lies
// in a range are one stretch of the walk.
struct LineForm {
    int32_t x0, y0, sx, sy; // the start point and the steps
    int64_t d, e;           // distances along the longer and the shorter axis
    bool x_major;           // the longer axis is x (also when dx equals dy)
};

LineForm line_form(const LineWalk &w) {
    LineForm f;
    f.x0 = w.x;
    f.y0 = w.y;
    f.sx = w.sx;
    f.sy = w.sy;
    f.x_major = w.dx >= w.dy;
    f.d = f.x_major ? w.dx : w.dy;
    f.e = f.x_major ? w.dy : w.dx;
    return f;
}

// Places moved along the shorter axis by point i.
inline int64_t minor_places(const LineForm &f, int64_t i) {
    return f.d == 0 ? 0 : (2 * i * f.e + f.d) / (2 * f.d);
}

inline int32_t form_x(const LineForm &f, int64_t i) {
    return f.x0 + f.sx * static_cast<int32_t>(f.x_major ? i : minor_places(f, i));
}
inline int32_t form_y(const LineForm &f, int64_t i) {
    return f.y0 + f.sy * static_cast<int32_t>(f.x_major ? minor_places(f, i) : i);
}

// The walk's error term at point i, as the x-major walk keeps it: its start
// value d - e, less e a step, plus d a move along the shorter axis (the
// y-major walk keeps the same value negated).
inline int64_t form_error(const LineForm &f, int64_t i) {
    return f.d - f.e - i * f.e + minor_places(f, i) * f.d;
}

// The walk as it stands on point i.
LineWalk walk_at(const LineWalk &start, const LineForm &f, int64_t i) {
    LineWalk w = start;
    w.x = static_cast<uint16_t>(form_x(f, i));
    w.y = static_cast<uint16_t>(form_y(f, i));
    const int64_t err = form_error(f, i);
    w.err = static_cast<int32_t>(f.x_major ? err : -err);
    return w;
}

int64_t ceil_div(int64_t n, int64_t d) { return (n + d - 1) / d; } // n >= 0, d > 0

// Narrows the stretch i0 .. i1 of points to those whose x (or y) lies in
// lo .. hi; i0 > i1 when none is left.
void narrow(const LineForm &f, bool x_axis, int64_t lo, int64_t hi, int64_t *i0, int64_t *i1) {
    const int64_t start = x_axis ? f.x0 : f.y0;
    const int64_t step = x_axis ? f.sx : f.sy;
    // Places a .. b from the start in the walk's direction.
    const int64_t a = step > 0 ? lo - start : start - hi;
    const int64_t b = step > 0 ? hi - start : start - lo;
    if (x_axis == f.x_major) {
        *i0 = max64(*i0, a);
        *i1 = min64(*i1, b);
        return;
    }
    if (b < 0 || (a > 0 && f.e == 0)) {
        *i0 = 1;
        *i1 = 0;
        return;
    }
    if (a > 0) *i0 = max64(*i0, ceil_div((2 * a - 1) * f.d, 2 * f.e));
    if (f.e > 0) *i1 = min64(*i1, ((2 * b + 1) * f.d - 1) / (2 * f.e));
}

// A dotted line draws the points i with i % 3 == 2 (every third point,
// the first one never): the stretch narrowed to its first and last such.
void dotted_ends(int64_t *i0, int64_t *i1) {
    *i0 += (5 - *i0 % 3) % 3;
    *i1 -= (*i1 % 3 + 1) % 3;
}

// ---------------------------------------------------------------- thin lines

// A line of width 1: each point (x, y) of the walk is pixel (x - 1, y - 1),
// drawn when x and y lie in the ranges that pass both bounds. Those points
// are one stretch i0 .. i1 of the walk, found up front from its closed
// form; the stretch is then walked on the buffer position, a byte address
// and a bit mask, with no test left but the walk's own.

// The walk coordinates t of one axis whose pixel t - 1 passes the view
// test (1 <= t <= view) and lands in the buffer (0 <= c0 + cs * (t - 1) <
// limit), as lo .. hi.
void thin_axis(int32_t view, int32_t c0, int32_t cs, int32_t limit, int32_t *lo, int32_t *hi) {
    int32_t u_lo = 0, u_hi = view - 1;
    if (cs > 0) {
        u_lo = max32(u_lo, -c0);
        u_hi = min32(u_hi, limit - 1 - c0);
    } else {
        u_lo = max32(u_lo, c0 - limit + 1);
        u_hi = min32(u_hi, c0);
    }
    *lo = u_lo + 1;
    *hi = u_hi + 1;
}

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

void draw_thin_walk(const Raster &m, const LineWalk &w, bool ink, bool dotted) {
    int32_t x_lo, x_hi, y_lo, y_hi;
    thin_axis(m.view_w, m.turned ? m.y0 : m.x0, m.turned ? m.ys : m.xs, m.turned ? m.mem_h : m.mem_w, &x_lo,
              &x_hi);
    thin_axis(m.view_h, m.turned ? m.x0 : m.y0, m.turned ? m.xs : m.ys, m.turned ? m.mem_w : m.mem_h, &y_lo,
              &y_hi);
    const LineForm f = line_form(w);
    int64_t i0 = 0, i1 = f.d;
    narrow(f, true, x_lo, x_hi, &i0, &i1);
    narrow(f, false, y_lo, y_hi, &i0, &i1);
    if (i0 > i1) return;
    // The walk's point i0 and its pixel's buffer position.
    const int32_t px = form_x(f, i0) - 1;
    const int32_t py = form_y(f, i0) - 1;
    const int32_t column = gui_raster::buffer_column(m, px, py);
    const int32_t row = gui_raster::buffer_row(m, px, py);
    const int32_t column_step = m.xs * (m.turned ? w.sy : w.sx);
    const int64_t d = f.d, e = f.e;
    ThinRun r;
    r.byte = m.buffer + (column >> 3) + static_cast<size_t>(row) * m.row_bytes;
    r.mask = static_cast<uint8_t>(0x80u >> (column & 7));
    r.points = static_cast<uint32_t>(i1 - i0 + 1);
    r.err = static_cast<int32_t>(2 * form_error(f, i0) - d + 2 * e - 1);
    r.major2 = static_cast<int32_t>(2 * d);
    r.minor2 = static_cast<int32_t>(2 * e);
    r.row_step =
        static_cast<ptrdiff_t>(m.ys * (m.turned ? w.sx : w.sy)) * static_cast<ptrdiff_t>(m.row_bytes);
    r.phase = static_cast<uint32_t>(i0 % 3);
    const bool major_column = f.x_major != m.turned;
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

// ---------------------------------------------------------------- wide lines

// A line of wider points: each point (x, y) of the walk that passes the
// entry test (x and y at most the view's size) covers the square
// x - width .. x + width - 2 by y - width .. y + width - 2. Those points are
// one stretch of the walk. Narrow points are written square by square;
// wider ones a row at a time: the points whose squares meet a row are a
// stretch too, and since neighbouring drawn points are at most three places
// apart and their squares at least three wide, their squares cover one span
// of the row, from the square of the stretch's first point to that of its
// last.
void draw_wide_line(const Raster &m, const LineWalk &w, int32_t width, bool ink, bool dotted) {
    const LineForm f = line_form(w);
    int64_t i0 = 0, i1 = f.d;
    narrow(f, true, 0, m.view_w, &i0, &i1);
    narrow(f, false, 0, m.view_h, &i0, &i1);
    if (dotted) dotted_ends(&i0, &i1);
    if (i0 > i1) return;
    if (width <= static_cast<int32_t>(kDirectWidth)) {
        LineWalk p = walk_at(w, f, i0);
        for (int64_t i = i0;; i++) {
            if (!dotted || i % 3 == 2) {
                fill_wrapped_rect(m, p.x - width, p.x + width - 2, p.y - width, p.y + width - 2, ink);
            }
            if (i == i1) return;
            walk_next(p);
        }
    }
    const int32_t y_first = form_y(f, i0), y_last = form_y(f, i1);
    Run windows[3];
    const int n = gui_raster::view_windows(min32(y_first, y_last) - width, max32(y_first, y_last) + width - 2,
                                           m.view_h, windows);
    gui_raster::RowSpans spans;
    gui_raster::spans_begin(spans, m, ink);
    for (int k = 0; k < n; k++) {
        for (int32_t row = windows[k].lo; row <= windows[k].hi; row++) {
            // The points whose squares reach this row.
            int64_t j0 = i0, j1 = i1;
            narrow(f, false, row - width + 2, row + width, &j0, &j1);
            if (dotted) dotted_ends(&j0, &j1);
            if (j0 > j1) continue;
            const int32_t xa = form_x(f, j0), xb = form_x(f, j1);
            gui_raster::spans_add(spans, 0, row, min32(xa, xb) - width, max32(xa, xb) + width - 2);
        }
    }
    gui_raster::spans_end(spans);
}

// ---------------------------------------------------------------- points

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
    if (width == 1) {
        draw_thin_line(m, x_start, y_start, x_end, y_end, ink, dotted);
    } else {
        draw_wide_line(m, walk_begin(x_start, y_start, x_end, y_end), point_width(width), ink, dotted);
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
        const int32_t wd = point_width(width);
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
