// Board support called by HAL_Init.
#include "main.h"

extern "C" void HAL_MspInit(void) {
    // No pin remapping: the debug port keeps its reset configuration.
    __HAL_RCC_AFIO_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
}
