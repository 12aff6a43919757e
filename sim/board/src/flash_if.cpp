// The flash interface: ACR's wait states, half-cycle access and prefetch
// buffer. Programming and option bytes are not modelled: their registers
// keep what is written and nothing happens.
#include "machine.h"

namespace epdboard {

bool flash_if_read(Machine &m, uint32_t off, uint32_t &v) {
    const FlashIf &f = m.flash_if;
    switch (off) {
    case 0x00: v = f.acr; return true;
    case 0x04: case 0x08: v = 0; return true;  // KEYR, OPTKEYR: write-only
    case 0x0C: v = f.sr; return true;
    case 0x10: v = f.cr; return true;
    case 0x14: v = f.ar; return true;
    case 0x1C: v = f.obr; return true;
    case 0x20: v = f.wrpr; return true;
    default: return false;
    }
}

bool flash_if_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    FlashIf &f = m.flash_if;
    switch (off) {
    case 0x00: {
        const uint32_t writable = 0x7u | (1u << 3) | (1u << 4);  // LATENCY, HLFCYA, PRFTBE
        f.acr = (f.acr & ~(mask & writable)) | (v & mask & writable);
        // PRFTBS reports the prefetch buffer's state, which follows PRFTBE.
        f.acr = (f.acr & ~(1u << 5)) | ((f.acr & (1u << 4)) ? (1u << 5) : 0u);
        rcc_check_limits(m);
        return true;
    }
    case 0x04: case 0x08: return true;
    case 0x0C: f.sr &= ~(v & mask & 0x34u); return true;  // EOP, WRPRTERR, PGERR: write 1 to clear
    case 0x10: f.cr = (f.cr & ~mask) | (v & mask); return true;
    case 0x14: f.ar = (f.ar & ~mask) | (v & mask); return true;
    default: return false;
    }
}

}  // namespace epdboard
