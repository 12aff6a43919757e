// The STM32F103's clock tree as its models compute it: SYSCLK from the
// source RCC_CFGR's SWS names (the 8 MHz RC oscillator, the 8 MHz crystal,
// or the PLL from either), HCLK through the AHB prescaler, PCLK1 and PCLK2
// through the APB prescalers; and the flash wait states a SYSCLK needs.
// Used by the board emulator and by the firmware's host back end alike.
#pragma once

#include <cstdint>

namespace stm32 {

constexpr uint32_t kHsiHz = 8000000;
constexpr uint32_t kHseHz = 8000000; // the board's crystal
constexpr uint32_t kMaxSysclkHz = 72000000;
constexpr uint32_t kMaxPclk1Hz = 36000000;

constexpr uint32_t kCfgrPllSrc = 1u << 16;   // 1: HSE (through PLLXTPRE), 0: HSI / 2
constexpr uint32_t kCfgrPllXtPre = 1u << 17; // HSE / 2 into the PLL

// HPRE: /1, then /2 to /512 without /32; PPRE: /1, then /2 to /16.
constexpr uint32_t ahb_divider(uint32_t hpre) {
    return hpre < 8 ? 1u : (hpre < 12 ? 2u << (hpre - 8) : 64u << (hpre - 12));
}
constexpr uint32_t apb_divider(uint32_t ppre) { return ppre < 4 ? 1u : 2u << (ppre - 4); }

// The PLL's output for the source and factor in cfgr (PLLMUL 14 and 15 are x16).
constexpr uint32_t pll_hz(uint32_t cfgr) {
    const uint32_t mul_bits = (cfgr >> 18) & 0xFu;
    const uint32_t mul = mul_bits >= 14 ? 16u : mul_bits + 2u;
    const uint32_t in = (cfgr & kCfgrPllSrc) ? ((cfgr & kCfgrPllXtPre) ? kHseHz / 2 : kHseHz) : kHsiHz / 2;
    return in * mul;
}

struct ClockTree {
    uint32_t sws; // the source in force: 0 HSI, 1 HSE, 2 PLL
    uint32_t sysclk, hclk, pclk1, pclk2;
};

constexpr ClockTree clock_tree(uint32_t cfgr) {
    ClockTree c{};
    c.sws = (cfgr >> 2) & 3u;
    c.sysclk = c.sws == 1 ? kHseHz : (c.sws == 2 ? pll_hz(cfgr) : kHsiHz);
    c.hclk = c.sysclk / ahb_divider((cfgr >> 4) & 0xFu);
    c.pclk1 = c.hclk / apb_divider((cfgr >> 8) & 0x7u);
    c.pclk2 = c.hclk / apb_divider((cfgr >> 11) & 0x7u);
    return c;
}

// No wait state up to 24 MHz, one up to 48 MHz, two up to 72 MHz.
constexpr uint32_t flash_wait_states_needed(uint32_t sysclk) {
    return sysclk <= 24000000u ? 0u : (sysclk <= 48000000u ? 1u : 2u);
}

} // namespace stm32
