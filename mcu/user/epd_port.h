// Transport binding of the firmware build: the shared panel operations reach
// the panel through the byte senders of epd_transport.cpp, and RST and the
// pauses through the HAL.
#pragma once

#include <stdint.h>

#include "epd_mcu.h"
#include "mcu_hal.h"

#define EPD_PORT_REFRESH_PAUSE_MS 10u
#define EPD_PORT_PI_OPERATIONS 0

static inline void epd_port_command(uint8_t command) { EPD_W21_WriteCMD(command); }
static inline void epd_port_data(uint8_t data) { EPD_W21_WriteDATA(data); }
static inline void epd_port_busy_wait(void) { lcd_chkstatus(); }
static inline void epd_port_reset_line(int level) {
    HAL_GPIO_WritePin(EPD_RST_PORT, EPD_RST_PIN, level != 0 ? GPIO_PIN_SET : GPIO_PIN_RESET);
}
static inline void epd_port_sleep_ms(uint32_t ms) { HAL_Delay(ms); }
