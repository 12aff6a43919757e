// The Cortex-M3's SysTick as the chip models run it. It counts down once
// per HCLK cycle (CLKSOURCE 1) or per eight (CLKSOURCE 0). Its counter is
// kept as a function of the cycle count: the value at a base cycle, so
// nothing has to tick per instruction. Counting from 1 to 0 sets COUNTFLAG
// (and, with TICKINT, pends the SysTick exception: the caller's part); the
// next step reloads RVR. Used by the board emulator and by the firmware's
// host back end alike, each with its own count of HCLK cycles.
#pragma once

#include <cstdint>

namespace stm32 {

struct SysTickRegs {
    uint32_t csr = 0;
    uint32_t rvr = 0;
    uint32_t calib = 9000; // 1 ms at 72 MHz / 8
    // The counter as a function of time: base_value at base_cycle, counting down.
    uint64_t base_cycle = 0;
    uint32_t base_value = 0;
    uint64_t wraps_seen = 0; // 1 -> 0 transitions since base_cycle already handled
};

namespace systick_bits {
constexpr uint32_t kEnable = 1u << 0, kTickInt = 1u << 1, kClkSource = 1u << 2, kCountFlag = 1u << 16;
}

inline uint64_t systick_tick_cycles(const SysTickRegs &t) {
    return (t.csr & systick_bits::kClkSource) ? 1u : 8u;
}
inline uint64_t systick_ticks(const SysTickRegs &t, uint64_t cycles) {
    return (cycles - t.base_cycle) / systick_tick_cycles(t);
}

// The tick at which the counter steps from 1 to 0 for the first time.
inline uint64_t systick_first_wrap(const SysTickRegs &t) {
    return t.base_value ? t.base_value : static_cast<uint64_t>(t.rvr) + 1u;
}

inline uint64_t systick_wraps_upto(const SysTickRegs &t, uint64_t k) {
    const uint64_t k1 = systick_first_wrap(t);
    if (k < k1) return 0;
    if (t.rvr == 0) return t.base_value ? 1u : 0u;
    return 1u + (k - k1) / (static_cast<uint64_t>(t.rvr) + 1u);
}

inline uint32_t systick_value_at(const SysTickRegs &t, uint64_t k) {
    if (!(t.csr & systick_bits::kEnable) || k == 0) return t.base_value;
    const uint64_t k1 = systick_first_wrap(t);
    if (k < k1) return static_cast<uint32_t>(k1 - k);
    if (t.rvr == 0) return 0;
    const uint64_t period = static_cast<uint64_t>(t.rvr) + 1u;
    const uint64_t r = (k - k1) % period;
    return r == 0 ? 0u : static_cast<uint32_t>(period - r);
}

inline void systick_rebase(SysTickRegs &t, uint64_t cycles, uint32_t value) {
    t.base_cycle = cycles;
    t.base_value = value & 0xFFFFFFu;
    t.wraps_seen = 0;
}

// Wraps up to now: how many new ones there were (COUNTFLAG set if any).
inline uint64_t systick_settle(SysTickRegs &t, uint64_t cycles) {
    if (!(t.csr & systick_bits::kEnable)) return 0;
    const uint64_t w = systick_wraps_upto(t, systick_ticks(t, cycles));
    if (w <= t.wraps_seen) return 0;
    const uint64_t fresh = w - t.wraps_seen;
    t.wraps_seen = w;
    t.csr |= systick_bits::kCountFlag;
    return fresh;
}

// The cycle of the next 1 -> 0 step, ~0 if none comes.
inline uint64_t systick_next_wrap(const SysTickRegs &t) {
    if (!(t.csr & systick_bits::kEnable)) return ~0ull;
    const uint64_t k1 = systick_first_wrap(t);
    uint64_t k;
    if (t.rvr == 0) {
        if (t.wraps_seen > 0 || t.base_value == 0) return ~0ull;
        k = k1;
    } else {
        k = k1 + t.wraps_seen * (static_cast<uint64_t>(t.rvr) + 1u);
    }
    return t.base_cycle + k * systick_tick_cycles(t);
}

inline bool systick_interrupts(const SysTickRegs &t) {
    using namespace systick_bits;
    return (t.csr & (kEnable | kTickInt)) == (kEnable | kTickInt) && systick_next_wrap(t) != ~0ull;
}

// A read at a byte offset of the SysTick block (CSR 0, RVR 4, CVR 8, CALIB
// 0xC); reading CSR clears COUNTFLAG. The caller settles first.
inline bool systick_read(SysTickRegs &t, uint32_t off, uint64_t cycles, uint32_t &v) {
    switch (off) {
    case 0x0:
        v = t.csr;
        t.csr &= ~systick_bits::kCountFlag;
        return true;
    case 0x4:
        v = t.rvr;
        return true;
    case 0x8:
        v = systick_value_at(t, systick_ticks(t, cycles));
        return true;
    case 0xC:
        v = t.calib;
        return true;
    default:
        return false;
    }
}

// What a write does; the caller settles first.
inline bool systick_write(SysTickRegs &t, uint32_t off, uint32_t v, uint64_t cycles) {
    using namespace systick_bits;
    switch (off) {
    case 0x0: {
        const uint32_t value = systick_value_at(t, systick_ticks(t, cycles));
        t.csr = (t.csr & kCountFlag) | (v & (kEnable | kTickInt | kClkSource));
        systick_rebase(t, cycles, value);
        return true;
    }
    case 0x4: {
        const uint32_t value = systick_value_at(t, systick_ticks(t, cycles));
        t.rvr = v & 0xFFFFFFu;
        systick_rebase(t, cycles, value);
        return true;
    }
    case 0x8: // any write clears the counter and COUNTFLAG
        t.csr &= ~kCountFlag;
        systick_rebase(t, cycles, 0);
        return true;
    default:
        return false; // CALIB is read-only
    }
}

} // namespace stm32
