// GPIO: pin configuration nibbles in CRL/CRH, levels through BSRR, reads from IDR.
#include "mcu_hal.h"

namespace {

// The four configuration bits of a pin (CNF in bits 3:2, MODE in bits 1:0),
// or 0xFF for a combination this layer does not offer.
uint32_t pin_nibble(const GPIO_InitTypeDef &init) {
    const uint32_t speed = init.Speed;
    const bool speed_ok = speed == GPIO_SPEED_FREQ_LOW || speed == GPIO_SPEED_FREQ_MEDIUM ||
                          speed == GPIO_SPEED_FREQ_HIGH;
    switch (init.Mode) {
        case GPIO_MODE_OUTPUT_PP: return speed_ok ? (0u << 2) | speed : 0xFFu;
        case GPIO_MODE_OUTPUT_OD: return speed_ok ? (1u << 2) | speed : 0xFFu;
        case GPIO_MODE_AF_PP: return speed_ok ? (2u << 2) | speed : 0xFFu;
        case GPIO_MODE_AF_OD: return speed_ok ? (3u << 2) | speed : 0xFFu;
        case GPIO_MODE_INPUT:
            if (init.Pull == GPIO_NOPULL) return 1u << 2;  // floating input
            if (init.Pull == GPIO_PULLUP || init.Pull == GPIO_PULLDOWN) return 2u << 2;
            return 0xFFu;
        default: return 0xFFu;
    }
}

}  // namespace

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init) {
    if (GPIOx == nullptr || GPIO_Init == nullptr) return;
    const uint32_t nibble = pin_nibble(*GPIO_Init);
    if (nibble == 0xFFu) return;
    const bool pulled = GPIO_Init->Mode == GPIO_MODE_INPUT && GPIO_Init->Pull != GPIO_NOPULL;
    for (uint32_t pos = 0; pos < 16u; pos++) {
        const uint32_t bit = 1u << pos;
        if ((GPIO_Init->Pin & bit) == 0u) continue;
        // With CNF "pull", the output data bit chooses up (1) or down (0).
        if (pulled) {
            if (GPIO_Init->Pull == GPIO_PULLUP) {
                GPIOx->BSRR = bit;
                HAL_AFTER_WRITE(&GPIOx->BSRR);
            } else {
                GPIOx->BRR = bit;
                HAL_AFTER_WRITE(&GPIOx->BRR);
            }
        }
        volatile uint32_t *reg = pos < 8u ? &GPIOx->CRL : &GPIOx->CRH;
        const uint32_t shift = (pos & 7u) * 4u;
        HAL_BEFORE_READ(reg);
        *reg = (*reg & ~(0xFu << shift)) | (nibble << shift);
        HAL_AFTER_WRITE(reg);
    }
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
    // One write to the set/reset register: every listed pin changes at once,
    // and no other pin of the port is touched.
    GPIOx->BSRR = PinState != GPIO_PIN_RESET ? uint32_t{GPIO_Pin} : uint32_t{GPIO_Pin} << 16u;
    HAL_AFTER_WRITE(&GPIOx->BSRR);
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin) {
    HAL_BEFORE_READ(&GPIOx->IDR);
    return (GPIOx->IDR & GPIO_Pin) != 0u ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

}  // extern "C"
