// Panel care: what the panel needs beyond a protocol the controller accepts.
//
// - Picture memories. The controller keeps its two planes through resets and
//   power-off (the operations' own order relies on it: the base write, then
//   EPD_Init_Part's reset pulse, then partial refreshes over that base), but
//   the emulator takes deep sleep to lose them: nothing promises otherwise.
//   At 0x07 0xA5 both planes are filled with leftovers (a fixed noise) until
//   each is loaded whole again. A refresh relying on them meanwhile is a
//   finding, and the screen shows what the leftovers make of it: a full
//   refresh shows the new-data plane as it is; a partial refresh, whose
//   waveform only moves the pixels the controller takes to have changed,
//   moves only the window's pixels whose new bit differs from the old-data
//   plane's leftover bit, and the others keep what the panel showed.
// - Partial refreshes of each pixel since its last full (or fast full)
//   refresh: ghosting builds up with them. Past Config::partial_limit, one
//   finding until the next full refresh.
// - The panel powered without a refresh (from power-on or the end of the last
//   refresh to the next refresh, power-off or reset) for longer than
//   Config::powered_limit_s: the drive voltages stay on the panel. One
//   finding per stretch.
//
// Findings are logged and streamed like diagnostics but counted apart: they
// do not change the run's exit status.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_sim_state.h"

