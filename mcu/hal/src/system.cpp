// The core clock after reset, and the (empty) early system set-up.
#include "mcu_hal.h"

extern "C" {

// After reset the core runs from the internal 8 MHz RC oscillator;
// HAL_RCC_ClockConfig keeps this up to date.
uint32_t SystemCoreClock = HSI_VALUE;

// Called by Reset_Handler before .data and .bss exist. Nothing to do here:
// the vector table stays at the start of flash and the clocks keep their
// reset state until SystemClock_Config.
void SystemInit(void) {}

} // extern "C"
