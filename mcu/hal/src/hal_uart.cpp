// USART: single-wire half-duplex set-up. Nothing is sent by this layer.
#include "mcu_hal.h"

namespace {

void write_reg(volatile uint32_t *reg, uint32_t value) {
    *reg = value;
    HAL_AFTER_WRITE(reg);
}

uint32_t read_reg(volatile uint32_t *reg) {
    HAL_BEFORE_READ(reg);
    return *reg;
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_HalfDuplex_Init(UART_HandleTypeDef *huart) {
    if (huart == nullptr || huart->Instance == nullptr) return HAL_ERROR;
    const UART_InitTypeDef &init = huart->Init;
    if (init.BaudRate == 0u || init.OverSampling != UART_OVERSAMPLING_16 ||
        init.HwFlowCtl != UART_HWCONTROL_NONE)
        return HAL_ERROR;
    if (huart->gState == HAL_UART_STATE_RESET) {
        huart->Lock = HAL_UNLOCKED;
        HAL_UART_MspInit(huart);  // clocks and the pin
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

    write_reg(&u->CR1, read_reg(&u->CR1) & ~USART_CR1_UE);
    write_reg(&u->CR2, (read_reg(&u->CR2) & ~(USART_CR2_STOP_Msk | USART_CR2_LINEN | USART_CR2_CLKEN)) |
                           (init.StopBits & USART_CR2_STOP_Msk));
    write_reg(&u->CR1, (read_reg(&u->CR1) & ~(USART_CR1_M | USART_CR1_PCE | USART_CR1_PS |
                                               USART_CR1_TE | USART_CR1_RE)) |
                           (init.WordLength & USART_CR1_M) |
                           (init.Parity & (USART_CR1_PCE | USART_CR1_PS)) |
                           (init.Mode & (USART_CR1_TE | USART_CR1_RE)));
    write_reg(&u->BRR, brr);
    // Single wire: no LIN, no clock pin, no IrDA, no smartcard, no flow control.
    write_reg(&u->CR3, (read_reg(&u->CR3) & ~(USART_CR3_IREN | USART_CR3_SCEN | USART_CR3_RTSE |
                                               USART_CR3_CTSE)) |
                           USART_CR3_HDSEL);
    write_reg(&u->CR1, read_reg(&u->CR1) | USART_CR1_UE);

    // A peripheral without its clock keeps none of this.
    if (read_reg(&u->BRR) != brr || (read_reg(&u->CR3) & USART_CR3_HDSEL) == 0u) {
        huart->gState = HAL_UART_STATE_ERROR;
        return HAL_ERROR;
    }
    huart->ErrorCode = HAL_UART_ERROR_NONE;
    huart->gState = HAL_UART_STATE_READY;
    huart->RxState = HAL_UART_STATE_READY;
    return HAL_OK;
}

}  // extern "C"
