// Transport binding of the wiringPi build: the panel operations reach the
// panel through the link both Raspberry Pi bindings share (panel/pi_link/)
// over the senders of epd_transport_wiringpi.cpp beside this header, and RST
// and the pauses straight through wiringPi. The pins are those of
// epd_wiringpi_pins.h.
//
// Only this binding's own senders are declared here: the operations'
// public headers (epd_panel.h and what it includes) sit above the transport
// and are not pulled back down into it.
#pragma once

#include <stdint.h>
#include <wiringPi.h>

#include "epd_pi_link.h"
#include "epd_wiringpi_pins.h"

// Pause between two reads of a busy BUSY line.
#define EPD_BUSY_POLL_MS 2u

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1
#define EPD_PORT_DATA_RUNS 1

static inline void epd_port_command(uint8_t command) { epd_pi_link::command(command); }
static inline void epd_port_data(uint8_t data) { epd_pi_link::data(data); }
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    epd_pi_link::data_run(data, count);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) { epd_pi_link::data_fill(value, count); }
static inline void epd_port_busy_wait(void) { epd_pi_link::busy_wait(); }
static inline void epd_port_reset_line(int level) { digitalWrite(EPD_RST_PIN, level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
