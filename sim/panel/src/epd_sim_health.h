// The panel emulator's model of what the panel needs beyond a correct
// protocol (epd_sim_health.cpp): picture memories that deep sleep loses,
// partial refreshes of each pixel since its last full refresh, and the time
// the panel stays powered without a refresh. Included by epd_sim_state.h;
// the controller calls the hooks below at the moments they name.
#pragma once

#include <cstdint>
#include <vector>

#include "epd_sim.h"

namespace epdsim {
namespace detail __attribute__((visibility("hidden"))) {

    struct Health {
        // Deep sleep since both planes were last loaded whole: the memories
        // hold leftovers, not the picture the controller last showed.
        bool memories_lost = false;
        uint64_t lost_at = 0;
        bool old_reloaded = false, new_reloaded = false; // whole loads since the loss

        // Partial refreshes of each panel pixel since its last full refresh.
        std::vector<uint16_t> partials = std::vector<uint16_t>(kWidth * kHeight, 0);
        uint32_t most_partials = 0;
        bool partial_reported = false; // said once until the next full refresh

        // The stretch powered without a refresh: from power-on or the end of
        // the last refresh.
        uint64_t powered_since = 0;
        bool powered_reported = false; // said once per stretch

        std::vector<HealthFinding> findings;
        uint64_t counts[kHealthKinds] = {};
    };

    // 0x07 0xA5 taken: the controller sleeps and its memories go.
    void health_deep_sleep();
    // A whole-plane load (0x10, or 0x13 outside partial mode) of exactly one
    // frame has ended.
    void health_plane_loaded(uint8_t code);
    // A refresh starts; `pending` is the picture compose_refresh() made for
    // it, which lost memories change.
    void health_refresh(std::vector<uint8_t> & pending);
    // A refresh's busy period has ended at `at`.
    void health_refresh_end(uint64_t at);
    // Power on (0x04), before the controller counts as powered.
    void health_power_on();
    // The power goes off (0x02, or a reset), before the controller counts as off.
    void health_power_off();
    // The program sleeps (the clock has moved); the run ends.
    void health_rest();
    void health_finish();
    // The summary's lines of findings.
    void print_health_summary();

} // namespace )
} // namespace epdsim
