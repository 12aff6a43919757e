// Panel operations shared by every build of the driver.
//
// Each operation is a fixed sequence of command bytes, data bytes, pauses and
// busy waits sent through the build's panel transport (see epd_transport.h).
// The driver keeps no state: callers keep the order configure, write, sleep.
#pragma once

#include <stdint.h>

// How long a busy wait may take before it gives up, in every build: long
// enough for a cold full refresh of this panel, short enough that a missing
// panel is noticed. The wait then says so on the build's console (one line
// naming this limit and the command the panel did not finish) and returns.
#define EPD_BUSY_TIMEOUT_MS 30000u

#ifdef __cplusplus
extern "C" {
#endif

// Reset pulse, then the full-refresh configuration (panel setting 0x1F).
void EPD_Init(void);
// Reset pulse, then the partial-refresh configuration (forced temperature 0x6E).
void EPD_Init_Part(void);
// Command 0x12, the build's refresh pause, busy wait.
void EPD_Update(void);
// Both planes 0x00, refresh: the panel turns white.
void EPD_WhiteScreen_White(void);
// Old-data plane 0xFF, new-data plane 0x00, refresh: a white base for partial refreshes.
void EPD_WhiteScreen_White_Basemap(void);
// Loads a glyph strip of five glyphs (datas_A leftmost) into a window; no refresh.
// A partial write whose window the controller cannot be told (its end one
// row above row 0 or one column left of column 0, or a start or end past
// 0xFFFF) sends nothing at all.
void EPD_Dis_Part_RAM(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                      const unsigned char *datas_B, const unsigned char *datas_C,
                      const unsigned char *datas_D, const unsigned char *datas_E, unsigned char num,
                      uint32_t PART_COLUMN, uint32_t PART_LINE);
// EPD_Dis_Part_RAM, refresh, leave partial mode: one clock update.
void EPD_Dis_Part_Time(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                       const unsigned char *datas_B, const unsigned char *datas_C,
                       const unsigned char *datas_D, const unsigned char *datas_E, unsigned char num,
                       uint32_t PART_COLUMN, uint32_t PART_LINE);
// Power off, busy wait, deep sleep with check code 0xA5.
void EPD_DeepSleep(void);

#ifdef __cplusplus
}
#endif
