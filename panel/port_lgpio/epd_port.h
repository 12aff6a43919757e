// Transport binding of the lgpio build: the panel operations reach the panel
// through the byte senders of epd_transport_lgpio.cpp, and RST and the
// pauses through pi_gpio.
#pragma once

#include <stdint.h>

#include "epd_panel.h"
#include "pi_gpio.h"

// The panel's lines: BCM GPIO numbers on the header's GPIO chip.
#define EPD_RST_PIN 17
#define EPD_DC_PIN 25
#define EPD_BUSY_PIN 24

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1
#define EPD_PORT_DATA_RUNS 1

// In epd_transport_lgpio.cpp: runs of data bytes (byte by byte, or in
// blocks when block transfers are on) and RST, each checked for failure.
namespace epd_lgpio {
void data_run(const uint8_t *data, uint32_t count);
void data_fill(uint8_t value, uint32_t count);
void reset_line(int level);
}  // namespace epd_lgpio

static inline void epd_port_command(uint8_t command) { Epaper_Write_Command(command); }
static inline void epd_port_data(uint8_t data) { Epaper_Write_Data(data); }
static inline void epd_port_busy_wait(void) { lcd_chkstatus(); }
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    epd_lgpio::data_run(data, count);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) {
    epd_lgpio::data_fill(value, count);
}
static inline void epd_port_reset_line(int level) { epd_lgpio::reset_line(level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
