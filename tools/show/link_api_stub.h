// Stand-in declarations, replaced by the panel library's own epd_panel.h.
#pragma once

#include "epd_panel.h"

#ifdef __cplusplus
extern "C" {
#endif

// Right after EPD_GPIO_Init: 0 when the lines and SPI are set up, else one
// line on stderr (naming `program`) and 1.
int EPD_GPIO_Check(const char *program);
// Data runs as blocks (one SPI transfer each) when on, one byte a transfer when off.
void EPD_Set_Block_Transfers(int on);

#ifdef __cplusplus
}
#endif
