// Clock tree: crystal oscillator, PLL, bus dividers and flash wait states.
//
// This layer brings up the one clock path the board has: the crystal, the
// PLL from it, the core switched to the PLL. Records asking for anything
// else (the internal oscillator as PLL input, stopping the crystal, another
// SYSCLK source) are refused with HAL_ERROR instead of being half done.
// Every step is read back: an oscillator that does not start, a PLL that
// does not lock or a switch that does not happen ends in HAL_TIMEOUT.
#include "mcu_hal.h"

namespace {

uint32_t read_cr() { return RCC->CR; }
uint32_t read_cfgr() { return RCC->CFGR; }

// Waits until (reg() & mask) == want, at most timeout ms.
template <uint32_t (*reg)()>
bool wait_for(uint32_t mask, uint32_t want, uint32_t timeout) {
    const uint32_t start = HAL_GetTick();
    while ((reg() & mask) != want) {
        if (HAL_GetTick() - start > timeout) return false;
    }
    return true;
}

uint32_t sysclk_source() { return (read_cfgr() & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos; }

// The PLL's output for the source and factor in cfgr.
uint32_t pll_hz(uint32_t cfgr) {
    uint32_t mul = ((cfgr & RCC_CFGR_PLLMULL_Msk) >> RCC_CFGR_PLLMULL_Pos) + 2u;
    if (mul > 16u) mul = 16u;
    uint32_t in = HSI_VALUE / 2u;
    if ((cfgr & RCC_CFGR_PLLSRC) != 0u) in = (cfgr & RCC_CFGR_PLLXTPRE) != 0u ? HSE_VALUE / 2u : HSE_VALUE;
    return in * mul;
}

// Right shifts of the AHB (HPRE: /2 to /512, no /32) and APB (PPRE: /2 to
// /16) prescaler codes.
uint32_t ahb_shift(uint32_t code) { return code < 8u ? 0u : code - 7u + (code >= 12u ? 1u : 0u); }
uint32_t apb_shift(uint32_t code) { return code < 4u ? 0u : code - 3u; }

} // namespace

extern "C" {

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct) {
    if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
    const RCC_OscInitTypeDef &osc = *RCC_OscInitStruct;
    if (osc.OscillatorType != RCC_OSCILLATORTYPE_HSE || osc.HSEState != RCC_HSE_ON ||
        osc.PLL.PLLState != RCC_PLL_ON || osc.PLL.PLLSource != RCC_PLLSOURCE_HSE ||
        (osc.PLL.PLLMUL & ~RCC_CFGR_PLLMULL_Msk) != 0u || (osc.HSEPredivValue & ~RCC_CFGR_PLLXTPRE) != 0u)
        return HAL_ERROR;
    // The PLL cannot be reconfigured while it clocks the core.
    if (sysclk_source() == RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;

    RCC->CR = read_cr() | RCC_CR_HSEON;
    if (!wait_for<read_cr>(RCC_CR_HSERDY, RCC_CR_HSERDY, HSE_STARTUP_TIMEOUT)) return HAL_TIMEOUT;
    // Source and factor only take while the PLL is off.
    RCC->CR = read_cr() & ~RCC_CR_PLLON;
    if (!wait_for<read_cr>(RCC_CR_PLLRDY, 0u, PLL_TIMEOUT_VALUE)) return HAL_TIMEOUT;
    RCC->CFGR = (read_cfgr() & ~(RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL_Msk)) |
                RCC_CFGR_PLLSRC | osc.HSEPredivValue | osc.PLL.PLLMUL;
    RCC->CR = read_cr() | RCC_CR_PLLON;
    if (!wait_for<read_cr>(RCC_CR_PLLRDY, RCC_CR_PLLRDY, PLL_TIMEOUT_VALUE)) return HAL_TIMEOUT;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency) {
    constexpr uint32_t kAll =
        RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_LATENCY_2) return HAL_ERROR;
    const RCC_ClkInitTypeDef &clk = *RCC_ClkInitStruct;
    if (clk.ClockType != kAll || clk.SYSCLKSource != RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;
    if ((read_cr() & RCC_CR_PLLRDY) == 0u) return HAL_ERROR;

    // The wait states first: the PLL is faster than the internal oscillator
    // the core leaves, and it cannot have changed while clocking the core.
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_Msk) | FLatency;
    if ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) != FLatency) return HAL_ERROR;

    // Both APB buses at their slowest while HCLK changes, so that neither
    // runs too fast in between; then the AHB divider and the switch.
    RCC->CFGR = read_cfgr() | RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk;
    RCC->CFGR = (read_cfgr() & ~RCC_CFGR_HPRE_Msk) | (clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk);
    RCC->CFGR = (read_cfgr() & ~RCC_CFGR_SW_Msk) | (RCC_SYSCLKSOURCE_PLLCLK << RCC_CFGR_SW_Pos);
    if (!wait_for<read_cfgr>(RCC_CFGR_SWS_Msk, RCC_SYSCLKSOURCE_PLLCLK << RCC_CFGR_SWS_Pos,
                             CLOCKSWITCH_TIMEOUT_VALUE))
        return HAL_TIMEOUT;
    RCC->CFGR = (read_cfgr() & ~(RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk)) |
                ((clk.APB1CLKDivider << RCC_CFGR_PPRE1_Pos) & RCC_CFGR_PPRE1_Msk) |
                ((clk.APB2CLKDivider << RCC_CFGR_PPRE2_Pos) & RCC_CFGR_PPRE2_Msk);

    const uint32_t cfgr = read_cfgr();
    SystemCoreClock = pll_hz(cfgr) >> ahb_shift((cfgr & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos);
    // The SysTick counts HCLK cycles: re-derive 1 kHz at the priority it has.
    return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
    const uint32_t cfgr = read_cfgr();
    switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
    case RCC_SYSCLKSOURCE_HSE:
        return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK:
        return pll_hz(cfgr);
    default:
        return HSI_VALUE;
    }
}

// HCLK is the core clock HAL_RCC_ClockConfig set (SystemCoreClock).
uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
    return SystemCoreClock >> apb_shift((read_cfgr() & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos);
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
    return SystemCoreClock >> apb_shift((read_cfgr() & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos);
}

} // extern "C"
