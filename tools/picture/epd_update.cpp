// The update policy: which refresh takes the panel from the frame it shows
// to the next one, and the windows of a partial refresh.
#include "epd_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

struct epd_update {
    epd_update_settings settings{};
    uint8_t frame[EPD_UPDATE_FRAME_BYTES] = {};
    bool shown = false;
    bool asleep = false;
    bool requested = false;
    epd_update_counters counters{};
};

namespace {

constexpr int kRowBytes = EPD_UPDATE_WIDTH / 8;
constexpr int kRows = EPD_UPDATE_HEIGHT;
constexpr uint32_t kPanelPixels = EPD_UPDATE_WIDTH * EPD_UPDATE_HEIGHT;
constexpr uint32_t kFullPictureBytes = 2 * EPD_UPDATE_FRAME_BYTES; // both planes

// Each window is a refresh of its own (0.6 s, and a flicker of its own), so
// the changed bytes' bounding box is split only while a split pays clearly:
// each split must save a quarter of the bytes still to send and at least
// kSplitMinSaving of them, and the windows are kept only if together they
// send at most half of what the bounding box would. What they save is bytes
// and, as much, pixels that a partial refresh drives for nothing.
constexpr uint32_t kSplitMinSaving = 256;

// Changed bytes, in byte columns 0..99 and rows 0..479, inclusive.
struct Box {
    int c0 = 0, c1 = -1, y0 = 0, y1 = -1;
    bool empty() const { return c0 > c1 || y0 > y1; }
    uint32_t bytes() const { return empty() ? 0 : uint32_t(c1 - c0 + 1) * uint32_t(y1 - y0 + 1); }
};

// One byte a frame byte: 1 where the new frame differs from the one shown.
using Diff = std::vector<uint8_t>;

Box shrink(const Diff &diff, const Box &b) {
    Box r{b.c1 + 1, b.c0 - 1, b.y1 + 1, b.y0 - 1};
    for (int y = b.y0; y <= b.y1; y++) {
        const uint8_t *row = &diff[std::size_t(y) * kRowBytes];
        for (int c = b.c0; c <= b.c1; c++) {
            if (!row[c]) continue;
            r.c0 = std::min(r.c0, c);
            r.c1 = std::max(r.c1, c);
            r.y0 = std::min(r.y0, y);
            r.y1 = std::max(r.y1, y);
        }
    }
    return r.empty() ? Box{} : r;
}

struct Split {
    uint32_t cost = UINT32_MAX; // bytes of both parts
    Box a, b;
};

// Extends `acc` by the range [lo, hi] along one axis at position p of the other.
void grow(Box &acc, bool rows, int p, int lo, int hi) {
    if (lo > hi) return;
    if (rows) {
        if (acc.empty()) acc = Box{lo, hi, p, p};
        acc.c0 = std::min(acc.c0, lo);
        acc.c1 = std::max(acc.c1, hi);
        acc.y0 = std::min(acc.y0, p);
        acc.y1 = std::max(acc.y1, p);
    } else {
        if (acc.empty()) acc = Box{p, p, lo, hi};
        acc.c0 = std::min(acc.c0, p);
        acc.c1 = std::max(acc.c1, p);
        acc.y0 = std::min(acc.y0, lo);
        acc.y1 = std::max(acc.y1, hi);
    }
}

// The cheapest cut of b into two parts, between two rows or between two byte
// columns, each part shrunk to its changed bytes. Every cut is tried: from
// the changed range of each row (column) of b, the parts' boxes grow from
// either end.
Split best_split(const Diff &diff, const Box &b) {
    Split best;
    for (int axis = 0; axis < 2; axis++) {
        const bool rows = axis == 0; // cut between rows
        const int n = rows ? b.y1 - b.y0 + 1 : b.c1 - b.c0 + 1;
        if (n < 2) continue;
        std::vector<int> lo(std::size_t(n), 0), hi(std::size_t(n), -1);
        for (int i = 0; i < n; i++) {
            int l = INT32_MAX, h = -1;
            if (rows) {
                const uint8_t *row = &diff[std::size_t(b.y0 + i) * kRowBytes];
                for (int c = b.c0; c <= b.c1; c++)
                    if (row[c]) {
                        l = std::min(l, c);
                        h = c;
                    }
            } else {
                for (int y = b.y0; y <= b.y1; y++)
                    if (diff[std::size_t(y) * kRowBytes + b.c0 + i]) {
                        l = std::min(l, y);
                        h = y;
                    }
            }
            if (h >= 0) {
                lo[std::size_t(i)] = l;
                hi[std::size_t(i)] = h;
            }
        }
        const int first = rows ? b.y0 : b.c0;
        std::vector<Box> tail(std::size_t(n) + 1);
        for (int i = n - 1; i >= 0; i--) {
            tail[std::size_t(i)] = tail[std::size_t(i) + 1];
            grow(tail[std::size_t(i)], rows, first + i, lo[std::size_t(i)], hi[std::size_t(i)]);
        }
        Box head;
        for (int i = 0; i + 1 < n; i++) {
            grow(head, rows, first + i, lo[std::size_t(i)], hi[std::size_t(i)]);
            const Box &rest = tail[std::size_t(i) + 1];
            if (head.empty() || rest.empty()) continue;
            const uint32_t cost = head.bytes() + rest.bytes();
            if (cost < best.cost) best = {cost, head, rest};
        }
    }
    return best;
}

bool overlap(const Box &a, const Box &b) {
    return a.c0 <= b.c1 && b.c0 <= a.c1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The controller is told a window's last row as the value one below it,
// which a window of one row at row 0 cannot have: the panel operations send
// nothing at all for it, and the change would never reach the panel. Such a
// window takes row 1 too, with the frame's own pixels there; a window that
// it then overlaps (one starting at row 1) joins it, so that the windows
// stay disjoint.
void tellable(std::vector<Box> &boxes) {
    for (Box &b : boxes)
        if (b.y0 == 0 && b.y1 == 0) b.y1 = 1;
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size() && !joined; i++) {
            for (std::size_t j = i + 1; j < boxes.size() && !joined; j++) {
                const Box a = boxes[i], b = boxes[j];
                if (!overlap(a, b)) continue;
                boxes[i] = Box{std::min(a.c0, b.c0), std::max(a.c1, b.c1), std::min(a.y0, b.y0),
                               std::max(a.y1, b.y1)};
                boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                joined = true; // the grown window may now overlap another
            }
        }
    }
}

