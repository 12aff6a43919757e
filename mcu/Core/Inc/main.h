// The firmware's entry: board bring-up, then the panel demonstration.
#pragma once

#include "mcu_hal.h"

#ifdef __cplusplus
extern "C" {
#endif

// Oscillator, PLL, bus dividers and flash wait states: 72 MHz from the
// 8 MHz crystal. Masks interrupts and stops for good when a step fails.
void SystemClock_Config(void);
// The stop on a failed bring-up step: masks interrupts and loops forever.
void Error_Handler(void);

// The demonstration's pictures and clock glyphs, constant in flash, a 1 bit
// white (the partial-refresh polarity). Generated from PNGs at build time.
#define EPD_MCU_PICTURE_WIDTH 400u
#define EPD_MCU_PICTURE_HEIGHT 240u
#define EPD_MCU_GLYPH_BYTES 624u            // 48 x 104 pixels
extern const unsigned char gImage_1[12000]; // 240 rows of 50 bytes
extern const unsigned char gImage_2[12000];
extern const unsigned char Num[6240]; // digit d at byte 624 * d
extern const unsigned char gImage_numdot[624];

#ifdef __cplusplus
}
#endif
