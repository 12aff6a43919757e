// Transport binding of the lgpio build: the panel operations reach the
// panel through the link both Raspberry Pi bindings share (pi_link/) over
// the senders of epd_transport_lgpio.cpp beside this header, and the pauses
// through pi_gpio. The lines are those of epd_lgpio_pins.h.
//
// Only this binding's own senders are declared here: the operations'
// public headers (epd_panel.h and what it includes) sit above the transport
// and are not pulled back down into it.
#pragma once

#include <stdint.h>

#include "epd_lgpio_pins.h"
#include "epd_pi_link.h"
#include "pi_gpio.h"

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1
#define EPD_PORT_DATA_RUNS 1

// In epd_transport_lgpio.cpp: RST, checked for failure like every write.
namespace epd_lgpio {
void reset_line(int level);
} // namespace epd_lgpio

static inline void epd_port_command(uint8_t command) { epd_pi_link::command(command); }
static inline void epd_port_data(uint8_t data) { epd_pi_link::data(data); }
static inline void epd_port_busy_wait(void) { epd_pi_link::busy_wait(); }
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    epd_pi_link::data_run(data, count);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) { epd_pi_link::data_fill(value, count); }
static inline void epd_port_reset_line(int level) { epd_lgpio::reset_line(level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
