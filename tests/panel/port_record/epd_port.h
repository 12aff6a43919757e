// A recording transport: the panel operations compiled over it append every
// transport call to a list, so tests can compare whole sequences.
#pragma once

#include <stdint.h>

#include <vector>

#include "panel_script.h"

namespace rec {
using Op = epdtest::Op;
using Event = epdtest::Event;
std::vector<Event> &events();
} // namespace rec

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1

static inline void epd_port_command(uint8_t c) { rec::events().push_back({rec::Op::Command, c}); }
static inline void epd_port_data(uint8_t d) { rec::events().push_back({rec::Op::Data, d}); }
static inline void epd_port_busy_wait(void) { rec::events().push_back({rec::Op::Busy, 0}); }
static inline void epd_port_reset_line(int level) {
    rec::events().push_back({rec::Op::Reset, static_cast<uint32_t>(level)});
}
static inline void epd_port_sleep_ms(uint32_t ms) { rec::events().push_back({rec::Op::Sleep, ms}); }