// The windows covering the changed bytes: their bounding box, split as the
// rule above allows, up to EPD_UPDATE_MAX_WINDOWS.
std::vector<Box> windows_of(const Diff &diff) {
    std::vector<Box> out;
    const Box all = shrink(diff, Box{0, kRowBytes - 1, 0, kRows - 1});
    if (all.empty()) return out;
    out.push_back(all);
    uint32_t total = all.bytes();
    while (out.size() < EPD_UPDATE_MAX_WINDOWS) {
        std::size_t which = 0;
        Split pick;
        uint32_t saving = 0;
        for (std::size_t i = 0; i < out.size(); i++) {
            const Split s = best_split(diff, out[i]);
            if (s.cost == UINT32_MAX) continue;
            const uint32_t save = out[i].bytes() - s.cost;
            if (save > saving) {
                which = i;
                pick = s;
                saving = save;
            }
        }
        if (saving < kSplitMinSaving || saving * 4 < total) break;
        out[which] = pick.a;
        out.push_back(pick.b);
        total -= saving;
    }
    if (total * 2 > all.bytes()) out = {all};
    tellable(out);
    // Top to bottom, then left to right: the order they are refreshed in.
    std::sort(out.begin(), out.end(),
              [](const Box &p, const Box &q) { return p.y0 != q.y0 ? p.y0 < q.y0 : p.c0 < q.c0; });
    return out;
}

uint32_t changed_pixels(const uint8_t *a, const uint8_t *b) {
    uint32_t n = 0;
    for (int i = 0; i < EPD_UPDATE_FRAME_BYTES; i++) n += uint32_t(__builtin_popcount(unsigned(a[i] ^ b[i])));
    return n;
}

bool good_time(double t) { return std::isfinite(t) && t >= 0.0; }

// Decision d a full refresh (a fast one where the settings say so) for `reason`.
int full_refresh(const epd_update *u, int reason, epd_update_decision *d) {
    d->refresh = u->settings.fast ? EPD_UPDATE_FAST : EPD_UPDATE_FULL;
    d->reason = reason;
    d->windows = 0;
    d->window_pixels = kPanelPixels;
    d->picture_bytes = kFullPictureBytes;
    return d->refresh;
}

