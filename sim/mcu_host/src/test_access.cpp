// What hal_host.h offers tests: the modeled chip's reset, its clocks and
// pins as the hardware runs them, and what it saw.
#include "model.h"

namespace halhost {

using detail::ensure_init;
using detail::model;
using detail::Quiet;

void reset(const Options &options) { detail::power_on(options); }

const Options &options() {
    ensure_init();
    return model().options;
}

// SPI2's rate is worked out from pclk1, so the bus clocks are filled in before it.
Clocks clocks() {
    Quiet quiet;
    ensure_init();
    Clocks c{};
    c.sysclk = detail::sysclk_hz();
    c.hclk = detail::hclk_hz();
    c.pclk1 = detail::pclk1_hz();
    c.pclk2 = detail::pclk2_hz();
    c.spi2_sck = stm32::spi_sck_hz(model().spi[1].cr1, c.pclk1);
    c.flash_latency = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    c.prefetch = (FLASH->ACR & FLASH_ACR_PRFTBE) != 0u;
    const stm32::SysTickRegs &t = model().systick;
    // A period is rvr + 1 ticks. With rvr 71999, one cycle a tick and 72 MHz it is 72000 * 10^12 /
    // 72000000 = 10^9 ps, that is 1 ms. Multiplying before dividing keeps the precision.
    c.tick_period_ps = detail::tick_running() ? (uint64_t{t.rvr} + 1u) * stm32::systick_tick_cycles(t) *
                                                    1000000000000ull / model().cycle_hz
                                              : 0;
    return c;
}

// The port is a capital letter from 'A' to 'D'. Another port, or a number outside 0..15, gives the
// value-initialised Pin. An unclocked port still reports its configuration, but its level is 0.
Pin pin(char port, int number) {
    Quiet quiet;
    ensure_init();
    const int p = port - 'A';
    Pin result{};
    if (p < 0 || p > 3 || number < 0 || number > 15) return result;
    result.clocked = detail::gpio_clocked(p);
    const GPIO_TypeDef &g = model().gpio[p];
    result.config = static_cast<uint8_t>(detail::pin_config(g, number));
    // The level below is read from IDR, so IDR is brought up to date first.
    if (result.clocked) detail::update_idr(p);
    result.level = result.clocked ? static_cast<int>((hal_host_regs.gpio[p].IDR >> number) & 1u) : 0;
    return result;
}

bool primask() {
    ensure_init();
    return model().primask;
}

// Returns the model's own list, not a copy.
const std::vector<BusyRead> &busy_reads() {
    ensure_init();
    return model().busy_reads;
}

uint64_t cs_frames() {
    ensure_init();
    return model().cs_frames;
}

uint64_t usart1_bytes() {
    ensure_init();
    return model().usart1_bytes;
}

const std::string &usart1_sent() {
    ensure_init();
    return model().usart1_sent;
}

const std::vector<std::string> &diagnostics() {
    ensure_init();
    return model().diagnostics;
}

void run_exception(Exception exception, void (*handler)(void)) {
    detail::enter_exception(exception, handler);
}

} // namespace halhost
