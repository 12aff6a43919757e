// The panel emulator's settings: from the environment at the first use, or
// from configure(), which also puts the emulator back to its power-on state.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "epd_settings.h"
#include "epd_sim_state.h"

namespace epdsim {

ClockState g_clock;

namespace detail {

State *g = nullptr;

namespace {

bool g_atexit_registered = false;

void at_exit_handler() {
    if (!g || g->finished || !g->cfg.summary_at_exit) return;
    const int status = finish_run(nullptr);
    if (status != 0) {
        std::fflush(nullptr);
        _exit(1);
    }
}

void init_with(const Config &c) {
    // A stop signal in the middle would find the state half made.
    sigset_t old_mask;
    block_stop_signals(&old_mask);
    if (!g) {
        g = new State();
    } else {
        close_files();
        *g = State();
    }
    g->cfg = c;
    g_clock = ClockState{};
    g_clock.next_event = UINT64_MAX; // nothing due: the clock runs inline from now on
    install_stop_handlers();
    open_files();
    if (!g_atexit_registered) {
        g_atexit_registered = true;
        std::atexit(at_exit_handler);
    }
    restore_signal_mask(&old_mask);
}

} // namespace

// The first call of a process reads the settings; kept out of line so that
// the calls on every byte and every BUSY read stay small.
void first_use() { init_with(config_from_env()); }

} // namespace detail

using namespace detail;

Config in_process_config(const std::string &out_dir) {
    Config c;
    c.out_dir = out_dir;
    c.verbose = 0;
    c.idle_end_s = 0;
    c.write_png = !out_dir.empty();
    c.summary_at_exit = false;
    return c;
}

Config config_from_env() {
    Config c;
    if (const char *v = epdset::text("EPD_SIM_OUT")) c.out_dir = v;
    c.verbose = epdset::choice("EPD_SIM_VERBOSE", c.verbose, {"0", "1", "2"});
    c.idle_end_s = epdset::real("EPD_SIM_IDLE_END_S", c.idle_end_s, 0.0, 1e9, "a number of seconds >= 0");
    c.partial_limit = static_cast<uint32_t>(
        epdset::number("EPD_SIM_PARTIAL_LIMIT", c.partial_limit, 0, 65534, "a count from 0 to 65534"));
    c.powered_limit_s =
        epdset::real("EPD_SIM_POWERED_LIMIT_S", c.powered_limit_s, 0.0, 1e9, "a number of seconds >= 0");
    return c;
}

void configure(const Config &c) { init_with(c); }

const Config &config() {
    ensure();
    return g->cfg;
}

} // namespace epdsim
