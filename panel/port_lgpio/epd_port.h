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

static inline void epd_port_command(uint8_t command) { Epaper_Write_Command(command); }
static inline void epd_port_data(uint8_t data) { Epaper_Write_Data(data); }
static inline void epd_port_busy_wait(void) { lcd_chkstatus(); }
static inline void epd_port_reset_line(int level) { Lgpio_write_pin(EPD_RST_PIN, level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
