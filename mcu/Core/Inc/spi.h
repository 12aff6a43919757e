// SPI2, the panel's serial link: master, mode 0, MSB first, 562.5 kHz.
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SPI_HandleTypeDef hspi2;
void MX_SPI2_Init(void);

#ifdef __cplusplus
}
#endif
