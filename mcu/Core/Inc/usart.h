// USART1: 115 200 baud, single wire on PA9, transmit only. Nothing is sent.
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
