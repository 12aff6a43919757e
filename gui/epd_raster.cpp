// Runs and rectangles of view pixels into the frame buffer: each buffer row
// a rectangle crosses is one run of bits, written a byte at a time where the
// rows of the buffer run along the view's, a bit a row where they run across.
#include "epd_raster.h"

#include <string.h>

namespace gui_raster {

namespace {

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
void write_column(const Raster &m, int32_t mx, int32_t first, int32_t last, bool ink) {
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

} // namespace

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

void fill_view_rect(const Raster &m, int32_t xa, int32_t xb, int32_t ya, int32_t yb, bool ink) {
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

void fill_wrapped_rect(const Raster &m, int64_t xa, int64_t xb, int64_t ya, int64_t yb, bool ink) {
    if (xa >= 0 && ya >= 0 && xb < kPeriod && yb < kPeriod) {
        // Nothing wraps: the part in the view, straight away.
        const int64_t xe = min64(xb, m.view_w - 1);
        const int64_t ye = min64(yb, m.view_h - 1);
        if (xa <= xe && ya <= ye) {
            fill_view_rect(m, static_cast<int32_t>(xa), static_cast<int32_t>(xe), static_cast<int32_t>(ya),
                           static_cast<int32_t>(ye), ink);
        }
        return;
    }
    Run xr[3];
    Run yr[3];
    const int nx = view_runs(xa, xb, m.view_w, xr);
    const int ny = view_runs(ya, yb, m.view_h, yr);
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) fill_view_rect(m, xr[i].lo, xr[i].hi, yr[j].lo, yr[j].hi, ink);
    }
}

int view_windows(int64_t lo, int64_t hi, int32_t size, Run windows[3]) {
    int n = 0;
    for (int64_t base = -kPeriod; base <= kPeriod; base += kPeriod) {
        const int64_t a = max64(lo, base);
        const int64_t b = min64(hi, base + size - 1);
        if (a <= b) windows[n++] = Run{static_cast<int32_t>(a), static_cast<int32_t>(b)};
    }
    return n;
}

void spans_begin(RowSpans &s, const Raster &m, bool ink) {
    s.m = &m;
    s.ink = ink;
    for (int i = 0; i < kSpanSlots; i++) s.live[i] = false;
}

namespace {

void spans_write(RowSpans &s, int i) {
    if (s.live[i]) fill_wrapped_rect(*s.m, s.xa[i], s.xb[i], s.first[i], s.last[i], s.ink);
    s.live[i] = false;
}

} // namespace

void spans_add(RowSpans &s, int slot, int32_t row, int64_t xa, int64_t xb) {
    if (s.live[slot] && row == s.last[slot] + 1 && xa == s.xa[slot] && xb == s.xb[slot]) {
        s.last[slot] = row;
        return;
    }
    spans_write(s, slot);
    s.live[slot] = true;
    s.xa[slot] = xa;
    s.xb[slot] = xb;
    s.first[slot] = row;
    s.last[slot] = row;
}

void spans_end(RowSpans &s) {
    for (int i = 0; i < kSpanSlots; i++) spans_write(s, i);
}

} // namespace gui_raster
