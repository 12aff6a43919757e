// USART1: 115 200 baud, single wire on PA9, transmit only. Silent unless a
// busy wait of the panel gives up (one line, see lcd_chkstatus).
#pragma once

#include "main.h"

#ifdef __cplusplus
extern "C" {
#endif

extern UART_HandleTypeDef huart1;
void MX_USART1_UART_Init(void);

#ifdef __cplusplus
}
#endif
