// The panel transport over SPI2: every byte is its own chip-select frame,
// with DC written while CS is low and before the first clock edge.
#include "epd_mcu.h"
#include "mcu_hal.h"
#include "spi.h"

namespace {

constexpr uint32_t kByteTimeoutMs = 1000;

void send(unsigned char byte, GPIO_PinState dc) {
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_12, GPIO_PIN_RESET);  // CS low: panel selected
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_8, dc);
    // The status is not examined: a byte that timed out is lost, CS rises
    // and the next byte follows (the panel gives no acknowledgement either).
    (void)HAL_SPI_Transmit(&hspi2, &byte, 1, kByteTimeoutMs);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_12, GPIO_PIN_SET);
}

}  // namespace

extern "C" {

void EPD_W21_WriteCMD(unsigned char command) { send(command, GPIO_PIN_RESET); }

void EPD_W21_WriteDATA(unsigned char datas) { send(datas, GPIO_PIN_SET); }

void lcd_chkstatus(void) {
    const uint32_t start = HAL_GetTick();
    while (HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_12) == GPIO_PIN_RESET) {
        if (HAL_GetTick() - start >= EPD_MCU_BUSY_LIMIT_MS) return;
        HAL_Delay(5);
    }
}

}  // extern "C"
