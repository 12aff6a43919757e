// Panel lines: CS PB12, DC PA8, RST PA11 (outputs, low), BUSY PA12 (input,
// pull-up); spare PB5, PB6 (outputs, low) and PB7, PB8 (inputs, pull-up).
#include "gpio.h"

#include "epd_mcu.h"

namespace {

struct PinGroup {
    GPIO_TypeDef *port;
    GPIO_InitTypeDef init; // Pin, Mode, Pull, Speed
};

// In this order: outputs first, so that CS and RST are driven low as soon as
// they are configured; then the pulled-up inputs.
const PinGroup kPinGroups[] = {
    {GPIOB, {GPIO_PIN_5 | GPIO_PIN_6 | EPD_CS_PIN, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW}},
    {GPIOA, {EPD_DC_PIN | EPD_RST_PIN, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW}},
    {GPIOA, {EPD_BUSY_PIN, GPIO_MODE_INPUT, GPIO_PULLUP, 0}},
    {GPIOB, {GPIO_PIN_7 | GPIO_PIN_8, GPIO_MODE_INPUT, GPIO_PULLUP, 0}},
};

} // namespace

extern "C" void MX_GPIO_Init(void) {
    __HAL_RCC_GPIOD_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();

    // Levels first, so the pins come up low: the panel is held in reset and
    // selected until the driver's first reset pulse.
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5 | GPIO_PIN_6 | EPD_CS_PIN, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOA, EPD_DC_PIN | EPD_RST_PIN, GPIO_PIN_RESET);

    for (const PinGroup &group : kPinGroups) HAL_GPIO_Init(group.port, &group.init);
}
