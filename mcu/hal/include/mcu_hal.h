// The firmware's hardware layer for the STM32F103xB: clock tree, millisecond
// tick, GPIO, SPI (polled transmit) and USART (single-wire set-up). Written
// for this board and only as wide as the firmware needs; register-level code
// in mcu/hal/src, with a back end supplying hal_backend.h and mcu_reg.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hal_backend.h"
#include "mcu_core.h"
#include "mcu_device.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- status
typedef enum { HAL_OK = 0, HAL_ERROR = 1, HAL_BUSY = 2, HAL_TIMEOUT = 3 } HAL_StatusTypeDef;
typedef enum { HAL_UNLOCKED = 0, HAL_LOCKED = 1 } HAL_LockTypeDef;

#define HAL_MAX_DELAY 0xFFFFFFFFu

// ---------------------------------------------------------------- tick
#define HSE_VALUE 8000000u              // the board's crystal
#define HSI_VALUE 8000000u              // the internal RC oscillator
#define TICK_INT_PRIORITY 15u           // SysTick at the lowest priority
#define HAL_TICK_FREQ_1KHZ 1u           // uwTickFreq: milliseconds per tick
#define HSE_STARTUP_TIMEOUT 100u        // ms
#define PLL_TIMEOUT_VALUE 2u            // ms
#define CLOCKSWITCH_TIMEOUT_VALUE 5000u // ms

// Milliseconds, advanced by SysTick_Handler and read by thread code: a
// word like a register's, so that every read is a fresh load.
extern mcu_reg32_t uwTick;
extern uint32_t uwTickFreq;      // tick step in ms (1: 1 kHz)
extern uint32_t uwTickPrio;      // SysTick priority; 16 (invalid) until HAL_Init
extern uint32_t SystemCoreClock; // HCLK in Hz

void SystemInit(void);
HAL_StatusTypeDef HAL_Init(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
// Returns once the tick has advanced by Delay + 1: at least Delay ms, at most one more.
void HAL_Delay(uint32_t Delay);

#define NVIC_PRIORITYGROUP_4 3u // PRIGROUP 3: four pre-emption bits, no sub-priority
void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);

// Board-support callbacks, supplied by the firmware.
void HAL_MspInit(void);

// ---------------------------------------------------------------- RCC
#define RCC_OSCILLATORTYPE_NONE 0u
#define RCC_OSCILLATORTYPE_HSE 1u
#define RCC_HSE_OFF 0u
#define RCC_HSE_ON 1u
#define RCC_HSE_PREDIV_DIV1 0u
#define RCC_HSE_PREDIV_DIV2 RCC_CFGR_PLLXTPRE
#define RCC_PLL_NONE 0u
#define RCC_PLL_OFF 1u
#define RCC_PLL_ON 2u
#define RCC_PLLSOURCE_HSI_DIV2 0u
#define RCC_PLLSOURCE_HSE RCC_CFGR_PLLSRC
#define RCC_PLL_MUL2 (0UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL4 (2UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL6 (4UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL8 (6UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL9 (7UL << RCC_CFGR_PLLMULL_Pos)
#define RCC_PLL_MUL16 (14UL << RCC_CFGR_PLLMULL_Pos)

typedef struct {
    uint32_t PLLState;  // RCC_PLL_NONE (leave alone), RCC_PLL_OFF, RCC_PLL_ON
    uint32_t PLLSource; // RCC_PLLSOURCE_*
    uint32_t PLLMUL;    // RCC_PLL_MUL*
} RCC_PLLInitTypeDef;

