// The panel controller's commands, and the scripts the driver sends them in.
//
// A script is a const byte table of steps played by epd_play (epd_script.h):
//
//   command byte, step byte, data bytes
//
// The step byte holds the number of data bytes that follow in its low four
// bits and, in its high bits, what comes after them: a pause and/or a busy
// wait. The bytes, their order and the pauses are what the controller needs;
// a table changes nothing of them, it only keeps them in one place as data.
#pragma once

#include <stdint.h>

// Command bytes (sent with DC low); the data bytes follow with DC high.
constexpr uint8_t EPD_CMD_PANEL_SETTING = 0x00;      // 1 byte; bit 2: horizontal scan direction
constexpr uint8_t EPD_CMD_POWER_SETTING = 0x01;      // 4 bytes
constexpr uint8_t EPD_CMD_POWER_OFF = 0x02;          // BUSY low until the panel is off
constexpr uint8_t EPD_CMD_POWER_ON = 0x04;           // BUSY low until the panel is powered
constexpr uint8_t EPD_CMD_BOOSTER_SOFT_START = 0x06; // 4 bytes
constexpr uint8_t EPD_CMD_DEEP_SLEEP = 0x07;         // 1 byte, the check code 0xA5
constexpr uint8_t EPD_CMD_OLD_DATA = 0x10;           // the old-data plane follows
constexpr uint8_t EPD_CMD_REFRESH = 0x12;            // BUSY low until the refresh is done
constexpr uint8_t EPD_CMD_NEW_DATA = 0x13;           // the new-data plane (or window) follows
constexpr uint8_t EPD_CMD_DUAL_SPI = 0x15;           // 1 byte
constexpr uint8_t EPD_CMD_BORDER_POLARITY = 0x50;    // 2 bytes (1 before deep sleep)
constexpr uint8_t EPD_CMD_TIMING = 0x60;             // 1 byte, gate and source timing
constexpr uint8_t EPD_CMD_RESOLUTION = 0x61;         // 4 bytes, width and height, high byte first
constexpr uint8_t EPD_CMD_PARTIAL_WINDOW = 0x90;     // 9 bytes
constexpr uint8_t EPD_CMD_PARTIAL_IN = 0x91;
constexpr uint8_t EPD_CMD_PARTIAL_OUT = 0x92;
constexpr uint8_t EPD_CMD_CASCADE = 0xE0;           // 1 byte; 0x02: temperature from 0xE5
constexpr uint8_t EPD_CMD_FORCE_TEMPERATURE = 0xE5; // 1 byte

// Step bytes: the data count, plus what follows the data.
constexpr uint8_t EPD_STEP_COUNT_MASK = 0x0F;
constexpr uint8_t EPD_STEP_POWER_ON_PAUSE = 0x10; // sleep EPD_POWER_ON_PAUSE_MS
constexpr uint8_t EPD_STEP_REFRESH_PAUSE = 0x20;  // sleep the build's refresh pause
constexpr uint8_t EPD_STEP_BUSY = 0x40;           // then wait until BUSY reads high

// The pause between power-on and the first read of BUSY.
constexpr uint32_t EPD_POWER_ON_PAUSE_MS = 100;

// Border and data-polarity setting of every partial write: in the new-data
// plane a 1 bit is white. Sent before the window by the panel operations and
// by the firmware's whole-frame partial write alike.
constexpr uint8_t EPD_SCRIPT_PARTIAL_POLARITY[] = {EPD_CMD_BORDER_POLARITY, 2, 0xA9, 0x07};
