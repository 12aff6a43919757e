// STM32F103xB peripheral registers used by the firmware: layouts and bit
// positions from the chip's reference manual (RCC, FLASH, GPIO, SPI, USART).
//
// Only the layouts live here. Where the registers are (the instances GPIOA,
// SPI2, RCC, ...) is the back end's business: hal_backend.h of the chip puts
// them at their bus addresses.
#pragma once

#include <stdint.h>

// The register word, mcu_reg32_t (and mcu_reg8_t for byte-wide registers),
// comes from the back end: a volatile word on the chip.
#include "mcu_reg.h"

typedef struct {
    mcu_reg32_t CR;
    mcu_reg32_t CFGR;
    mcu_reg32_t CIR;
    mcu_reg32_t APB2RSTR;
    mcu_reg32_t APB1RSTR;
    mcu_reg32_t AHBENR;
    mcu_reg32_t APB2ENR;
    mcu_reg32_t APB1ENR;
    mcu_reg32_t BDCR;
    mcu_reg32_t CSR;
} RCC_TypeDef;

typedef struct {
    mcu_reg32_t ACR;
    mcu_reg32_t KEYR;
    mcu_reg32_t OPTKEYR;
    mcu_reg32_t SR;
    mcu_reg32_t CR;
    mcu_reg32_t AR;
    mcu_reg32_t RESERVED;
    mcu_reg32_t OBR;
    mcu_reg32_t WRPR;
} FLASH_TypeDef;

typedef struct {
    mcu_reg32_t CRL; // configuration of pins 0-7, four bits each
    mcu_reg32_t CRH; // configuration of pins 8-15
    mcu_reg32_t IDR;
    mcu_reg32_t ODR;
    mcu_reg32_t BSRR; // low half sets, high half resets; set wins
    mcu_reg32_t BRR;
    mcu_reg32_t LCKR;
} GPIO_TypeDef;

typedef struct {
    mcu_reg32_t CR1;
    mcu_reg32_t CR2;
    mcu_reg32_t SR;
    mcu_reg32_t DR;
    mcu_reg32_t CRCPR;
    mcu_reg32_t RXCRCR;
    mcu_reg32_t TXCRCR;
    mcu_reg32_t I2SCFGR;
    mcu_reg32_t I2SPR;
} SPI_TypeDef;

typedef struct {
    mcu_reg32_t SR;
    mcu_reg32_t DR;
    mcu_reg32_t BRR;
    mcu_reg32_t CR1;
    mcu_reg32_t CR2;
    mcu_reg32_t CR3;
    mcu_reg32_t GTPR;
} USART_TypeDef;

// Bus addresses (the chip back end's instances).
#define FLASH_BASE_ADDR 0x08000000UL
#define SRAM_BASE_ADDR 0x20000000UL
#define SPI1_BASE_ADDR 0x40013000UL
#define SPI2_BASE_ADDR 0x40003800UL
#define USART1_BASE_ADDR 0x40013800UL
#define USART2_BASE_ADDR 0x40004400UL
#define GPIOA_BASE_ADDR 0x40010800UL
#define GPIOB_BASE_ADDR 0x40010C00UL
#define GPIOC_BASE_ADDR 0x40011000UL
#define GPIOD_BASE_ADDR 0x40011400UL
#define RCC_BASE_ADDR 0x40021000UL
#define FLASH_R_BASE_ADDR 0x40022000UL

// RCC_CR
#define RCC_CR_HSION (1UL << 0)
#define RCC_CR_HSIRDY (1UL << 1)
#define RCC_CR_HSEON (1UL << 16)
#define RCC_CR_HSERDY (1UL << 17)
#define RCC_CR_HSEBYP (1UL << 18)
#define RCC_CR_PLLON (1UL << 24)
#define RCC_CR_PLLRDY (1UL << 25)

