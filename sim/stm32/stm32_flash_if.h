// The STM32F103's flash interface as its models run it: ACR's wait states,
// half-cycle access and prefetch buffer (PRFTBS follows PRFTBE).
// Programming and option bytes are not modelled: their registers keep what
// is written and nothing happens. Used by the board emulator and by the
// firmware's host back end alike.
#pragma once

#include <cstdint>

namespace stm32 {

struct FlashIf {
    uint32_t acr = 0x30; // prefetch enabled and on, no wait state
    uint32_t sr = 0;
    uint32_t cr = 0x80; // LOCK
    uint32_t ar = 0;
    uint32_t obr = 0x03FFFFFC;
    uint32_t wrpr = 0xFFFFFFFF;
};

// A read at a byte offset of the block; false for an offset it does not have.
inline bool flash_if_read(const FlashIf &f, uint32_t off, uint32_t &v) {
    switch (off) {
    case 0x00:
        v = f.acr;
        return true;
    case 0x04:
    case 0x08:
        v = 0;
        return true; // KEYR, OPTKEYR: write-only
    case 0x0C:
        v = f.sr;
        return true;
    case 0x10:
        v = f.cr;
        return true;
    case 0x14:
        v = f.ar;
        return true;
    case 0x1C:
        v = f.obr;
        return true;
    case 0x20:
        v = f.wrpr;
        return true;
    default:
        return false;
    }
}

// What a write does (the bytes written as a mask); false for an offset the
// block does not have.
inline bool flash_if_write(FlashIf &f, uint32_t off, uint32_t v, uint32_t mask) {
    switch (off) {
    case 0x00: {
        const uint32_t writable = 0x7u | (1u << 3) | (1u << 4); // LATENCY, HLFCYA, PRFTBE
        f.acr = (f.acr & ~(mask & writable)) | (v & mask & writable);
        f.acr = (f.acr & ~(1u << 5)) | ((f.acr & (1u << 4)) ? (1u << 5) : 0u);
        return true;
    }
    case 0x04:
    case 0x08:
        return true;
    case 0x0C:
        f.sr &= ~(v & mask & 0x34u);
        return true; // EOP, WRPRTERR, PGERR: write 1 to clear
    case 0x10:
        f.cr = (f.cr & ~mask) | (v & mask);
        return true;
    case 0x14:
        f.ar = (f.ar & ~mask) | (v & mask);
        return true;
    default:
        return false;
    }
}

} // namespace stm32
