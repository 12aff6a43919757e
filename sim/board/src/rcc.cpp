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

namespace {

void note_wait(Machine &m, RccWaitKind kind, bool unfinished) {
    Machine::RccWait &w = m.rcc_waits[kind];
    if (!unfinished) {
        w.pending = false;
        return;
    }
    const uint64_t now = m.now_ns();
    if (!w.pending) w.first_ns = now;
    w.pending = true;
    w.last_ns = now;
}

} // namespace

bool rcc_read(Machine &m, uint32_t off, uint32_t &v) {
    rcc_settle(m);
    if (!stm32::rcc_read(m.rcc, off, v)) return false;
    using namespace stm32::rcc_bits;
    if (off == 0x00) {
        note_wait(m, kWaitHse, (v & kHseOn) && !(v & kHseRdy));
        note_wait(m, kWaitPll, (v & kPllOn) && !(v & kPllRdy));
    } else if (off == 0x04) {
        const uint32_t sw = v & 3u, sws = (v >> 2) & 3u;
        note_wait(m, kWaitSwitch, sw != 3u && sw != sws);
    }
    return true;
}

std::string rcc_unfinished_wait(const Machine &m) {
    const Machine::RccWait *last = nullptr;
    int kind = 0;
    for (int k = 0; k < 3; k++)
        if (m.rcc_waits[k].pending && (!last || m.rcc_waits[k].last_ns > last->last_ns)) {
            last = &m.rcc_waits[k];
            kind = k;
        }
    if (!last) return std::string();
    static const char *const sources[4] = {"the RC oscillator (HSI)", "the crystal (HSE)", "the PLL", "?"};
    std::string what = kind == kWaitHse ? "the 8 MHz crystal (HSE) never became ready"
                       : kind == kWaitPll
                           ? "the PLL never locked"
                           : std::string("the system clock never switched to ") + sources[m.rcc.cfgr & 3u];
    char buf[64];
    std::snprintf(buf, sizeof buf, " (polled for %.1f ms)", (last->last_ns - last->first_ns) / 1e6);
    return what + buf;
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
