// Circles: the midpoint walk of one octant, its steps mirrored into eight
// point families, each point a square of the line width.
//
// The walk is taken in closed form, so that only the steps whose points
// can reach the view are visited: a family's fixed coordinate moves by one
// a step, so the steps that pass its entry test are at most two stretches
// no longer than the view, and a wide circle is drawn a row at a time from
// the ends of the stretches that reach each row. The work of a call is
// bounded by the rows and the pixels of the view, whatever the radius.
#include <stdint.h>
#include <stdio.h>

#include "epd_gui.h"
#include "epd_raster.h"

using gui_raster::beyond_view;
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

namespace {

const int kFilled = 1;
const int kOutline = 0;

// ---------------------------------------------------------------- the walk in closed form

// The walk starts at (0, r) with d = 1 - r; a step draws its points, then
// keeps y when d < 0 (d += 2x + 3) or lowers it (d += 2(x - y) + 5), and
// x moves on; it ends when x reaches y. Its d at a step is
// x^2 + 2x + 1 + y^2 - y - r^2, so y is kept exactly when y - 1 fails
// (x + 1)^2 + y (y - 1) >= r^2. Hence the y of step x is
//   Y(x) = the least y >= 0 with x^2 + y (y + 1) >= r^2,
// which falls by at most one a step while y exceeds x + 1, and the steps
// drawn are x = 0 .. n - 1, n the least x with 2 x^2 + x >= r^2 (Y(x) <= x).
struct CircleForm {
    int64_t r2;
    int32_t n; // steps drawn
};

uint64_t floor_sqrt(uint64_t v) {
    uint64_t root = 0;
    uint64_t bit = 1ull << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

CircleForm circle_form(uint16_t radius) {
    CircleForm c;
    c.r2 = static_cast<int64_t>(radius) * radius;
    int64_t x = static_cast<int64_t>(floor_sqrt(static_cast<uint64_t>(c.r2 / 2)));
    while (x > 0 && 2 * (x - 1) * (x - 1) + (x - 1) >= c.r2) x--;
    while (2 * x * x + x < c.r2) x++;
    c.n = static_cast<int32_t>(x);
    return c;
}

// Y(x).
int32_t circle_y(const CircleForm &c, int64_t x) {
    const int64_t t = c.r2 - x * x;
    if (t <= 0) return 0;
    const int64_t s = static_cast<int64_t>(floor_sqrt(static_cast<uint64_t>(t)));
    return static_cast<int32_t>(s * (s + 1) >= t ? s : s + 1);
}

// The first step x with Y(x) <= t (Y only falls); far beyond every step
// when t < 0.
int64_t first_step_at_most(const CircleForm &c, int64_t t) {
    if (t < 0) return INT32_MAX;
    const int64_t need = c.r2 - t * (t + 1);
    if (need <= 0) return 0;
    const int64_t s = static_cast<int64_t>(floor_sqrt(static_cast<uint64_t>(need)));
    return s * s >= need ? s : s + 1;
}

// ---------------------------------------------------------------- the eight families

// The eight symmetric point families of a circle step: (xc + x, yc + s),
// (xc + s, yc + x), (xc - x, yc + s), (xc - s, yc + x), (xc - x, yc - s),
// (xc - s, yc - x), (xc + x, yc - s), (xc + s, yc - x), where s is y for an
// outline and runs from x to y for a disc. For each family: whether s moves
// along the view's x, and the signs of the fixed (x) and the moving (s) term.
const bool kRunsAlongX[8] = {false, true, false, true, false, true, false, true};
const int32_t kFixedSign[8] = {1, 1, -1, 1, -1, -1, 1, -1};
const int32_t kRunSign[8] = {1, 1, 1, -1, -1, -1, -1, 1};

// A family in its own axes: a is the fixed coordinate's axis, b the run's.
struct Family {
    bool along_x;   // b is the view's x (a its y)
    int32_t sa, sb; // signs of the fixed and the moving term
    int32_t ca, cb; // the centre on each axis
    int32_t la, lb; // the entry limits: the view's size on each axis
};

Family family(const Raster &m, int f, int32_t xc, int32_t yc) {
    Family g;
    g.along_x = kRunsAlongX[f];
    g.sa = kFixedSign[f];
    g.sb = kRunSign[f];
    g.ca = g.along_x ? yc : xc;
    g.cb = g.along_x ? xc : yc;
    g.la = min32(g.along_x ? m.view_h : m.view_w, kPeriod - 1);
    g.lb = min32(g.along_x ? m.view_w : m.view_h, kPeriod - 1);
    return g;
}

// Steps x0 .. x1 whose fixed coordinate, fbase + sa * x, passes the entry
// test (0 .. la without wrapping in the stretch).
struct Stretch {
    int32_t x0, x1;
    int32_t fbase;
};

int stretches(const Family &g, int32_t n, Stretch out[2]) {
    int count = 0;
    for (int32_t turn = 0; turn <= 1; turn++) {
        // The fixed coordinate ca + sa * x, less one period when it has
        // passed 65 535 (sa > 0), plus one when it has passed 0 (sa < 0).
        const int32_t fbase = g.sa > 0 ? g.ca - turn * kPeriod : g.ca + turn * kPeriod;
        const int32_t lo = g.sa > 0 ? -fbase : fbase - g.la;
        const int32_t hi = g.sa > 0 ? g.la - fbase : fbase;
        const int32_t x0 = max32(lo, 0);
        const int32_t x1 = min32(hi, n - 1);
        if (x0 <= x1) out[count++] = Stretch{x0, x1, fbase};
    }
    return count;
}

inline int32_t fixed_at(const Family &g, const Stretch &p, int32_t x) { return p.fbase + g.sa * x; }

// The moving coordinates cb + sb * (lo .. hi) (mod 65 536) that pass the
// entry test (at most lb), as at most three runs in 0 .. 65 535, with the
// period each came from (base).
struct Piece {
    int32_t lo, hi;
    int32_t base;
};
int pieces(const Family &g, int64_t s_lo, int64_t s_hi, Piece out[3]) {
    int64_t a = g.cb + g.sb * s_lo;
    int64_t b = g.cb + g.sb * s_hi;
    if (a > b) {
        const int64_t t = a;
        a = b;
        b = t;
    }
    int count = 0;
    for (int32_t base = -kPeriod; base <= kPeriod; base += kPeriod) {
        const int64_t from = max64(a, base);
        const int64_t to = min64(b, base + g.lb);
        if (from <= to) {
            out[count++] = Piece{static_cast<int32_t>(from - base), static_cast<int32_t>(to - base), base};
        }
    }
    return count;
}

// The square a - w .. a + w - 2 by b - w .. b + w - 2 of the family's axes,
// as a rectangle of view columns by rows.
inline void family_rect(const Raster &m, const Family &g, int64_t a_lo, int64_t a_hi, int64_t b_lo,
                        int64_t b_hi, int32_t w, bool ink) {
    if (g.along_x) {
        fill_wrapped_rect(m, b_lo - w, b_hi + w - 2, a_lo - w, a_hi + w - 2, ink);
    } else {
        fill_wrapped_rect(m, a_lo - w, a_hi + w - 2, b_lo - w, b_hi + w - 2, ink);
    }
}

// ---------------------------------------------------------------- narrow points: step by step

void family_direct(const Raster &m, const Family &g, const CircleForm &c, bool filled, int32_t w, bool ink) {
    Stretch st[2];
    const int ns = stretches(g, c.n, st);
    for (int k = 0; k < ns; k++) {
        int64_t x = st[k].x0;
        int64_t y = circle_y(c, x);
        int64_t d = x * x + 2 * x + 1 + y * y - y - c.r2;
        for (;;) {
            const int32_t fixed = fixed_at(g, st[k], static_cast<int32_t>(x));
            Piece p[3];
            const int np = pieces(g, filled ? x : y, y, p);
            for (int i = 0; i < np; i++) family_rect(m, g, fixed, fixed, p[i].lo, p[i].hi, w, ink);
            if (x == st[k].x1) break;
            if (d < 0) {
                d += 2 * x + 3;
            } else {
                d += 2 * (x - y) + 5;
                y--;
            }
            x++;
        }
    }
}

// ---------------------------------------------------------------- wide points: row by row

// A family whose fixed coordinate is the view's y: row R is reached by the
// steps whose fixed coordinate lies in R - w + 2 .. R + w, a stretch xa ..
// xb. Over it the run coordinate takes every value between those of its
// ends (y falls by at most one a step), and a disc's runs shrink from step
// to step, so the squares of those steps cover, for each period, the span
// from the first run's ends (a disc) or from Y(xb) to Y(xa) (an outline).
void family_rows_fixed(const Raster &m, const Family &g, const CircleForm &c, bool filled, int32_t w,
                       bool ink) {
    Stretch st[2];
    const int ns = stretches(g, c.n, st);
    for (int k = 0; k < ns; k++) {
        const Stretch &p = st[k];
        const int32_t f0 = fixed_at(g, p, p.x0), f1 = fixed_at(g, p, p.x1);
        const int32_t fmin = min32(f0, f1), fmax = max32(f0, f1);
        Run windows[3];
        const int nw = gui_raster::view_windows(fmin - w, fmax + w - 2, m.view_h, windows);
        gui_raster::RowSpans spans;
        gui_raster::spans_begin(spans, m, ink);
        for (int iw = 0; iw < nw; iw++) {
            for (int32_t row = windows[iw].lo; row <= windows[iw].hi; row++) {
                const int32_t lo = max32(fmin, row - w + 2), hi = min32(fmax, row + w);
                if (lo > hi) continue;
                const int32_t xa = g.sa > 0 ? lo - p.fbase : p.fbase - hi;
                const int32_t xb = g.sa > 0 ? hi - p.fbase : p.fbase - lo;
                const int32_t ya = circle_y(c, xa);
                Piece pc[3];
                const int np = pieces(g, filled ? xa : circle_y(c, xb), ya, pc);
                for (int i = 0; i < np; i++)
                    gui_raster::spans_add(spans, i, row, pc[i].lo - w, pc[i].hi + w - 2);
            }
        }
        gui_raster::spans_end(spans);
    }
}

// A family whose run coordinate is the view's y: for each period, the
// steps whose run meets the rows R - w + 2 .. R + w of row R are found from
// Y's inverse (an outline: Y(x) in a range; a disc: runs x .. Y(x) that
// reach it, a first part of the stretch), and their fixed coordinates move
// by one a step, so their squares cover one span of the row.
void family_rows_moving(const Raster &m, const Family &g, const CircleForm &c, bool filled, int32_t w,
                        bool ink) {
    Stretch st[2];
    const int ns = stretches(g, c.n, st);
    for (int k = 0; k < ns; k++) {
        const Stretch &p = st[k];
        // Every run of the stretch lies within this one: the first step's
        // for a disc, Y(x1) .. Y(x0) for an outline.
        const int32_t y0 = circle_y(c, p.x0);
        Piece all[3];
        const int np = pieces(g, filled ? p.x0 : circle_y(c, p.x1), y0, all);
        gui_raster::RowSpans spans;
        gui_raster::spans_begin(spans, m, ink);
        for (int i = 0; i < np; i++) {
            Run windows[3];
            const int nw = gui_raster::view_windows(all[i].lo - w, all[i].hi + w - 2, m.view_h, windows);
            for (int iw = 0; iw < nw; iw++) {
                for (int32_t row = windows[iw].lo; row <= windows[iw].hi; row++) {
                    // Moving coordinates of this period that reach the row,
                    // and the values of s they stand for.
                    const int64_t u_lo = all[i].base + max32(all[i].lo, row - w + 2);
                    const int64_t u_hi = all[i].base + min32(all[i].hi, row + w);
                    if (u_lo > u_hi) continue;
                    const int64_t s1 = g.sb > 0 ? u_lo - g.cb : g.cb - u_hi;
                    const int64_t s2 = g.sb > 0 ? u_hi - g.cb : g.cb - u_lo;
                    // Steps with Y(x) >= s1, and Y(x) <= s2 (an outline) or
                    // x <= s2 (a disc).
                    int64_t xa = p.x0;
                    int64_t xb = min64(p.x1, first_step_at_most(c, s1 - 1) - 1);
                    if (filled) {
                        xb = min64(xb, s2);
                    } else {
                        xa = max64(xa, first_step_at_most(c, s2));
                    }
                    if (xa > xb) continue;
                    const int32_t fa = fixed_at(g, p, static_cast<int32_t>(xa));
                    const int32_t fb = fixed_at(g, p, static_cast<int32_t>(xb));
                    gui_raster::spans_add(spans, i, row, min32(fa, fb) - w, max32(fa, fb) + w - 2);
                }
            }
        }
        gui_raster::spans_end(spans);
    }
}

} // namespace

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
    const CircleForm c = circle_form(radius);
    if (c.n == 0) return;
    const int32_t w = point_width(width);
    const bool filled = fill == kFilled;
    const bool ink = value == kInk;
    for (int f = 0; f < 8; f++) {
        const Family g = family(m, f, x_center, y_center);
        if (width <= kDirectWidth) {
            family_direct(m, g, c, filled, w, ink);
        } else if (g.along_x) {
            family_rows_fixed(m, g, c, filled, w, ink);
        } else {
            family_rows_moving(m, g, c, filled, w, ink);
        }
    }
}
