// The core's exception handlers. Faults end in an endless loop: no report,
// no recovery, only a reset leaves them. Every endless loop of the firmware
// has __NOP() as its body: an instruction the compiler must keep, so that a
// loop that never ends is one it cannot assume away.
#include "stm32f1xx_it.h"

#include "main.h"

extern "C" {

void NMI_Handler(void) {
    while (1) {
        __NOP();
    }
}

void HardFault_Handler(void) {
    while (1) {
        __NOP();
    }
}

void MemManage_Handler(void) {
    while (1) {
        __NOP();
    }
}

void BusFault_Handler(void) {
    while (1) {
        __NOP();
    }
}

void UsageFault_Handler(void) {
    while (1) {
        __NOP();
    }
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void SysTick_Handler(void) { HAL_IncTick(); }

} // extern "C"
