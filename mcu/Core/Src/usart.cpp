// USART1: 115 200 baud 8N1 from PCLK2, transmitter only, single wire on the
// open-drain pin PA9. It carries one line when a busy wait of the panel
// gives up, and nothing else.
#include "usart.h"

extern "C" {

UART_HandleTypeDef huart1;

void MX_USART1_UART_Init(void) {
    huart1.Instance = USART1;
    huart1.Init.BaudRate = 115200;
    huart1.Init.WordLength = UART_WORDLENGTH_8B;
    huart1.Init.StopBits = UART_STOPBITS_1;
    huart1.Init.Parity = UART_PARITY_NONE;
    huart1.Init.Mode = UART_MODE_TX;
    huart1.Init.HwFlowCtl = UART_HWCONTROL_NONE;
    huart1.Init.OverSampling = UART_OVERSAMPLING_16;
    if (HAL_HalfDuplex_Init(&huart1) != HAL_OK) Error_Handler();
}

void HAL_UART_MspInit(UART_HandleTypeDef *uartHandle) {
    if (uartHandle->Instance != USART1) return;
    __HAL_RCC_USART1_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    // PA9, TX: open drain, the single wire of the half-duplex line.
    static const GPIO_InitTypeDef kPins = {GPIO_PIN_9, GPIO_MODE_AF_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH};
    HAL_GPIO_Init(GPIOA, &kPins);
}

} // extern "C"
