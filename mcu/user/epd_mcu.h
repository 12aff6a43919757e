// The panel transport of the firmware (SPI2, CS on PB12, DC on PA8, RST on
// PA11, BUSY on PA12) and this build's own EPD_Dis_PartAll.
#pragma once

#include <stdint.h>

#include "mcu_hal.h"

// The panel's lines: port and pin of each.
#define EPD_CS_PORT GPIOB // chip select, low = selected
#define EPD_CS_PIN GPIO_PIN_12
#define EPD_DC_PORT GPIOA // low = command byte, high = data byte
#define EPD_DC_PIN GPIO_PIN_8
#define EPD_RST_PORT GPIOA // low = reset
#define EPD_RST_PIN GPIO_PIN_11
#define EPD_BUSY_PORT GPIOA // input with pull-up, low = busy
#define EPD_BUSY_PIN GPIO_PIN_12

#ifdef __cplusplus
extern "C" {
#endif

// One command byte in its own chip-select frame: CS low, DC low, the byte, CS high.
void EPD_W21_WriteCMD(unsigned char command);
// One data byte in its own chip-select frame, DC high.
void EPD_W21_WriteDATA(unsigned char datas);
// Returns once BUSY reads high, reading it every 5 ms; gives up after
// EPD_BUSY_TIMEOUT_MS (epd_ops.h) on the HAL tick with one line on USART1:
// "epd: BUSY still low 30000 ms after command 0xNN, busy wait abandoned" CR LF,
// NN being the last command byte sent. The panel, should it recover, still
// gets the rest of the sequence.
void lcd_chkstatus(void);

// A window picture (PART_COLUMN rows of PART_LINE / 8 bytes, a 1 bit white)
// placed with its top-left pixel at (x_start, y_start) in an otherwise white
// panel frame; the frame goes to the new-data plane under the partial
// polarity and the panel refreshes. The window is cut off at the panel's
// edges; an x_start that is not a multiple of 8 shifts the picture bit by
// bit; a PART_LINE that is not a multiple of 8 counts only its whole bytes,
// as the picture has no more. Only picture bytes inside the panel are read.
void EPD_Dis_PartAll(uint32_t x_start, uint32_t y_start, const unsigned char *datas, uint32_t PART_COLUMN,
                     uint32_t PART_LINE);

#ifdef __cplusplus
}
#endif
