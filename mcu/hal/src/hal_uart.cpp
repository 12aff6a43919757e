// USART: single-wire half-duplex set-up and a polled transmit.
#include "mcu_hal.h"

extern "C" {

HAL_StatusTypeDef HAL_HalfDuplex_Init(UART_HandleTypeDef *huart) {
    if (huart == nullptr || huart->Instance == nullptr) return HAL_ERROR;
    const UART_InitTypeDef &init = huart->Init;
    if (init.BaudRate == 0u || init.OverSampling != UART_OVERSAMPLING_16 ||
        init.HwFlowCtl != UART_HWCONTROL_NONE)
        return HAL_ERROR;
    if (huart->gState == HAL_UART_STATE_RESET) {
        huart->Lock = HAL_UNLOCKED;
        HAL_UART_MspInit(huart); // clocks and the pin
    }
    huart->gState = HAL_UART_STATE_BUSY;
    USART_TypeDef *u = huart->Instance;

    // USART1 sits on APB2, the others on APB1. With 16-fold oversampling the
    // divider register holds fck / baud (mantissa and sixteenths), rounded.
    const uint32_t fck = u == USART1 ? HAL_RCC_GetPCLK2Freq() : HAL_RCC_GetPCLK1Freq();
    const uint32_t brr = (fck + init.BaudRate / 2u) / init.BaudRate;
    if (brr < 16u || brr > 0xFFFFu) {
        huart->gState = HAL_UART_STATE_ERROR;
        return HAL_ERROR;
    }

    // Each register is set whole: off while it changes, frame and stop bits,
    // single wire (no LIN, clock pin, IrDA, smartcard or flow control), then on.
    u->CR1 = 0u;
    u->CR2 = init.StopBits & USART_CR2_STOP_Msk;
    u->CR3 = USART_CR3_HDSEL;
    u->BRR = brr;
    u->CR1 = (init.WordLength & USART_CR1_M) | (init.Parity & (USART_CR1_PCE | USART_CR1_PS)) |
             (init.Mode & (USART_CR1_TE | USART_CR1_RE)) | USART_CR1_UE;

    // A peripheral without its clock keeps none of this.
    if (u->BRR != brr || (u->CR3 & USART_CR3_HDSEL) == 0u) {
        huart->gState = HAL_UART_STATE_ERROR;
        return HAL_ERROR;
    }
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *huart, const uint8_t *pData, uint16_t Size,
                                    uint32_t Timeout) {
    if (huart == nullptr) return HAL_ERROR;
    if (huart->gState != HAL_UART_STATE_READY || huart->Lock == HAL_LOCKED) return HAL_BUSY;
    if (pData == nullptr || Size == 0u) return HAL_ERROR;
    huart->Lock = HAL_LOCKED;
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_BUSY_TX;
    USART_TypeDef *u = huart->Instance;
    const uint32_t start = HAL_GetTick();
    HAL_StatusTypeDef status = HAL_OK;
    // Before each byte the data register must be empty; after the last one,
    // the frame must have left the shift register.
    for (uint32_t i = 0; i <= Size && status == HAL_OK; i++) {
        const uint32_t flag = i < Size ? USART_SR_TXE : USART_SR_TC;
        while ((u->SR & flag) == 0u) {
            if (Timeout != HAL_MAX_DELAY && HAL_GetTick() - start >= Timeout) {
                status = HAL_TIMEOUT;
                break;
            }
        }
        if (status == HAL_OK && i < Size) u->DR = pData[i];
    }
    huart->gState = HAL_UART_STATE_READY;
    huart->Lock = HAL_UNLOCKED;
    return status;
}

} // extern "C"
