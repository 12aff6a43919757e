// RCC: the 8 MHz RC oscillator, the 8 MHz crystal oscillator (HSE), the PLL,
// the system clock switch and the bus prescalers, and the peripheral clock
// enables. Ready bits follow their enable bits after a start-up time in
// emulated time; SWS follows SW once the selected source is ready.
#include <cstdio>

#include "machine.h"
#include "stm32_clocks.h"

namespace epdboard {

namespace {

constexpr uint32_t kHsiOn = 1u << 0, kHsiRdy = 1u << 1, kHseOn = 1u << 16, kHseRdy = 1u << 17,
                   kHseByp = 1u << 18, kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kCrWritable = kHsiOn | (0x1Fu << 3) | kHseOn | kHseByp | (1u << 19) | kPllOn;
constexpr uint32_t kPllSrc = 1u << 16, kPllXtPre = 1u << 17;
constexpr uint32_t kPllConfig = kPllSrc | kPllXtPre | (0xFu << 18);
constexpr uint32_t kCfgrWritable = 0x3u | (0xFu << 4) | (0x7u << 8) | (0x7u << 11) | (0x3u << 14) |
                                   kPllConfig | (1u << 22) | (0x7u << 24);

bool hse_ready(const Machine &m) {
    return (m.rcc.cr & kHseOn) && m.opt.hse_starts &&
           m.now_ns() >= m.rcc.hse_on_ns + static_cast<uint64_t>(m.opt.hse_startup_s * 1e9);
}

bool pll_ready(const Machine &m) {
    if (!(m.rcc.cr & kPllOn)) return false;
    if ((m.rcc.cfgr & kPllSrc) && !hse_ready(m)) return false;  // no input, no lock
    return m.now_ns() >= m.rcc.pll_on_ns + static_cast<uint64_t>(m.opt.pll_lock_s * 1e9);
}

bool source_ready(const Machine &m, uint32_t sw) {
    switch (sw) {
    case 0: return (m.rcc.cr & kHsiOn) != 0;
    case 1: return hse_ready(m);
    case 2: return pll_ready(m);
    default: return false;
    }
}

}  // namespace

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
    Rcc &r = m.rcc;
    r.cr = (r.cr & ~(kHsiRdy | kHseRdy | kPllRdy)) | ((r.cr & kHsiOn) ? kHsiRdy : 0u) |
           (hse_ready(m) ? kHseRdy : 0u) | (pll_ready(m) ? kPllRdy : 0u);
    const uint32_t sw = r.cfgr & 3u;
    const uint32_t sws = (r.cfgr >> 2) & 3u;
    if (sw != sws && sw != 3u && source_ready(m, sw)) {
        r.cfgr = (r.cfgr & ~(3u << 2)) | (sw << 2);
        m.clock_changed();
    }
}

bool rcc_read(Machine &m, uint32_t off, uint32_t &v) {
    rcc_settle(m);
    const Rcc &r = m.rcc;
    switch (off) {
    case 0x00: v = r.cr; return true;
    case 0x04: v = r.cfgr; return true;
    case 0x08: v = r.cir; return true;
    case 0x0C: v = r.apb2rstr; return true;
    case 0x10: v = r.apb1rstr; return true;
    case 0x14: v = r.ahbenr; return true;
    case 0x18: v = r.apb2enr; return true;
    case 0x1C: v = r.apb1enr; return true;
    case 0x20: v = r.bdcr; return true;
    case 0x24: v = r.csr; return true;
    default: return false;
    }
}

bool rcc_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    rcc_settle(m);
    Rcc &r = m.rcc;
    auto merge = [&](uint32_t old, uint32_t writable) { return (old & ~(mask & writable)) | (v & mask & writable); };
    const Clocks before = clocks_of(r);
    switch (off) {
    case 0x00: {
        uint32_t cr = merge(r.cr, kCrWritable);
        // A running system clock cannot be switched off under the core.
        const uint32_t sws = (r.cfgr >> 2) & 3u;
        if (sws == 0) cr |= kHsiOn;
        if (sws == 1 || (sws == 2 && (r.cfgr & kPllSrc))) cr |= kHseOn;
        if (sws == 2) cr |= kPllOn;
        if ((cr & kHseOn) && !(r.cr & kHseOn)) r.hse_on_ns = m.now_ns();
        if ((cr & kPllOn) && !(r.cr & kPllOn)) r.pll_on_ns = m.now_ns();
        r.cr = cr;
        break;
    }
    case 0x04: {
        uint32_t cfgr = merge(r.cfgr, kCfgrWritable);
        if (r.cr & kPllOn) cfgr = (cfgr & ~kPllConfig) | (r.cfgr & kPllConfig);  // locked while on
        r.cfgr = cfgr;
        break;
    }
    case 0x08: r.cir = merge(r.cir, 0x00001F00u); break;  // ready interrupt enables; flags not modelled
    case 0x0C: r.apb2rstr = merge(r.apb2rstr, 0x0038FFFDu); break;
    case 0x10: r.apb1rstr = merge(r.apb1rstr, 0x3AFEC9FFu); break;
    case 0x14: r.ahbenr = merge(r.ahbenr, 0x557u); break;
    case 0x18: r.apb2enr = merge(r.apb2enr, 0x0038FFFDu); break;
    case 0x1C: r.apb1enr = merge(r.apb1enr, 0x3AFEC9FFu); break;
    case 0x20: r.bdcr = merge(r.bdcr, 0x00018305u); break;
    case 0x24: r.csr = merge(r.csr, 0x1u); break;
    default: return false;
    }
    rcc_settle(m);
    const Clocks after = clocks_of(r);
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

}  // namespace epdboard
