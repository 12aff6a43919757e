// Transport binding for the emulator tests: the panel operations drive the
// emulated panel directly, one selected byte per transfer, 1 us per byte,
// and a busy wait that polls every millisecond of virtual time and gives up
// after 100 virtual seconds.
#pragma once

#include <stdint.h>

#include "epd_sim.h"

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1

static inline void epd_port_byte(int dc, uint8_t byte) {
    epdsim::set_dc(dc);
    epdsim::set_cs(0);
    epdsim::spi_byte(byte);
    epdsim::set_cs(1);
    epdsim::advance_ns(1000);
}
static inline void epd_port_command(uint8_t command) { epd_port_byte(0, command); }
static inline void epd_port_data(uint8_t data) { epd_port_byte(1, data); }
static inline void epd_port_busy_wait(void) {
    for (int i = 0; i < 100000 && !epdsim::busy(); i++) epdsim::advance_ns(1000000);
}
static inline void epd_port_reset_line(int level) { epdsim::set_rst(level); }
static inline void epd_port_sleep_ms(uint32_t ms) { epdsim::sleep_ns(uint64_t{ms} * 1000000u); }
