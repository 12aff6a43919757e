// The Cortex-M3's system control block as the chip models keep it: the
// registers that are plain state (CPUID, VTOR, AIRCR's priority grouping,
// SCR, CCR, the system handler priorities with the STM32F103's four
// priority bits, SHCSR's fault enables, the fault status and address
// registers). ICSR, which shows the exception state, is each model's own.
// Offsets count from the SCB at 0xE000ED00. Used by the board emulator and
// by the firmware's host back end alike.
#pragma once

#include <cstdint>

namespace stm32 {

constexpr uint32_t kCpuid = 0x411FC231; // Cortex-M3 r1p1

struct Scb {
    uint32_t vtor = 0;
    uint32_t prigroup = 0; // AIRCR[10:8]
    uint32_t scr = 0;
    uint32_t ccr = 0;      // the r1p1 core resets STKALIGN to 0: frames 4-byte aligned unless set
    uint8_t shpr[12] = {}; // priorities of exceptions 4 to 15
    uint32_t shcsr = 0;
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;
    uint32_t dfsr = 0;
    uint32_t mmfar = 0;
    uint32_t bfar = 0;
};

inline uint8_t scb_priority_bits(uint32_t priority) { return static_cast<uint8_t>(priority & 0xF0u); }

// A read of a plain SCB register; false for any other offset.
inline bool scb_read(const Scb &s, uint32_t off, uint32_t &v) {
    if (off >= 0x18 && off < 0x24) { // SHPR1-3
        v = 0;
        for (uint32_t b = 0; b < 4; b++) v |= static_cast<uint32_t>(s.shpr[off - 0x18 + b]) << (8 * b);
        return true;
    }
    switch (off) {
    case 0x00:
        v = kCpuid;
        return true;
    case 0x08:
        v = s.vtor;
        return true;
    case 0x0C:
        v = 0xFA050000u | (s.prigroup << 8);
        return true;
    case 0x10:
        v = s.scr;
        return true;
    case 0x14:
        v = s.ccr;
        return true;
    case 0x24:
        v = s.shcsr;
        return true;
    case 0x28:
        v = s.cfsr;
        return true;
    case 0x2C:
        v = s.hfsr;
        return true;
    case 0x30:
        v = s.dfsr;
        return true;
    case 0x34:
        v = s.mmfar;
        return true;
    case 0x38:
        v = s.bfar;
        return true;
    case 0x3C:
        v = 0;
        return true; // AFSR
    default:
        return false;
    }
}

// A write of a plain SCB register (the bytes written as a mask); false for
// any other offset. AIRCR takes nothing without its key; *reset_request is
// set when a keyed AIRCR write asks for a reset (VECTRESET, SYSRESETREQ).
inline bool scb_write(Scb &s, uint32_t off, uint32_t v, uint32_t mask, bool *reset_request) {
    if (off >= 0x18 && off < 0x24) {
        for (uint32_t b = 0; b < 4; b++)
            if ((mask >> (8 * b)) & 0xFFu) s.shpr[off - 0x18 + b] = scb_priority_bits(v >> (8 * b));
        return true;
    }
    v &= mask;
    switch (off) {
    case 0x08:
        s.vtor = v & 0x3FFFFF80u;
        return true;
    case 0x0C:
        if ((v >> 16) != 0x05FAu) return true; // without the key the write is ignored
        s.prigroup = (v >> 8) & 7u;
        if ((v & 5u) && reset_request) *reset_request = true;
        return true;
    case 0x10:
        s.scr = v & 0x16u;
        return true;
    case 0x14:
        s.ccr = v & 0x31Bu;
        return true;
    case 0x24:
        s.shcsr = (s.shcsr & ~(mask & 0x70000u)) | (v & 0x70000u);
        return true; // fault enables
    case 0x28:
        s.cfsr &= ~v;
        return true;
    case 0x2C:
        s.hfsr &= ~v;
        return true;
    case 0x30:
        s.dfsr &= ~v;
        return true;
    case 0x34:
        s.mmfar = v;
        return true;
    case 0x38:
        s.bfar = v;
        return true;
    case 0x3C:
        return true; // AFSR
    default:
        return false;
    }
}

} // namespace stm32
