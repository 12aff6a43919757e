// Cortex-M3 core registers the firmware touches: the system control block
// (priority grouping, system handler priorities) and the SysTick timer.
// The intrinsics __disable_irq, __enable_irq and __NOP come from the back
// end's hal_backend.h.
#pragma once

#include <stdint.h>

#include "mcu_device.h"

typedef struct {
    mcu_reg32_t CPUID;
    mcu_reg32_t ICSR;
    mcu_reg32_t VTOR;
    mcu_reg32_t AIRCR;
    mcu_reg32_t SCR;
    mcu_reg32_t CCR;
    mcu_reg8_t SHP[12]; // priorities of system handlers 4 (MemManage) to 15 (SysTick)
    mcu_reg32_t SHCSR;
} SCB_Type;

typedef struct {
    mcu_reg32_t CTRL;
    mcu_reg32_t LOAD; // 24-bit reload value
    mcu_reg32_t VAL;
    mcu_reg32_t CALIB;
} SysTick_Type;

#define SCS_BASE_ADDR 0xE000E000UL
#define SysTick_BASE_ADDR (SCS_BASE_ADDR + 0x0010UL)
#define SCB_BASE_ADDR (SCS_BASE_ADDR + 0x0D00UL)

#define SCB_AIRCR_VECTKEY (0x05FAUL << 16)
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8u
#define SCB_AIRCR_PRIGROUP_Msk (7UL << SCB_AIRCR_PRIGROUP_Pos)

#define SysTick_CTRL_ENABLE (1UL << 0)
#define SysTick_CTRL_TICKINT (1UL << 1)
#define SysTick_CTRL_CLKSOURCE (1UL << 2) // 1: the core clock (HCLK)
#define SysTick_LOAD_RELOAD_Msk 0x00FFFFFFUL

// The STM32F1 implements the top four bits of each priority byte.
#define MCU_NVIC_PRIO_BITS 4u

// System exception numbers as the SHP index counts them (exception - 4).
#define MCU_SHP_INDEX_SYSTICK 11u
#define MCU_SHP_INDEX_PENDSV 10u
#define MCU_SHP_INDEX_SVCALL 7u
