// The host back end: the same registers, kept in a model of the chip that
// drives the panel emulator. The HAL's register code runs unchanged on it:
// every register is an mcu_reg32_t of this back end (mcu_reg.h), whose reads
// and writes the model answers (ready flags follow enables, bytes written to
// SPI2's data register reach the panel, BUSY appears on PA12, the tick
// advances on the virtual clock).
#pragma once

#include "mcu_core.h"
#include "mcu_device.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    RCC_TypeDef rcc;
    FLASH_TypeDef flash;
    GPIO_TypeDef gpio[4]; // ports A to D
    SPI_TypeDef spi1, spi2;
    USART_TypeDef usart1, usart2;
    SCB_Type scb;
    SysTick_Type systick;
} HalHostRegisters;

extern HalHostRegisters hal_host_regs;

void hal_host_disable_irq(void);
void hal_host_enable_irq(void);
void hal_host_nop(void);

#ifdef __cplusplus
}
#endif

#define RCC (&hal_host_regs.rcc)
#define FLASH (&hal_host_regs.flash)
#define GPIOA (&hal_host_regs.gpio[0])
#define GPIOB (&hal_host_regs.gpio[1])
#define GPIOC (&hal_host_regs.gpio[2])
#define GPIOD (&hal_host_regs.gpio[3])
#define SPI1 (&hal_host_regs.spi1)
#define SPI2 (&hal_host_regs.spi2)
#define USART1 (&hal_host_regs.usart1)
#define USART2 (&hal_host_regs.usart2)
#define SCB (&hal_host_regs.scb)
#define SysTick (&hal_host_regs.systick)

// With PRIMASK set or inside a fault handler nothing can ever interrupt an
// endless loop, so the host ends the program there (see hal_host.h); at
// thread level a __NOP is one tick of rest.
#define __disable_irq() hal_host_disable_irq()
#define __enable_irq() hal_host_enable_irq()
#define __NOP() hal_host_nop()
