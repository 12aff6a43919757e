// RCC and the flash interface of the modeled chip: the clock tree as the
// registers set it (the crystal and the PLL ready at once, unless a fault
// stops them), the peripherals' clock enables, the flash wait states, and
// what they bring with them (a register block that appears with its clock,
// a diagnostic for a clock over its limit).
#include <cstring>
#include <string>

#include "epd_sim.h"
#include "model.h"

namespace halhost::detail {

namespace {

stm32::ClockTree clock_tree() { return stm32::clock_tree(RCC->CFGR); }

void check_clock_limits() {
    const uint32_t sys = sysclk_hz();
    if (sys > stm32::kMaxSysclkHz) diag("SYSCLK " + std::to_string(sys) + " Hz is over the chip's 72 MHz");
    if (pclk1_hz() > stm32::kMaxPclk1Hz)
        diag("PCLK1 " + std::to_string(pclk1_hz()) + " Hz is over APB1's 36 MHz");
    const uint32_t latency = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    const uint32_t needed = stm32::flash_wait_states_needed(sys);
    if (latency < needed)
        diag("flash has " + std::to_string(latency) + " wait states for SYSCLK " + std::to_string(sys) +
             " Hz (needs " + std::to_string(needed) + ")");
}

// Brings a peripheral's visible registers in or out with its clock.
void apply_peripheral_clocks() {
    Model &m = model();
    for (int p = 0; p < 4; p++) {
        if (gpio_clocked(p)) {
            hal_host_regs.gpio[p] = m.gpio[p];
            update_idr(p);
        } else {
            std::memset(&hal_host_regs.gpio[p], 0, sizeof(GPIO_TypeDef));
        }
    }
    for (int i = 0; i < 2; i++) show_spi(i);
    for (int i = 0; i < 2; i++) show_usart(i);
    update_panel_lines();
}

stm32::RccBoard rcc_board() {
    const Faults &f = model().options.faults;
    stm32::RccBoard b;
    b.hse_starts = !f.crystal_dead;
    b.hse_startup_ns = 0; // ready at the next look
    b.pll_lock_ns = 0;
    b.pll_locks = !f.pll_never_locks;
    b.switch_follows = !f.clock_switch_stuck;
    return b;
}

} // namespace

bool gpio_clocked(int port) { return (RCC->APB2ENR & (RCC_APB2ENR_IOPAEN << port)) != 0u; }
bool spi_clocked(int index) {
    if (index == 0) return (RCC->APB2ENR & RCC_APB2ENR_SPI1EN) != 0u;
    return (RCC->APB1ENR & RCC_APB1ENR_SPI2EN) != 0u && !model().options.faults.spi2_clock_dead;
}
bool usart_clocked(int index) {
    if (index == 0)
        return (RCC->APB2ENR & RCC_APB2ENR_USART1EN) != 0u && !model().options.faults.usart1_clock_dead;
    return (RCC->APB1ENR & RCC_APB1ENR_USART2EN) != 0u;
}

uint32_t sysclk_hz() { return clock_tree().sysclk; }
uint32_t hclk_hz() { return clock_tree().hclk; }
uint32_t pclk1_hz() { return clock_tree().pclk1; }
uint32_t pclk2_hz() { return clock_tree().pclk2; }

void show_rcc() { show(hal_host_regs.rcc, model().rcc, stm32::rcc_read); }

void rcc_access(const volatile void *reg, bool write) {
    Model &m = model();
    const uint32_t before_cfgr = m.rcc.cfgr;
    const uint64_t now = epdsim::now_ns();
    if (write) {
        bool pll_config_kept = false;
        stm32::rcc_write(m.rcc, offset_in(reg, hal_host_regs.rcc), written(reg), 0xFFFFFFFFu, now,
                         &pll_config_kept);
        if (pll_config_kept) diag("PLL source or factor written while the PLL runs");
    }
    stm32::rcc_settle(m.rcc, now, rcc_board());
    show_rcc();
    const uint32_t clock_bits =
        RCC_CFGR_SWS_Msk | RCC_CFGR_HPRE_Msk | RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk;
    if (((m.rcc.cfgr ^ before_cfgr) & clock_bits) != 0u) {
        check_clock_limits();
        clock_changed();
    }
    if (write && (reg == &RCC->APB1ENR || reg == &RCC->APB2ENR)) apply_peripheral_clocks();
}

void show_flash_if() { show(hal_host_regs.flash, model().flash_if, stm32::flash_if_read); }

void flash_access(const volatile void *reg, bool write) {
    if (!write) return;
    const uint32_t off = offset_in(reg, hal_host_regs.flash);
    stm32::flash_if_write(model().flash_if, off, written(reg), 0xFFFFFFFFu);
    show_flash_if();
    if (off == 0) check_clock_limits();
}

} // namespace halhost::detail
