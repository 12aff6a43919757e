// Start-up of the STM32F103xB: the vector table at the start of flash and
// the reset handler that makes the C++ world (.data copied, .bss zeroed)
// before main.
#include <stdint.h>

#include "mcu_hal.h"
#include "stm32f1xx_it.h"

// From the linker script.
extern "C" {
extern uint32_t _estack; // top of the main stack
extern uint32_t _sidata; // .data's initial values in flash
extern uint32_t _sdata, _edata;
extern uint32_t _sbss, _ebss;
}

// The firmware's entry. C++ does not let a program name ::main, so it is
// reached through its symbol.
extern "C" int firmware_main(void) __asm__("main");

extern "C" {

void Reset_Handler(void);
void Default_Handler(void);

// The stack pointer is already _estack (word 0 of the table). Nothing here
// may rely on .data or .bss before they are made.
void Reset_Handler(void) {
    SystemInit();
    uint32_t *src = &_sidata;
    for (uint32_t *dst = &_sdata; dst < &_edata;) *dst++ = *src++;
    for (uint32_t *dst = &_sbss; dst < &_ebss;) *dst++ = 0u;
    firmware_main();
    // main never returns; should it, stop here.
    while (1) {
        __NOP();
    }
}

// Every device interrupt: none is enabled, so one that fires is a fault.
void Default_Handler(void) {
    while (1) {
        __NOP();
    }
}

} // extern "C"

namespace {

using Handler = void (*)(void);

struct VectorTable {
    uint32_t *stack_top;
    Handler system[15]; // exceptions 1 to 15
    Handler device[43]; // the STM32F103xB's interrupts 0 to 42
};

constexpr Handler D = Default_Handler;

} // namespace

// Placed first in flash by the linker script. Every entry is an address
// constant, so the table is plain constant data.
extern "C" __attribute__((section(".isr_vector"), used)) const VectorTable g_vector_table = {
    &_estack,
    {
        Reset_Handler,
        NMI_Handler,
        HardFault_Handler,
        MemManage_Handler,
        BusFault_Handler,
        UsageFault_Handler,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        SVC_Handler,
        DebugMon_Handler,
        nullptr,
        PendSV_Handler,
        SysTick_Handler,
    },
    {D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
     D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D},
};

static_assert(sizeof(VectorTable) == (16 + 43) * 4, "16 system words and 43 device vectors");