typedef struct {
    uint32_t OscillatorType; // RCC_OSCILLATORTYPE_* to configure
    uint32_t HSEState;       // RCC_HSE_ON or RCC_HSE_OFF
    uint32_t HSEPredivValue; // RCC_HSE_PREDIV_DIV1 or _DIV2
    RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

#define RCC_CLOCKTYPE_SYSCLK 1u
#define RCC_CLOCKTYPE_HCLK 2u
#define RCC_CLOCKTYPE_PCLK1 4u
#define RCC_CLOCKTYPE_PCLK2 8u
#define RCC_SYSCLKSOURCE_HSI 0u
#define RCC_SYSCLKSOURCE_HSE 1u
#define RCC_SYSCLKSOURCE_PLLCLK 2u
#define RCC_SYSCLK_DIV1 (0UL << RCC_CFGR_HPRE_Pos)
#define RCC_SYSCLK_DIV2 (8UL << RCC_CFGR_HPRE_Pos)
#define RCC_HCLK_DIV1 0u
#define RCC_HCLK_DIV2 4u
#define RCC_HCLK_DIV4 5u
#define RCC_HCLK_DIV16 7u

typedef struct {
    uint32_t ClockType;      // RCC_CLOCKTYPE_* to configure
    uint32_t SYSCLKSource;   // RCC_SYSCLKSOURCE_*
    uint32_t AHBCLKDivider;  // RCC_SYSCLK_DIV*
    uint32_t APB1CLKDivider; // RCC_HCLK_DIV*
    uint32_t APB2CLKDivider; // RCC_HCLK_DIV*
} RCC_ClkInitTypeDef;

#define FLASH_LATENCY_0 0u
#define FLASH_LATENCY_1 1u
#define FLASH_LATENCY_2 2u

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency);
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

// Clock enables, with a read-back so that the clock runs before the next
// access to the peripheral.
#define MCU_RCC_ENABLE(reg, bit)  \
    do {                          \
        RCC->reg |= (bit);        \
        (void)(RCC->reg & (bit)); \
    } while (0)
#define __HAL_RCC_AFIO_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_AFIOEN)
#define __HAL_RCC_GPIOA_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_IOPAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_IOPBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_IOPCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_IOPDEN)
#define __HAL_RCC_USART1_CLK_ENABLE() MCU_RCC_ENABLE(APB2ENR, RCC_APB2ENR_USART1EN)
#define __HAL_RCC_SPI2_CLK_ENABLE() MCU_RCC_ENABLE(APB1ENR, RCC_APB1ENR_SPI2EN)
#define __HAL_RCC_PWR_CLK_ENABLE() MCU_RCC_ENABLE(APB1ENR, RCC_APB1ENR_PWREN)

// ---------------------------------------------------------------- GPIO
#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)

typedef enum { GPIO_PIN_RESET = 0, GPIO_PIN_SET } GPIO_PinState;

// Mode: the CNF bits of the pin's nibble (for outputs MODE follows Speed).
#define GPIO_MODE_INPUT 0x00u     // input (floating, or pulled by Pull)
#define GPIO_MODE_OUTPUT_PP 0x10u // general-purpose push-pull output
#define GPIO_MODE_OUTPUT_OD 0x11u // general-purpose open-drain output
#define GPIO_MODE_AF_PP 0x12u     // alternate-function push-pull output
#define GPIO_MODE_AF_OD 0x13u     // alternate-function open-drain output
#define GPIO_NOPULL 0u
#define GPIO_PULLUP 1u
#define GPIO_PULLDOWN 2u
// Speed: the MODE bits of an output pin's nibble.
#define GPIO_SPEED_FREQ_LOW 2u    // 2 MHz
#define GPIO_SPEED_FREQ_MEDIUM 1u // 10 MHz
#define GPIO_SPEED_FREQ_HIGH 3u   // 50 MHz

typedef struct {
    uint32_t Pin;   // GPIO_PIN_* mask
    uint32_t Mode;  // GPIO_MODE_*
    uint32_t Pull;  // GPIO_NOPULL, GPIO_PULLUP, GPIO_PULLDOWN (inputs)
    uint32_t Speed; // GPIO_SPEED_FREQ_* (outputs)
} GPIO_InitTypeDef;

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, const GPIO_InitTypeDef *GPIO_Init);
void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin);

// ---------------------------------------------------------------- SPI
#define SPI_MODE_SLAVE 0u
#define SPI_MODE_MASTER (SPI_CR1_MSTR | SPI_CR1_SSI)
#define SPI_DIRECTION_2LINES 0u
#define SPI_DATASIZE_8BIT 0u
#define SPI_DATASIZE_16BIT SPI_CR1_DFF
#define SPI_POLARITY_LOW 0u
#define SPI_POLARITY_HIGH SPI_CR1_CPOL
#define SPI_PHASE_1EDGE 0u
#define SPI_PHASE_2EDGE SPI_CR1_CPHA
#define SPI_NSS_SOFT SPI_CR1_SSM
#define SPI_BAUDRATEPRESCALER_2 (0UL << SPI_CR1_BR_Pos)
#define SPI_BAUDRATEPRESCALER_8 (2UL << SPI_CR1_BR_Pos)
#define SPI_BAUDRATEPRESCALER_64 (5UL << SPI_CR1_BR_Pos)
#define SPI_BAUDRATEPRESCALER_256 (7UL << SPI_CR1_BR_Pos)
#define SPI_FIRSTBIT_MSB 0u
#define SPI_FIRSTBIT_LSB SPI_CR1_LSBFIRST
#define SPI_TIMODE_DISABLE 0u
#define SPI_CRCCALCULATION_DISABLE 0u

