// Clock tree: crystal oscillator, PLL, bus dividers and flash wait states.
#include "mcu_hal.h"

namespace {

uint32_t read_cr() {
    HAL_BEFORE_READ(&RCC->CR);
    return RCC->CR;
}

uint32_t read_cfgr() {
    HAL_BEFORE_READ(&RCC->CFGR);
    return RCC->CFGR;
}

void write_cr(uint32_t value) {
    RCC->CR = value;
    HAL_AFTER_WRITE(&RCC->CR);
}

void write_cfgr(uint32_t value) {
    RCC->CFGR = value;
    HAL_AFTER_WRITE(&RCC->CFGR);
}

// Waits until (CR & flag) is set (want true) or clear, at most timeout ms.
bool wait_cr(uint32_t flag, bool want, uint32_t timeout) {
    const uint32_t start = HAL_GetTick();
    while (((read_cr() & flag) != 0u) != want) {
        if (HAL_GetTick() - start > timeout) return false;
    }
    return true;
}

uint32_t sysclk_source() { return (read_cfgr() & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos; }

bool hse_drives_core() {
    const uint32_t source = sysclk_source();
    return source == RCC_SYSCLKSOURCE_HSE ||
           (source == RCC_SYSCLKSOURCE_PLLCLK && (read_cfgr() & RCC_CFGR_PLLSRC) != 0u);
}

uint32_t flash_latency() {
    HAL_BEFORE_READ(&FLASH->ACR);
    return FLASH->ACR & FLASH_ACR_LATENCY_Msk;
}

bool set_flash_latency(uint32_t latency) {
    HAL_BEFORE_READ(&FLASH->ACR);
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_Msk) | latency;
    HAL_AFTER_WRITE(&FLASH->ACR);
    return flash_latency() == latency;
}

// Right shifts of the AHB (HPRE) and APB (PPRE) prescaler codes.
const uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct) {
    if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
    const RCC_OscInitTypeDef &osc = *RCC_OscInitStruct;

    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0u) {
        if (osc.HSEState != RCC_HSE_ON && osc.HSEState != RCC_HSE_OFF) return HAL_ERROR;
        if (hse_drives_core()) {
            // The crystal clocks the core: it cannot be stopped under it.
            if (osc.HSEState == RCC_HSE_OFF) return HAL_ERROR;
        } else {
            const bool on = osc.HSEState == RCC_HSE_ON;
            const uint32_t cr = read_cr();
            write_cr(on ? (cr | RCC_CR_HSEON) : (cr & ~(RCC_CR_HSEON | RCC_CR_HSEBYP)));
            if (!wait_cr(RCC_CR_HSERDY, on, HSE_STARTUP_TIMEOUT)) return HAL_TIMEOUT;
        }
    }

    if (osc.PLL.PLLState != RCC_PLL_NONE) {
        if (osc.PLL.PLLState != RCC_PLL_ON && osc.PLL.PLLState != RCC_PLL_OFF) return HAL_ERROR;
        // The PLL cannot be reconfigured while it clocks the core.
        if (sysclk_source() == RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;
        write_cr(read_cr() & ~RCC_CR_PLLON);
        if (!wait_cr(RCC_CR_PLLRDY, false, PLL_TIMEOUT_VALUE)) return HAL_TIMEOUT;
        if (osc.PLL.PLLState == RCC_PLL_ON) {
            if ((osc.PLL.PLLMUL & ~RCC_CFGR_PLLMULL_Msk) != 0u ||
                (osc.PLL.PLLSource & ~RCC_CFGR_PLLSRC) != 0u)
                return HAL_ERROR;
            uint32_t cfgr = read_cfgr() & ~(RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL_Msk);
            cfgr |= osc.PLL.PLLSource | osc.PLL.PLLMUL;
            if (osc.PLL.PLLSource == RCC_PLLSOURCE_HSE) cfgr |= osc.HSEPredivValue & RCC_CFGR_PLLXTPRE;
            write_cfgr(cfgr);
            write_cr(read_cr() | RCC_CR_PLLON);
            if (!wait_cr(RCC_CR_PLLRDY, true, PLL_TIMEOUT_VALUE)) return HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency) {
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_LATENCY_2) return HAL_ERROR;
    const RCC_ClkInitTypeDef &clk = *RCC_ClkInitStruct;

    // More wait states before the clock goes up.
    if (FLatency > flash_latency() && !set_flash_latency(FLatency)) return HAL_ERROR;

    if ((clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0u) {
        // Both APB buses at their slowest while HCLK changes, so that neither
        // runs too fast in between.
        uint32_t cfgr = read_cfgr();
        if ((clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0u)
            cfgr |= RCC_HCLK_DIV16 << RCC_CFGR_PPRE1_Pos;
        if ((clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0u)
            cfgr |= RCC_HCLK_DIV16 << RCC_CFGR_PPRE2_Pos;
        write_cfgr(cfgr);
        write_cfgr((read_cfgr() & ~RCC_CFGR_HPRE_Msk) | (clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk));
    }

    if ((clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0u) {
        uint32_t ready = 0u;
        switch (clk.SYSCLKSource) {
            case RCC_SYSCLKSOURCE_HSI: ready = RCC_CR_HSIRDY; break;
            case RCC_SYSCLKSOURCE_HSE: ready = RCC_CR_HSERDY; break;
            case RCC_SYSCLKSOURCE_PLLCLK: ready = RCC_CR_PLLRDY; break;
            default: return HAL_ERROR;
        }
        if ((read_cr() & ready) == 0u) return HAL_ERROR;
        write_cfgr((read_cfgr() & ~RCC_CFGR_SW_Msk) | (clk.SYSCLKSource << RCC_CFGR_SW_Pos));
        const uint32_t start = HAL_GetTick();
        while (sysclk_source() != clk.SYSCLKSource) {
            if (HAL_GetTick() - start > CLOCKSWITCH_TIMEOUT_VALUE) return HAL_TIMEOUT;
        }
    }

    // Fewer wait states only once the clock has come down.
    if (FLatency < flash_latency() && !set_flash_latency(FLatency)) return HAL_ERROR;

    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0u)
        write_cfgr((read_cfgr() & ~RCC_CFGR_PPRE1_Msk) |
                   ((clk.APB1CLKDivider << RCC_CFGR_PPRE1_Pos) & RCC_CFGR_PPRE1_Msk));
    if ((clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0u)
        write_cfgr((read_cfgr() & ~RCC_CFGR_PPRE2_Msk) |
                   ((clk.APB2CLKDivider << RCC_CFGR_PPRE2_Pos) & RCC_CFGR_PPRE2_Msk));

    SystemCoreClock = HAL_RCC_GetHCLKFreq();
    // The SysTick counts HCLK cycles: re-derive 1 kHz at the priority it has.
    return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
    const uint32_t cfgr = read_cfgr();
    switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
        case RCC_SYSCLKSOURCE_HSE: return HSE_VALUE;
        case RCC_SYSCLKSOURCE_PLLCLK: {
            uint32_t mul = ((cfgr & RCC_CFGR_PLLMULL_Msk) >> RCC_CFGR_PLLMULL_Pos) + 2u;
            if (mul > 16u) mul = 16u;
            uint32_t in = HSI_VALUE / 2u;
            if ((cfgr & RCC_CFGR_PLLSRC) != 0u)
                in = (cfgr & RCC_CFGR_PLLXTPRE) != 0u ? HSE_VALUE / 2u : HSE_VALUE;
            return in * mul;
        }
        default: return HSI_VALUE;
    }
}

uint32_t HAL_RCC_GetHCLKFreq(void) {
    return HAL_RCC_GetSysClockFreq() >> kAhbShift[(read_cfgr() & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos];
}

uint32_t HAL_RCC_GetPCLK1Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[(read_cfgr() & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
    return HAL_RCC_GetHCLKFreq() >> kApbShift[(read_cfgr() & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos];
}

}  // extern "C"
