// RCC: the 8 MHz RC oscillator, the 8 MHz crystal oscillator (HSE), the PLL,
// the system clock switch and the bus prescalers, and the peripheral clock
// enables. Ready bits follow their enable bits after a start-up time in
// emulated time; SWS follows SW once the selected source is ready.
#include <cstdio>

#include "machine.h"
#include "stm32_clocks.h"
#include "stm32_rcc.h"

namespace epdboard {

namespace {

stm32::RccBoard rcc_board(const Options &opt) {
    stm32::RccBoard b;
    b.hse_starts = opt.hse_starts;
    b.hse_startup_ns = static_cast<uint64_t>(opt.hse_startup_s * 1e9);
    b.pll_lock_ns = static_cast<uint64_t>(opt.pll_lock_s * 1e9);
    return b;
}

} // namespace

Clocks clocks_of(const Rcc &rcc) {
    const stm32::ClockTree t = stm32::clock_tree(rcc.cfgr);
    Clocks c;
    c.source = t.sws == 1 ? ClockSource::Hse : (t.sws == 2 ? ClockSource::Pll : ClockSource::Hsi);
    c.sysclk = t.sysclk;
    c.hclk = t.hclk;
    c.pclk1 = t.pclk1;
    c.pclk2 = t.pclk2;
    return c;
}

// Ready bits as of now, and the switch of the system clock to SW's source.
void rcc_settle(Machine &m) {
    if (stm32::rcc_settle(m.rcc, m.now_ns(), rcc_board(m.opt))) m.clock_changed();
}

bool rcc_read(Machine &m, uint32_t off, uint32_t &v) {
    rcc_settle(m);
    return stm32::rcc_read(m.rcc, off, v);
}

bool rcc_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    rcc_settle(m);
    const Clocks before = clocks_of(m.rcc);
    if (!stm32::rcc_write(m.rcc, off, v, mask, m.now_ns())) return false;
    rcc_settle(m);
    const Clocks after = clocks_of(m.rcc);
    if (after.hclk != before.hclk) m.clock_changed();
    return true;
}

// Called by the machine when HCLK may have changed: checks what the chip
// needs at the new clock.
void rcc_check_limits(Machine &m) {
    const Clocks c = clocks_of(m.rcc);
    const uint32_t latency = m.flash_if.acr & 7u;
    const uint32_t need = stm32::flash_wait_states_needed(c.sysclk);
    char buf[160];
    if (latency < need) {
        std::snprintf(buf, sizeof buf,
                      "SYSCLK %.1f MHz with %u flash wait state(s): the flash needs %u at this clock",
                      c.sysclk / 1e6, latency, need);
        m.board_error(buf);
    }
    if (c.sysclk > stm32::kMaxSysclkHz || c.pclk1 > stm32::kMaxPclk1Hz) {
        std::snprintf(buf, sizeof buf, "clock above the chip's limits: SYSCLK %.1f MHz, PCLK1 %.1f MHz",
                      c.sysclk / 1e6, c.pclk1 / 1e6);
        m.diag(buf);
    }
}

} // namespace epdboard
