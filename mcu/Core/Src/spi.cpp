// SPI2 for the panel: PCLK1 36 MHz / 64 = 562.5 kHz, mode 0, MSB first,
// software slave select (chip select is the GPIO line PB12).
#include "spi.h"

extern "C" {

SPI_HandleTypeDef hspi2;

void MX_SPI2_Init(void) {
    hspi2.Instance = SPI2;
    hspi2.Init.Mode = SPI_MODE_MASTER;
    hspi2.Init.Direction = SPI_DIRECTION_2LINES;
    hspi2.Init.DataSize = SPI_DATASIZE_8BIT;
    hspi2.Init.CLKPolarity = SPI_POLARITY_LOW;
    hspi2.Init.CLKPhase = SPI_PHASE_1EDGE;
    hspi2.Init.NSS = SPI_NSS_SOFT;
    hspi2.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_64;
    hspi2.Init.FirstBit = SPI_FIRSTBIT_MSB;
    hspi2.Init.TIMode = SPI_TIMODE_DISABLE;
    hspi2.Init.CRCCalculation = SPI_CRCCALCULATION_DISABLE;
    hspi2.Init.CRCPolynomial = 10;
    if (HAL_SPI_Init(&hspi2) != HAL_OK) Error_Handler();
}

void HAL_SPI_MspInit(SPI_HandleTypeDef *spiHandle) {
    if (spiHandle->Instance != SPI2) return;
    __HAL_RCC_SPI2_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    // PB13 SCK, PB15 MOSI; PB14 (MISO) stays a floating input: the link is write-only.
    static const GPIO_InitTypeDef kPins = {GPIO_PIN_13 | GPIO_PIN_15, GPIO_MODE_AF_PP, GPIO_NOPULL,
                                           GPIO_SPEED_FREQ_HIGH};
    HAL_GPIO_Init(GPIOB, &kPins);
}

} // extern "C"
