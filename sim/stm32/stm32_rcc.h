// The STM32F103's RCC as its models run it: the 8 MHz RC oscillator, the
// crystal oscillator (HSE), the PLL, the system clock switch, the bus
// prescalers and the reset and clock-enable registers. Ready bits follow
// their enable bits after a start-up time; SWS follows SW once the chosen
// source is ready; an oscillator that clocks the core cannot be stopped,
// and the PLL's source and factor only change while it is off. Used by the
// board emulator and by the firmware's host back end alike, each with its
// own clock (nanoseconds of emulated time) and start-up times.
#pragma once

#include <cstdint>

namespace stm32 {

struct Rcc {
    uint32_t cr = 0x00000083; // HSION, HSIRDY, HSITRIM 16
    uint32_t cfgr = 0;
    uint32_t cir = 0;
    uint32_t apb2rstr = 0;
    uint32_t apb1rstr = 0;
    uint32_t ahbenr = 0x14; // SRAM and FLITF clocks on
    uint32_t apb2enr = 0;
    uint32_t apb1enr = 0;
    uint32_t bdcr = 0;
    uint32_t csr = 0x0C000000; // PINRSTF, PORRSTF
    uint64_t hse_on_ns = 0;    // when HSEON was last set
    uint64_t pll_on_ns = 0;    // when PLLON was last set
};

// The board around the RCC: its crystal, and faults built into it.
struct RccBoard {
    bool hse_starts = true;            // false: the crystal never oscillates
    uint64_t hse_startup_ns = 1500000; // HSEON to HSERDY
    uint64_t pll_lock_ns = 200000;     // PLLON to PLLRDY
    bool pll_locks = true;             // false: PLLRDY never sets
    bool switch_follows = true;        // false: SWS never follows SW
};

namespace rcc_bits {
constexpr uint32_t kHsiOn = 1u << 0, kHsiRdy = 1u << 1, kHseOn = 1u << 16, kHseRdy = 1u << 17,
                   kHseByp = 1u << 18, kPllOn = 1u << 24, kPllRdy = 1u << 25;
constexpr uint32_t kCrWritable = kHsiOn | (0x1Fu << 3) | kHseOn | kHseByp | (1u << 19) | kPllOn;
constexpr uint32_t kPllSrc = 1u << 16, kPllXtPre = 1u << 17;
constexpr uint32_t kPllConfig = kPllSrc | kPllXtPre | (0xFu << 18);
constexpr uint32_t kCfgrWritable =
    0x3u | (0xFu << 4) | (0x7u << 8) | (0x7u << 11) | (0x3u << 14) | kPllConfig | (1u << 22) | (0x7u << 24);
} // namespace rcc_bits

inline bool rcc_hse_ready(const Rcc &r, uint64_t now_ns, const RccBoard &b) {
    return (r.cr & rcc_bits::kHseOn) && b.hse_starts && now_ns >= r.hse_on_ns + b.hse_startup_ns;
}

inline bool rcc_pll_ready(const Rcc &r, uint64_t now_ns, const RccBoard &b) {
    if (!(r.cr & rcc_bits::kPllOn) || !b.pll_locks) return false;
    if ((r.cfgr & rcc_bits::kPllSrc) && !rcc_hse_ready(r, now_ns, b)) return false; // no input, no lock
    return now_ns >= r.pll_on_ns + b.pll_lock_ns;
}

// Ready bits as of now, and the switch of the system clock to SW's source.
// Returns true when the switch happened (the system clock changed).
inline bool rcc_settle(Rcc &r, uint64_t now_ns, const RccBoard &b) {
    using namespace rcc_bits;
    r.cr = (r.cr & ~(kHsiRdy | kHseRdy | kPllRdy)) | ((r.cr & kHsiOn) ? kHsiRdy : 0u) |
           (rcc_hse_ready(r, now_ns, b) ? kHseRdy : 0u) | (rcc_pll_ready(r, now_ns, b) ? kPllRdy : 0u);
    const uint32_t sw = r.cfgr & 3u;
    const uint32_t sws = (r.cfgr >> 2) & 3u;
    if (sw == sws || sw == 3u || !b.switch_follows) return false;
    const bool ready = sw == 0 ? (r.cr & kHsiOn) != 0
                               : (sw == 1 ? rcc_hse_ready(r, now_ns, b) : rcc_pll_ready(r, now_ns, b));
    if (!ready) return false;
    r.cfgr = (r.cfgr & ~(3u << 2)) | (sw << 2);
    return true;
}

// A read at a byte offset of the block; false for an offset it does not have.
inline bool rcc_read(const Rcc &r, uint32_t off, uint32_t &v) {
    switch (off) {
    case 0x00:
        v = r.cr;
        return true;
    case 0x04:
        v = r.cfgr;
        return true;
    case 0x08:
        v = r.cir;
        return true;
    case 0x0C:
        v = r.apb2rstr;
        return true;
    case 0x10:
        v = r.apb1rstr;
        return true;
    case 0x14:
        v = r.ahbenr;
        return true;
    case 0x18:
        v = r.apb2enr;
        return true;
    case 0x1C:
        v = r.apb1enr;
        return true;
    case 0x20:
        v = r.bdcr;
        return true;
    case 0x24:
        v = r.csr;
        return true;
    default:
        return false;
    }
}

// What a write does (the bytes written as a mask); false for an offset the
// block does not have. pll_config_kept: the write tried to change the PLL's
// source or factor while it runs.
inline bool rcc_write(Rcc &r, uint32_t off, uint32_t v, uint32_t mask, uint64_t now_ns,
                      bool *pll_config_kept = nullptr) {
    using namespace rcc_bits;
    auto merge = [&](uint32_t old, uint32_t writable) {
        return (old & ~(mask & writable)) | (v & mask & writable);
    };
    switch (off) {
    case 0x00: {
        uint32_t cr = merge(r.cr, kCrWritable);
        // A running system clock cannot be switched off under the core.
        const uint32_t sws = (r.cfgr >> 2) & 3u;
        if (sws == 0) cr |= kHsiOn;
        if (sws == 1 || (sws == 2 && (r.cfgr & kPllSrc))) cr |= kHseOn;
        if (sws == 2) cr |= kPllOn;
        if ((cr & kHseOn) && !(r.cr & kHseOn)) r.hse_on_ns = now_ns;
        if ((cr & kPllOn) && !(r.cr & kPllOn)) r.pll_on_ns = now_ns;
        r.cr = cr;
        return true;
    }
    case 0x04: {
        uint32_t cfgr = merge(r.cfgr, kCfgrWritable);
        if ((r.cr & kPllOn) && ((cfgr ^ r.cfgr) & kPllConfig)) { // locked while on
            if (pll_config_kept) *pll_config_kept = true;
            cfgr = (cfgr & ~kPllConfig) | (r.cfgr & kPllConfig);
        }
        r.cfgr = cfgr;
        return true;
    }
    case 0x08:
        r.cir = merge(r.cir, 0x00001F00u);
        return true; // ready interrupt enables; flags not modelled
    case 0x0C:
        r.apb2rstr = merge(r.apb2rstr, 0x0038FFFDu);
        return true;
    case 0x10:
        r.apb1rstr = merge(r.apb1rstr, 0x3AFEC9FFu);
        return true;
    case 0x14:
        r.ahbenr = merge(r.ahbenr, 0x557u);
        return true;
    case 0x18:
        r.apb2enr = merge(r.apb2enr, 0x0038FFFDu);
        return true;
    case 0x1C:
        r.apb1enr = merge(r.apb1enr, 0x3AFEC9FFu);
        return true;
    case 0x20:
        r.bdcr = merge(r.bdcr, 0x00018305u);
        return true;
    case 0x24:
        r.csr = merge(r.csr, 0x1u);
        return true;
    default:
        return false;
    }
}

} // namespace stm32