// Decision d a partial refresh of `boxes` (whole bytes, each one the controller can be told).
int partial_refresh(const std::vector<Box> &boxes, epd_update_decision *d) {
    d->refresh = EPD_UPDATE_PARTIAL;
    d->reason = EPD_UPDATE_SMALL_CHANGE;
    d->windows = uint32_t(boxes.size());
    d->window_pixels = 0;
    d->picture_bytes = 0;
    for (std::size_t i = 0; i < boxes.size(); i++) {
        const Box &b = boxes[i];
        d->window[i] = {uint32_t(b.c0) * 8, uint32_t(b.y0), uint32_t(b.c1 - b.c0 + 1) * 8,
                        uint32_t(b.y1 - b.y0 + 1)};
        d->window_pixels += b.bytes() * 8;
        d->picture_bytes += b.bytes();
    }
    return d->refresh;
}

} // namespace

extern "C" {

void epd_update_default_settings(epd_update_settings *s) {
    if (!s) return;
    s->full_every = 10;
    s->clean_every_s = 3600.0;
    s->sleep_after_s = 3600.0;
    s->large_percent = 50;
    s->fast = 0;
}

int epd_update_check_settings(const epd_update_settings *s) {
    if (!s) return -1;
    if (s->large_percent < 1 || s->large_percent > 100) return -1;
    if (!good_time(s->clean_every_s) || !good_time(s->sleep_after_s)) return -1;
    return 0;
}

epd_update *epd_update_new(const epd_update_settings *settings) {
    epd_update_settings s;
    epd_update_default_settings(&s);
    if (settings) s = *settings;
    if (epd_update_check_settings(&s) != 0) return nullptr;
    epd_update *u = new (std::nothrow) epd_update;
    if (!u) return nullptr;
    u->settings = s;
    return u;
}

void epd_update_free(epd_update *u) { delete u; }

int epd_update_decide(const epd_update *u, const uint8_t *frame, double now_s, epd_update_decision *d) {
    *d = epd_update_decision{};
    auto full = [&](int reason) { return full_refresh(u, reason, d); };
    if (!u->shown) {
        d->changed_pixels = kPanelPixels;
        return full(EPD_UPDATE_FIRST);
    }
    d->changed_pixels = changed_pixels(u->frame, frame);
    if (d->changed_pixels == 0) {
        if (u->requested) return full(EPD_UPDATE_REQUESTED);
        d->refresh = EPD_UPDATE_NOTHING;
        d->reason = EPD_UPDATE_UNCHANGED;
        return d->refresh;
    }
    if (u->asleep) return full(EPD_UPDATE_ASLEEP);
    if (u->requested) return full(EPD_UPDATE_REQUESTED);
    const epd_update_settings &s = u->settings;
    if (s.clean_every_s > 0.0 && now_s - u->counters.last_full_s >= s.clean_every_s)
        return full(EPD_UPDATE_CLEAN_EVERY);

    Diff diff(EPD_UPDATE_FRAME_BYTES);
    for (int i = 0; i < EPD_UPDATE_FRAME_BYTES; i++) diff[std::size_t(i)] = u->frame[i] != frame[i];
    const std::vector<Box> boxes = windows_of(diff);
    uint32_t pixels = 0, bytes = 0;
    for (const Box &b : boxes) {
        pixels += b.bytes() * 8;
        bytes += b.bytes();
    }
    if (uint64_t(pixels) * 100 > uint64_t(s.large_percent) * kPanelPixels)
        return full(EPD_UPDATE_LARGE_CHANGE);
    if (s.full_every > 0 && u->counters.partials_since_full + 1 >= s.full_every)
        return full(EPD_UPDATE_FULL_EVERY);

    return partial_refresh(boxes, d);
}

int epd_update_decide_window(const epd_update *u, const uint8_t *frame, const epd_update_window *box,
                             epd_update_decision *d) {
    *d = epd_update_decision{};
    if (box->width == 0 || box->height == 0 || box->x >= EPD_UPDATE_WIDTH || box->y >= EPD_UPDATE_HEIGHT ||
        box->width > EPD_UPDATE_WIDTH - box->x || box->height > EPD_UPDATE_HEIGHT - box->y)
        return -1;
    if (!u->shown) {
        d->changed_pixels = kPanelPixels;
        return full_refresh(u, EPD_UPDATE_FIRST, d);
    }
    d->changed_pixels = changed_pixels(u->frame, frame);
    if (u->asleep) return full_refresh(u, EPD_UPDATE_ASLEEP, d);
    std::vector<Box> boxes = {
        Box{int(box->x / 8), int((box->x + box->width - 1) / 8), int(box->y), int(box->y + box->height - 1)}};
    tellable(boxes);
    return partial_refresh(boxes, d);
}

void epd_update_shown(epd_update *u, const uint8_t *frame, const epd_update_decision *d, double now_s) {
    epd_update_counters &c = u->counters;
    c.updates++;
    if (d->refresh == EPD_UPDATE_NOTHING) {
        c.unchanged++;
        return;
    }
    std::memcpy(u->frame, frame, EPD_UPDATE_FRAME_BYTES);
    u->shown = true;
    u->asleep = false;
    c.last_change_s = now_s;
    if (d->refresh == EPD_UPDATE_PARTIAL) {
        c.partial++;
        c.windows += d->windows;
        c.partials_since_full++;
    } else {
        c.full++;
        c.partials_since_full = 0;
        c.last_full_s = now_s;
        u->requested = false;
    }
}

void epd_update_request_full(epd_update *u) { u->requested = true; }

double epd_update_sleep_at(const epd_update *u) {
    if (!u->shown || u->asleep) return -1.0;
    return u->counters.last_change_s + u->settings.sleep_after_s;
}

int epd_update_sleep_due(const epd_update *u, double now_s) {
    const double at = epd_update_sleep_at(u);
    return at >= 0.0 && now_s >= at ? 1 : 0;
}

void epd_update_slept(epd_update *u) {
    if (u->asleep) return;
    u->asleep = true;
    u->counters.sleeps++;
}

const uint8_t *epd_update_frame(const epd_update *u) { return u->shown ? u->frame : nullptr; }

void epd_update_get_counters(const epd_update *u, epd_update_counters *c) {
    *c = u->counters;
    c->shown = u->shown;
    c->asleep = u->asleep;
}

void epd_update_get_settings(const epd_update *u, epd_update_settings *s) { *s = u->settings; }

size_t epd_update_window_bytes(const uint8_t *frame, const epd_update_window *w, uint8_t *out, size_t room) {
    if (w->x % 8 != 0 || w->width % 8 != 0 || w->width == 0 || w->height == 0 ||
        w->x + w->width > EPD_UPDATE_WIDTH || w->y + w->height > EPD_UPDATE_HEIGHT)
        return 0;
    const std::size_t row = w->width / 8, n = row * w->height;
    if (n > room) return 0;
    for (uint32_t y = 0; y < w->height; y++) {
        const uint8_t *src = frame + std::size_t(w->y + y) * kRowBytes + w->x / 8;
        uint8_t *dst = out + std::size_t(y) * row;
        for (std::size_t i = 0; i < row; i++) dst[i] = uint8_t(~src[i]); // partial polarity: 1 is white
    }
    return n;
}

const char *epd_update_refresh_name(int refresh) {
    switch (refresh) {
    case EPD_UPDATE_NOTHING:
        return "nothing";
    case EPD_UPDATE_PARTIAL:
        return "partial";
    case EPD_UPDATE_FULL:
        return "full";
    case EPD_UPDATE_FAST:
        return "fast full";
    default:
        return "?";
    }
}

const char *epd_update_reason_text(int reason) {
    switch (reason) {
    case EPD_UPDATE_UNCHANGED:
        return "unchanged";
    case EPD_UPDATE_SMALL_CHANGE:
        return "small change";
    case EPD_UPDATE_FIRST:
        return "first frame";
    case EPD_UPDATE_ASLEEP:
        return "the panel was in deep sleep";
    case EPD_UPDATE_REQUESTED:
        return "asked for";
    case EPD_UPDATE_CLEAN_EVERY:
        return "time for a clean refresh";
    case EPD_UPDATE_LARGE_CHANGE:
        return "large change";
    case EPD_UPDATE_FULL_EVERY:
        return "partial refresh count reached";
    default:
        return "?";
    }
}

} // extern "C"
