// GPIO ports A to D and AFIO. A pin's mode and configuration come from
// CRL (pins 0-7) and CRH (pins 8-15), four bits a pin: MODE[1:0] then
// CNF[1:0]. Inputs with CNF 10 are pulled up or down as ODR says. IDR shows
// output pins at their ODR level, pulled inputs at their pull, the panel's
// BUSY at what the panel drives, and other floating inputs as 0.
#include "machine.h"

namespace epdboard {

PinConfig pin_config(const GpioPort &port, int pin) {
    const uint32_t cr = pin < 8 ? port.crl : port.crh;
    const uint32_t bits = (cr >> ((pin & 7) * 4)) & 0xFu;
    PinConfig c;
    c.mode = bits & 3u;
    c.cnf = bits >> 2;
    return c;
}

int pin_drive(const GpioPort &port, int pin) {
    const PinConfig c = pin_config(port, pin);
    const int odr = static_cast<int>((port.odr >> pin) & 1u);
    if (c.output()) {
        if (c.alternate()) return -1;       // the peripheral drives it
        if (c.open_drain()) return odr ? -1 : 0;
        return odr;
    }
    if (c.pull_input()) return odr;         // weak pull-up (1) or pull-down (0)
    return -1;
}

namespace {

uint32_t idr_of(Machine &m, int port) {
    const GpioPort &g = m.gpio[port];
    uint32_t idr = 0;
    for (int pin = 0; pin < 16; pin++) {
        const PinConfig c = pin_config(g, pin);
        int level;
        if (port == kBusyPort && pin == kBusyPin && !c.output()) {
            level = panel_busy(m);
            m.busy_reads++;
        }
        else if (c.output() || c.pull_input())
            level = static_cast<int>((g.odr >> pin) & 1u);
        else
            level = 0;
        idr |= static_cast<uint32_t>(level) << pin;
    }
    return idr;
}

}  // namespace

bool gpio_read(Machine &m, int port, uint32_t off, uint32_t &v) {
    const GpioPort &g = m.gpio[port];
    switch (off) {
    case 0x00: v = g.crl; return true;
    case 0x04: v = g.crh; return true;
    case 0x08: v = idr_of(m, port); return true;
    case 0x0C: v = g.odr; return true;
    case 0x10: case 0x14: v = 0; return true;  // BSRR, BRR: write-only
    case 0x18: v = g.lckr; return true;
    default: return false;
    }
}

bool gpio_write(Machine &m, int port, uint32_t off, uint32_t v, uint32_t mask) {
    GpioPort &g = m.gpio[port];
    v &= mask;
    switch (off) {
    case 0x00: g.crl = (g.crl & ~mask) | v; break;
    case 0x04: g.crh = (g.crh & ~mask) | v; break;
    case 0x08: return true;  // IDR is read-only
    case 0x0C: g.odr = ((g.odr & ~mask) | v) & 0xFFFFu; break;
    case 0x10:  // BSRR: set bits 0-15, reset bits 16-31; set wins where both are given
        g.odr = ((g.odr & ~(v >> 16)) | (v & 0xFFFFu)) & 0xFFFFu;
        break;
    case 0x14: g.odr &= ~(v & 0xFFFFu); break;  // BRR
    case 0x18: g.lckr = (g.lckr & ~mask) | v; return true;  // the lock sequence is not modelled
    default: return false;
    }
    pins_changed(m, port);
    return true;
}

bool afio_read(Machine &m, uint32_t off, uint32_t &v) {
    const Afio &a = m.afio;
    switch (off) {
    case 0x00: v = a.evcr; return true;
    case 0x04: v = a.mapr & ~(7u << 24); return true;  // SWJ_CFG reads as 0
    case 0x08: case 0x0C: case 0x10: case 0x14: v = a.exticr[(off - 8) / 4]; return true;
    case 0x1C: v = a.mapr2; return true;
    default: return false;
    }
}

bool afio_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    Afio &a = m.afio;
    auto merge = [&](uint32_t &reg, uint32_t writable) { reg = (reg & ~(mask & writable)) | (v & mask & writable); };
    switch (off) {
    case 0x00: merge(a.evcr, 0xFFu); return true;
    case 0x04: merge(a.mapr, 0x071FFFFFu); return true;
    case 0x08: case 0x0C: case 0x10: case 0x14: merge(a.exticr[(off - 8) / 4], 0xFFFFu); return true;
    case 0x1C: merge(a.mapr2, 0x7E0u); return true;
    default: return false;
    }
}

}  // namespace epdboard
