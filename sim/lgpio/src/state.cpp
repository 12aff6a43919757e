// The emulated lgpio's state: handles, the trace of calls, calls set to
// fail, and the test access of lgpio_sim.h.
#include <lgpio.h>

#include <algorithm>
#include <cstring>

#include "epd_sim.h"
#include "lgpio_state.h"

namespace lgsim {

namespace detail {

State g_state;

// The flag is derived, so whoever changes one of its three inputs has to call this afterwards, as
// trace, fail_after and reset do; otherwise it goes stale.
void update_plain() {
    State &s = state();
    s.plain = s.board_set && !s.tracing && !s.failures_armed;
}

bool contains(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

[[gnu::noinline]] void record_call(const char *name, std::initializer_list<int64_t> args, int64_t result,
                                   const void *bytes, int count, double real, double real2) {
    State &s = state();
    if (!s.calls.empty() && bytes == nullptr) {
        // A polling loop folds into one entry: three equal lgGpioRead calls in a row leave one
        // Call whose repeat was raised twice, with the time of the first. Another call in between
        // starts a new entry.
        Call &last = s.calls.back();
        if (last.name == name && std::equal(args.begin(), args.end(), last.args.begin(), last.args.end()) &&
            last.result == result && std::strcmp(name, "lgGpioRead") == 0) {
            last.repeat++;
            return;
        }
    }
    Call c;
    c.name = name;
    c.args.assign(args.begin(), args.end());
    if (bytes != nullptr && count > 0) {
        const auto *p = static_cast<const uint8_t *>(bytes);
        c.bytes.assign(p, p + count);
    }
    c.real_arg = real;
    c.real_arg2 = real2;
    c.result = result;
    c.t_ns = epdsim::now_ns();
    s.calls.push_back(std::move(c));
}

[[gnu::noinline]] bool failing_lookup(const char *function, int *code) {
    auto &failures = state().failures;
    auto it = failures.find(function);
    if (it == failures.end() || !it->second.armed) return false;
    Failure &f = it->second;
    // Counts the call before comparing: with after = 2, calls 1 and 2 pass, and the third and
    // later ones fail until the entry is replaced or cleared.
    if (++f.calls <= f.after) return false;
    *code = f.code;
    return true;
}

int new_handle(Handle h) {
    State &s = state();
    // The lowest free slot wins and its index is the handle, so a number can come back once its
    // slot is freed.
    for (int i = 0; i < kMaxHandles; i++) {
        if (s.handles[i].kind == Kind::Free) {
            s.handles[i] = std::move(h);
            return i;
        }
    }
    return LG_NO_HANDLE;
}

Handle *lookup(int handle, Kind kind) {
    if (handle < 0 || handle >= kMaxHandles) return nullptr;
    Handle &h = state().handles[handle];
    // A handle of another kind is refused like one out of range. The pointer is to the slot
    // itself, so writes through it change the state.
    return h.kind == kind ? &h : nullptr;
}

} // namespace detail

using detail::state;

// Switching off also empties the trace, so read calls() before trace(false).
void trace(bool on) {
    state().tracing = on;
    detail::update_plain();
    state().calls.clear();
}

const std::vector<Call> &calls() { return state().calls; }

void set_board(const Board &b) {
    detail::ensure_board(); // the settings' clock steps stay
    state().board = b;
}

Board board() { return detail::board(); }

void step_wall_clock(int64_t by_ns, uint64_t at_ns) {
    detail::ensure_board();
    state().steps.push_back({at_ns, by_ns});
}

void fail_after(const std::string &function, uint64_t after, int code) {
    detail::Failure f;
    f.after = after;
    f.code = code;
    f.armed = true;
    // Replaces an earlier entry for the same function, along with its count of calls.
    state().failures[function] = f;
    state().failures_armed = true;
    detail::update_plain();
}

void hold_busy_low(uint64_t until_ns) { state().busy_low_until_ns = until_ns; }

// Tracing stays as it was; only its recorded calls go.
void reset() {
    detail::State &s = state();
    detail::ensure_board();
    s.busy_low_until_ns = 0;
    for (detail::Handle &h : s.handles) h = detail::Handle{};
    s.lines.clear();
    s.calls.clear();
    s.steps.clear();
    s.failures.clear();
    s.failures_armed = false;
    detail::update_plain();
}

} // namespace lgsim
