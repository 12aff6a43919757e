// Transport binding of the lgpio build: the panel operations reach the
// panel through the senders of epd_transport_lgpio.cpp beside this header,
// and the pauses through pi_gpio.
//
// Only this binding's own senders are declared here: the operations'
// public headers (epd_panel.h and what it includes) sit above the transport
// and are not pulled back down into it.
#pragma once

#include <stdint.h>

#include "pi_gpio.h"

// The panel's lines: BCM GPIO numbers on the header's GPIO chip.
#define EPD_RST_PIN 17
#define EPD_DC_PIN 25
#define EPD_BUSY_PIN 24

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1
#define EPD_PORT_DATA_RUNS 1

// In epd_transport_lgpio.cpp: the byte senders behind Epaper_Write_Command
// and Epaper_Write_Data, the busy wait behind lcd_chkstatus, runs of data
// bytes (byte by byte, or in blocks when block transfers are on) and RST,
// each checked for failure.
namespace epd_lgpio {
void command(uint8_t byte);
void data(uint8_t byte);
void busy_wait();
void data_run(const uint8_t *data, uint32_t count);
void data_fill(uint8_t value, uint32_t count);
void reset_line(int level);
} // namespace epd_lgpio

static inline void epd_port_command(uint8_t command) { epd_lgpio::command(command); }
static inline void epd_port_data(uint8_t data) { epd_lgpio::data(data); }
static inline void epd_port_busy_wait(void) { epd_lgpio::busy_wait(); }
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    epd_lgpio::data_run(data, count);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) { epd_lgpio::data_fill(value, count); }
static inline void epd_port_reset_line(int level) { epd_lgpio::reset_line(level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
