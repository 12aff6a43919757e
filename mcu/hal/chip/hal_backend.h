// The chip back end: the peripherals at their bus addresses, the core's
// intrinsics as instructions, and no model to keep in step.
#pragma once

#include "mcu_core.h"
#include "mcu_device.h"

#define RCC ((RCC_TypeDef *)RCC_BASE_ADDR)
#define FLASH ((FLASH_TypeDef *)FLASH_R_BASE_ADDR)
#define GPIOA ((GPIO_TypeDef *)GPIOA_BASE_ADDR)
#define GPIOB ((GPIO_TypeDef *)GPIOB_BASE_ADDR)
#define GPIOC ((GPIO_TypeDef *)GPIOC_BASE_ADDR)
#define GPIOD ((GPIO_TypeDef *)GPIOD_BASE_ADDR)
#define SPI1 ((SPI_TypeDef *)SPI1_BASE_ADDR)
#define SPI2 ((SPI_TypeDef *)SPI2_BASE_ADDR)
#define USART1 ((USART_TypeDef *)USART1_BASE_ADDR)
#define USART2 ((USART_TypeDef *)USART2_BASE_ADDR)
#define SCB ((SCB_Type *)SCB_BASE_ADDR)
#define SysTick ((SysTick_Type *)SysTick_BASE_ADDR)

// Set PRIMASK: no maskable interrupt is taken any more (the tick stops).
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
// One instruction of nothing. Not a wait-for-interrupt: the firmware never
// enters a low-power mode.
static inline void __NOP(void) { __asm volatile("nop"); }
