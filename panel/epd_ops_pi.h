// Panel operations that only the Raspberry Pi builds carry.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reset pulse, full-refresh configuration with the horizontal scan reversed
// (panel setting 0x1B), for pages drawn with the paint library.
void EPD_Init_Gui(void);
// Reset pulse, fast full-refresh configuration (forced temperature 0x5A).
void EPD_Init_Fast(void);
// Old-data plane 0x00, new-data plane = datas (48 000 bytes), refresh.
void EPD_WhiteScreen_ALL(const unsigned char *datas);
// The same bytes as EPD_WhiteScreen_ALL; used after EPD_Init_Fast.
void EPD_WhiteScreen_ALL_Fast(const unsigned char *datas);
// Old-data plane 0x00, new-data plane 0xFF, refresh: the panel turns black.
void EPD_WhiteScreen_Black(void);
// Old-data plane 0xFF, new-data plane = datas, refresh: a base picture for partial refreshes.
void EPD_SetRAMValue_BaseMap(const unsigned char *datas);
// One window picture (PART_COLUMN rows of PART_LINE / 8 bytes) into a window, refresh;
// nothing at all for a window the controller cannot be told (see epd_ops.h).
void EPD_Dis_Part(uint32_t x_start, uint32_t y_start, const unsigned char *datas, uint32_t PART_COLUMN,
                  uint32_t PART_LINE);
// A whole panel frame through the partial path, the window being the whole panel, refresh.
void EPD_Dis_PartAll(const unsigned char *datas);

#ifdef __cplusplus
}
#endif