typedef struct {
    uint32_t Mode;
    uint32_t Direction;
    uint32_t DataSize;
    uint32_t CLKPolarity;
    uint32_t CLKPhase;
    uint32_t NSS;
    uint32_t BaudRatePrescaler;
    uint32_t FirstBit;
    uint32_t TIMode;
    uint32_t CRCCalculation;
    uint32_t CRCPolynomial;
} SPI_InitTypeDef;

typedef enum {
    HAL_SPI_STATE_RESET = 0, // not yet set up: HAL_SPI_Init calls HAL_SPI_MspInit
    HAL_SPI_STATE_READY,
    HAL_SPI_STATE_BUSY,
    HAL_SPI_STATE_BUSY_TX,
    HAL_SPI_STATE_ERROR,
} HAL_SPI_StateTypeDef;

#define HAL_SPI_ERROR_NONE 0u
#define HAL_SPI_ERROR_FLAG 0x20u // busy or empty flag not reached in time

typedef struct {
    SPI_TypeDef *Instance;
    SPI_InitTypeDef Init;
    const uint8_t *pTxBuffPtr;
    uint16_t TxXferSize;
    volatile uint16_t TxXferCount;
    HAL_LockTypeDef Lock;
    volatile HAL_SPI_StateTypeDef State;
    volatile uint32_t ErrorCode;
} SPI_HandleTypeDef;

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef *hspi);
// Blocks until the last byte has been clocked out completely (TXE set, then
// BSY clear) or Timeout ms have passed on the tick; received bytes are dropped.
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef *hspi, uint8_t *pData, uint16_t Size, uint32_t Timeout);
void HAL_SPI_MspInit(SPI_HandleTypeDef *spiHandle);

// ---------------------------------------------------------------- UART
#define UART_WORDLENGTH_8B 0u
#define UART_STOPBITS_1 0u
#define UART_PARITY_NONE 0u
#define UART_MODE_TX USART_CR1_TE
#define UART_MODE_TX_RX (USART_CR1_TE | USART_CR1_RE)
#define UART_HWCONTROL_NONE 0u
#define UART_OVERSAMPLING_16 0u

typedef struct {
    uint32_t BaudRate;
    uint32_t WordLength;
    uint32_t StopBits;
    uint32_t Parity;
    uint32_t Mode;
    uint32_t HwFlowCtl;
    uint32_t OverSampling;
} UART_InitTypeDef;

typedef enum {
    HAL_UART_STATE_RESET = 0, // not yet set up: HAL_HalfDuplex_Init calls HAL_UART_MspInit
    HAL_UART_STATE_READY,
    HAL_UART_STATE_BUSY,
    HAL_UART_STATE_BUSY_TX,
    HAL_UART_STATE_ERROR,
} HAL_UART_StateTypeDef;

#define HAL_UART_ERROR_NONE 0u

typedef struct {
    USART_TypeDef *Instance;
    UART_InitTypeDef Init;
    HAL_LockTypeDef Lock;
    volatile HAL_UART_StateTypeDef gState;
    volatile HAL_UART_StateTypeDef RxState;
    volatile uint32_t ErrorCode;
} UART_HandleTypeDef;

// Single-wire half-duplex set-up (HDSEL) of the USART: TX doubles as the line.
HAL_StatusTypeDef HAL_HalfDuplex_Init(UART_HandleTypeDef *huart);
// Polled transmit: each byte once the data register is empty, then the wait
// for the last frame to leave (TC); HAL_TIMEOUT when Timeout ms pass first.
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *huart, const uint8_t *pData, uint16_t Size,
                                    uint32_t Timeout);
void HAL_UART_MspInit(UART_HandleTypeDef *uartHandle);

#ifdef __cplusplus
}
#endif
