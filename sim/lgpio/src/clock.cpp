// The clocks of the emulated lgpio, on the emulator's virtual clock: the
// wall clock (lguTimestamp, lguTime), which the settings and tests can step
// as NTP does, the monotonic clock (epd_sim_monotonic_ns), which nothing
// steps, and sleeping (lguSleep).
#include <lgpio.h>

#include <algorithm>
#include <chrono>

#include "epd_sim.h"
#include "lgpio_state.h"

using lgsim::detail::State;
using lgsim::detail::state;

namespace {

// The wall clock: the host's at first use, then following the virtual
// clock, plus every step that has come due.
[[gnu::noinline, gnu::cold]] void set_wall_origin() {
    State &s = state();
    lgsim::detail::ensure_board(); // the clock steps of the settings
    s.wall_origin_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    s.wall_set = true;
}

inline int64_t wall_ns() {
    State &s = state();
    if (__builtin_expect(!s.wall_set, 0)) set_wall_origin();
    // Both callers have just advanced the clock by their cost: it is running.
    const uint64_t now = epdsim::g_clock.now;
    int64_t t = s.wall_origin_ns + static_cast<int64_t>(now);
    for (const auto &step : s.steps)
        if (step.first <= now) t += step.second;
    return std::max<int64_t>(t, 0);
}

// The monotonic clock: the host's at first use (a Pi's counts from boot),
// then following the virtual clock.
[[gnu::noinline, gnu::cold]] void set_monotonic_origin() {
    State &s = state();
    s.monotonic_origin_ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::steady_clock::now().time_since_epoch())
                                                      .count());
    s.monotonic_set = true;
}

} // namespace

extern "C" {

void lguSleep(double sleepSecs) {
    lgsim::detail::ensure_board();
    lgsim::detail::record("lguSleep", {}, 0, nullptr, 0, sleepSecs);
    if (sleepSecs > 0) epdsim::sleep_ns(static_cast<uint64_t>(sleepSecs * 1e9 + 0.5));
}

uint64_t lguTimestamp(void) {
    // A program may read the clock as often as BUSY: with nothing coming
    // due and no clock step set, the short way.
    epdsim::ClockState &c = epdsim::g_clock;
    const State &s = state();
    if (lgsim::kTimestampCallNs < c.next_event - c.now && s.wall_set && s.steps.empty()) {
        c.now += lgsim::kTimestampCallNs;
        return static_cast<uint64_t>(std::max<int64_t>(s.wall_origin_ns + static_cast<int64_t>(c.now), 0));
    }
    lgsim::detail::spend(lgsim::kTimestampCallNs);
    return static_cast<uint64_t>(wall_ns());
}

double lguTime(void) {
    lgsim::detail::spend(lgsim::kTimestampCallNs);
    return static_cast<double>(wall_ns()) / 1e9;
}

uint64_t epd_sim_monotonic_ns(void) {
    // A busy wait reads it between its reads of BUSY: the short way while
    // nothing comes due.
    epdsim::ClockState &c = epdsim::g_clock;
    const State &s = state();
    if (lgsim::kTimestampCallNs < c.next_event - c.now && s.monotonic_set) {
        c.now += lgsim::kTimestampCallNs;
        return s.monotonic_origin_ns + c.now;
    }
    lgsim::detail::spend(lgsim::kTimestampCallNs);
    if (!s.monotonic_set) set_monotonic_origin();
    return s.monotonic_origin_ns + epdsim::now_ns();
}

} // extern "C"
