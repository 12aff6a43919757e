// GPIO: pin configuration nibbles in CRL/CRH, levels through BSRR, reads from IDR.
#include "mcu_hal.h"

namespace {

// The four configuration bits of a pin (CNF in bits 3:2, MODE in bits 1:0),
// or 0xFF for a combination this layer does not offer.
uint32_t pin_nibble(const GPIO_InitTypeDef &init) {
    const uint32_t mode = init.Mode;
    if ((mode & GPIO_MODE_OUTPUT_PP) != 0u) {
        // Outputs: CNF from the mode's low bits, MODE from the speed (1 to 3).
        if (mode > GPIO_MODE_AF_OD || init.Speed - 1u > 2u) return 0xFFu;
        return ((mode & 3u) << 2) | init.Speed;
    }
    if (mode != GPIO_MODE_INPUT || init.Pull > GPIO_PULLDOWN) return 0xFFu;
    return init.Pull == GPIO_NOPULL ? 1u << 2 : 2u << 2; // floating, or pulled
}

} // namespace

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, const GPIO_InitTypeDef *GPIO_Init) {
    if (GPIOx == nullptr || GPIO_Init == nullptr) return;
    const uint32_t nibble = pin_nibble(*GPIO_Init);
    if (nibble == 0xFFu) return;
    uint32_t pins = GPIO_Init->Pin & 0xFFFFu;
    // With CNF "pull", the output data bit chooses up (1) or down (0): set
    // for all the pins at once, before any of them changes its mode.
    if (nibble == (2u << 2)) {
        mcu_reg32_t *level = GPIO_Init->Pull == GPIO_PULLUP ? &GPIOx->BSRR : &GPIOx->BRR;
        *level = pins;
    }
    // Only the pins of the mask, lowest first.
    while (pins != 0u) {
        const uint32_t pos = static_cast<uint32_t>(__builtin_ctz(pins));
        pins &= pins - 1u;
        mcu_reg32_t *reg = &GPIOx->CRL + (pos >> 3); // CRL for pins 0-7, CRH for 8-15
        const uint32_t shift = (pos & 7u) * 4u;
        *reg = (*reg & ~(0xFu << shift)) | (nibble << shift);
    }
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
    // One write to the set/reset register: every listed pin changes at once,
    // and no other pin of the port is touched.
    GPIOx->BSRR = PinState != GPIO_PIN_RESET ? uint32_t{GPIO_Pin} : uint32_t{GPIO_Pin} << 16u;
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin) {
    return (GPIOx->IDR & GPIO_Pin) != 0u ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

} // extern "C"