// RCC_CFGR
#define RCC_CFGR_SW_Pos 0u
#define RCC_CFGR_SW_Msk (3UL << RCC_CFGR_SW_Pos)
#define RCC_CFGR_SWS_Pos 2u
#define RCC_CFGR_SWS_Msk (3UL << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_HPRE_Pos 4u
#define RCC_CFGR_HPRE_Msk (0xFUL << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_PPRE1_Pos 8u
#define RCC_CFGR_PPRE1_Msk (7UL << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 11u
#define RCC_CFGR_PPRE2_Msk (7UL << RCC_CFGR_PPRE2_Pos)
#define RCC_CFGR_PLLSRC (1UL << 16)   // 1: HSE (through PLLXTPRE), 0: HSI / 2
#define RCC_CFGR_PLLXTPRE (1UL << 17) // 1: HSE / 2 into the PLL
#define RCC_CFGR_PLLMULL_Pos 18u
#define RCC_CFGR_PLLMULL_Msk (0xFUL << RCC_CFGR_PLLMULL_Pos)

// RCC_APB2ENR / RCC_APB1ENR
#define RCC_APB2ENR_AFIOEN (1UL << 0)
#define RCC_APB2ENR_IOPAEN (1UL << 2)
#define RCC_APB2ENR_IOPBEN (1UL << 3)
#define RCC_APB2ENR_IOPCEN (1UL << 4)
#define RCC_APB2ENR_IOPDEN (1UL << 5)
#define RCC_APB2ENR_SPI1EN (1UL << 12)
#define RCC_APB2ENR_USART1EN (1UL << 14)
#define RCC_APB1ENR_SPI2EN (1UL << 14)
#define RCC_APB1ENR_USART2EN (1UL << 17)
#define RCC_APB1ENR_PWREN (1UL << 28)

// FLASH_ACR
#define FLASH_ACR_LATENCY_Msk 7UL
#define FLASH_ACR_PRFTBE (1UL << 4)

// SPI_CR1 / SPI_SR / SPI_I2SCFGR
#define SPI_CR1_CPHA (1UL << 0)
#define SPI_CR1_CPOL (1UL << 1)
#define SPI_CR1_MSTR (1UL << 2)
#define SPI_CR1_BR_Pos 3u
#define SPI_CR1_BR_Msk (7UL << SPI_CR1_BR_Pos)
#define SPI_CR1_SPE (1UL << 6)
#define SPI_CR1_LSBFIRST (1UL << 7)
#define SPI_CR1_SSI (1UL << 8)
#define SPI_CR1_SSM (1UL << 9)
#define SPI_CR1_RXONLY (1UL << 10)
#define SPI_CR1_DFF (1UL << 11)
#define SPI_CR1_CRCEN (1UL << 13)
#define SPI_CR1_BIDIMODE (1UL << 15)
#define SPI_SR_RXNE (1UL << 0)
#define SPI_SR_TXE (1UL << 1)
#define SPI_SR_OVR (1UL << 6)
#define SPI_SR_BSY (1UL << 7)
#define SPI_I2SCFGR_I2SMOD (1UL << 11)

// USART_SR
#define USART_SR_TC (1UL << 6)  // transmission complete: the last frame is on the line
#define USART_SR_TXE (1UL << 7) // data register empty
// USART_CR1 / CR2 / CR3
#define USART_CR1_RE (1UL << 2)
#define USART_CR1_TE (1UL << 3)
#define USART_CR1_PS (1UL << 9)
#define USART_CR1_PCE (1UL << 10)
#define USART_CR1_M (1UL << 12)
#define USART_CR1_UE (1UL << 13)
#define USART_CR2_CLKEN (1UL << 11)
#define USART_CR2_STOP_Pos 12u
#define USART_CR2_STOP_Msk (3UL << USART_CR2_STOP_Pos)
#define USART_CR2_LINEN (1UL << 14)
#define USART_CR3_IREN (1UL << 1)
#define USART_CR3_HDSEL (1UL << 3)
#define USART_CR3_SCEN (1UL << 5)
#define USART_CR3_RTSE (1UL << 8)
#define USART_CR3_CTSE (1UL << 9)