namespace epdsim {
namespace detail {

namespace {

// What a plane holds after the memories went: the same leftovers every run.
void fill_leftovers(std::vector<uint8_t> &plane, uint32_t seed) {
    for (std::size_t i = 0; i < plane.size(); i++) {
        uint32_t x = static_cast<uint32_t>(i) * 0x9E3779B1u + seed;
        x ^= x >> 15;
        x *= 0x85EBCA77u;
        x ^= x >> 13;
        plane[i] = static_cast<uint8_t>(x >> 24);
    }
}

void finding(HealthKind kind, const std::string &text) {
    State &s = *g;
    Health &h = s.health;
    h.counts[static_cast<int>(kind)]++;
    const std::string line = std::string("DIAG ") + health_name(kind) + ": " + text;
    if (h.findings.size() < kMaxDiagKept) h.findings.push_back({kind, g_clock.now, line});
    log_now(line, jevent("diagnostic") + jtext("kind", health_name(kind)) + jtext("text", text) +
                      ",\"health\":true");
    if (s.cfg.verbose != 1) return;
    if (s.stderr_diags < s.cfg.limits.stderr_diagnostics) {
        s.stderr_diags++;
        std::fprintf(stderr, "epd-sim %s  %s\n", fmt_time(g_clock.now).c_str(), line.c_str());
    } else if (s.stderr_diags_dropped++ == 0) {
        std::fprintf(stderr,
                     "epd-sim: cut: no more diagnostics here (limit %llu); protocol.log has them, the "
                     "summary counts them\n",
                     static_cast<unsigned long long>(s.cfg.limits.stderr_diagnostics));
    }
}

std::string window_text(const Window &w) {
    char b[80];
    std::snprintf(b, sizeof b, "columns %d..%d, rows %d..%d", w.x0, w.x1, w.y0, w.y1);
    return b;
}

std::string secs_text(double s) {
    char b[40];
    std::snprintf(b, sizeof b, "%.3f s", s);
    return b;
}

// The stretch powered without a refresh, up to now; `when` says where it is
// looked at.
void check_powered(const char *when) {
    State &s = *g;
    Health &h = s.health;
    if (!s.powered || h.powered_reported || s.cfg.powered_limit_s <= 0.0 || s.busy_kind == BusyKind::Refresh)
        return;
    const uint64_t limit_ns = static_cast<uint64_t>(s.cfg.powered_limit_s * 1e9);
    const uint64_t stretch = g_clock.now - std::min(h.powered_since, g_clock.now);
    if (stretch <= limit_ns) return;
    h.powered_reported = true;
    finding(HealthKind::LeftPowered,
            "panel powered without a refresh since " + fmt_secs(h.powered_since) + ", longer than " +
                secs_text(s.cfg.powered_limit_s) + " (" + when + ", after " + fmt_secs(stretch) +
                "): the drive voltages stay on the panel; power off (0x02) or deep sleep between refreshes");
}

// A partial refresh with the memories lost: only the window's pixels whose
// new bit differs from the old-data plane's leftover bit move.
void compose_from_leftovers(std::vector<uint8_t> &pending) {
    const State &s = *g;
    const Window &w = s.refresh_win;
    const bool normal = (s.regs.panel & 0x04) != 0;
    for (int y = w.y0; y <= w.y1; y++) {
        const uint8_t *nrow = &s.new_plane[static_cast<std::size_t>(y) * kRowBytes];
        const uint8_t *orow = &s.old_plane[static_cast<std::size_t>(y) * kRowBytes];
        for (int c = w.x0; c <= w.x1; c++) {
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (c & 7));
            if ((nrow[c >> 3] & mask) != (orow[c >> 3] & mask)) continue;
            const std::size_t p = static_cast<std::size_t>(y) * kWidth + (normal ? c : kWidth - 1 - c);
            pending[p] = s.shown[p];
        }
    }
}

// A partial refresh counts for each pixel of its window.
void count_partial() {
    State &s = *g;
    Health &h = s.health;
    const Window &w = s.refresh_win;
    const bool normal = (s.regs.panel & 0x04) != 0;
    uint32_t most = 0;
    for (int y = w.y0; y <= w.y1; y++) {
        for (int c = w.x0; c <= w.x1; c++) {
            uint16_t &n = h.partials[static_cast<std::size_t>(y) * kWidth + (normal ? c : kWidth - 1 - c)];
            if (n < UINT16_MAX) n++;
            most = std::max<uint32_t>(most, n);
        }
    }
    h.most_partials = std::max(h.most_partials, most);
    const uint32_t limit = s.cfg.partial_limit;
    if (limit == 0 || most <= limit || h.partial_reported) return;
    h.partial_reported = true;
    finding(HealthKind::PartialLimit, "partial refresh " + std::to_string(most) + " of pixels in " +
                                          window_text(w) + " since their last full refresh, more than " +
                                          std::to_string(limit) +
                                          ": ghosting builds up; a full refresh clears it");
}

} // namespace

void health_deep_sleep() {
    State &s = *g;
    Health &h = s.health;
    h.memories_lost = true;
    h.lost_at = g_clock.now;
    h.old_reloaded = h.new_reloaded = false;
    fill_leftovers(s.old_plane, 0x0D1Du);
    fill_leftovers(s.new_plane, 0x13A5u);
}

void health_plane_loaded(uint8_t code) {
    Health &h = g->health;
    if (!h.memories_lost) return;
    if (code == 0x10) h.old_reloaded = true;
    if (code == 0x13) h.new_reloaded = true;
    if (h.old_reloaded && h.new_reloaded) h.memories_lost = false;
}

void health_refresh(std::vector<uint8_t> &pending) {
    State &s = *g;
    Health &h = s.health;
    check_powered("before this refresh");
    const bool partial = s.refresh_kind == "partial";
    if (h.memories_lost && partial) {
        finding(HealthKind::MemoriesLost,
                "partial refresh of " + window_text(s.refresh_win) +
                    " relies on the picture memories, lost in the deep sleep at " + fmt_secs(h.lost_at) +
                    " with no whole load of both planes since: the window shows what their leftovers make "
                    "of it");
        compose_from_leftovers(pending);
    } else if (h.memories_lost && !h.new_reloaded) {
        finding(HealthKind::MemoriesLost,
                s.refresh_kind + " refresh of a new-data plane lost in the deep sleep at " +
                    fmt_secs(h.lost_at) + " and not loaded whole since: the panel shows its leftovers");
    }
    if (partial) {
        count_partial();
    } else {
        std::fill(h.partials.begin(), h.partials.end(), 0);
        h.most_partials = 0;
        h.partial_reported = false;
    }
}

void health_refresh_end(uint64_t at) {
    Health &h = g->health;
    h.powered_since = at;
    h.powered_reported = false;
}

void health_power_on() {
    State &s = *g;
    if (s.powered) return;
    s.health.powered_since = g_clock.now;
    s.health.powered_reported = false;
}

void health_power_off() { check_powered("when the power went off"); }

void health_rest() { check_powered("while the program slept"); }

void health_finish() { check_powered("when the run ended"); }

void print_health_summary() {
    const State &s = *g;
    uint64_t total = 0;
    for (uint64_t c : s.health.counts) total += c;
    if (total == 0) return;
    std::fprintf(stderr, "epd-sim: panel care: %llu finding%s (they do not fail the run)\n",
                 static_cast<unsigned long long>(total), total == 1 ? "" : "s");
    for (int k = 0; k < kHealthKinds; k++) {
        if (s.health.counts[k])
            std::fprintf(stderr, "epd-sim:   %-24s %llu\n", health_name(static_cast<HealthKind>(k)),
                         static_cast<unsigned long long>(s.health.counts[k]));
    }
}

} // namespace detail

using namespace detail;

const char *health_name(HealthKind kind) {
    switch (kind) {
    case HealthKind::MemoriesLost:
        return "memories lost";
    case HealthKind::PartialLimit:
        return "partial limit";
    case HealthKind::LeftPowered:
        return "left powered";
    }
    return "?";
}

const std::vector<HealthFinding> &health_findings() {
    ensure();
    return g->health.findings;
}

std::size_t health_count(HealthKind kind) {
    ensure();
    const int k = static_cast<int>(kind);
    return k >= 0 && k < kHealthKinds ? static_cast<std::size_t>(g->health.counts[k]) : 0;
}

PanelHealth panel_health() {
    ensure();
    settle();
    const State &s = *g;
    const Health &h = s.health;
    uint64_t powered = 0;
    if (s.powered && s.busy_kind != BusyKind::Refresh)
        powered = g_clock.now - std::min(h.powered_since, g_clock.now);
    return {h.memories_lost, h.most_partials, powered};
}

uint32_t partial_count(int x, int y) {
    ensure();
    settle();
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    return g->health.partials[static_cast<std::size_t>(y) * kWidth + x];
}

} // namespace epdsim
