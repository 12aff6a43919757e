// GPIO ports A to D and AFIO. A pin's mode and configuration come from
// CRL (pins 0-7) and CRH (pins 8-15), four bits a pin: MODE[1:0] then
// CNF[1:0]. Inputs with CNF 10 are pulled up or down as ODR says. IDR shows
// output pins at their ODR level, pulled inputs at their pull, the panel's
// BUSY at what the panel drives, and other floating inputs as 0.
#include "machine.h"

namespace epdboard {

PinConfig pin_config(const GpioPort &port, int pin) { return stm32::pin_config(port.crl, port.crh, pin); }

int pin_drive(const GpioPort &port, int pin) {
    const PinConfig c = pin_config(port, pin);
    const int odr = static_cast<int>((port.odr >> pin) & 1u);
    if (c.output()) {
        if (c.alternate()) return -1; // the peripheral drives it
        if (c.open_drain()) return odr ? -1 : 0;
        return odr;
    }
    if (c.pull_input()) return odr; // weak pull-up (1) or pull-down (0)
    return -1;
}

namespace {

uint32_t idr_of(Machine &m, int port) {
    const GpioPort &g = m.gpio[port];
    return stm32::port_idr(g.crl, g.crh, g.odr, port == kBusyPort ? kBusyPin : -1, [&] {
        m.busy_reads++;
        return panel_busy(m);
    });
}

} // namespace

bool gpio_read(Machine &m, int port, uint32_t off, uint32_t &v) {
    const GpioPort &g = m.gpio[port];
    switch (off) {
    case 0x00:
        v = g.crl;
        return true;
    case 0x04:
        v = g.crh;
        return true;
    case 0x08:
        v = idr_of(m, port);
        return true;
    case 0x0C:
        v = g.odr;
        return true;
    case 0x10:
    case 0x14:
        v = 0;
        return true; // BSRR, BRR: write-only
    case 0x18:
        v = g.lckr;
        return true;
    default:
        return false;
    }
}

bool gpio_write(Machine &m, int port, uint32_t off, uint32_t v, uint32_t mask) {
    GpioPort &g = m.gpio[port];
    v &= mask;
    switch (off) {
    case 0x00:
        g.crl = (g.crl & ~mask) | v;
        break;
    case 0x04:
        g.crh = (g.crh & ~mask) | v;
        break;
    case 0x08:
        return true; // IDR is read-only
    case 0x0C:
        g.odr = ((g.odr & ~mask) | v) & 0xFFFFu;
        break;
    case 0x10:
        g.odr = stm32::odr_after_bsrr(g.odr, v);
        break;
    case 0x14:
        g.odr = stm32::odr_after_brr(g.odr, v);
        break;
    case 0x18:
        g.lckr = (g.lckr & ~mask) | v;
        return true; // the lock sequence is not modelled
    default:
        return false;
    }
    pins_changed(m, port);
    return true;
}

bool afio_read(Machine &m, uint32_t off, uint32_t &v) {
    const Afio &a = m.afio;
    switch (off) {
    case 0x00:
        v = a.evcr;
        return true;
    case 0x04:
        v = a.mapr & ~(7u << 24);
        return true; // SWJ_CFG reads as 0
    case 0x08:
    case 0x0C:
    case 0x10:
    case 0x14:
        v = a.exticr[(off - 8) / 4];
        return true;
    case 0x1C:
        v = a.mapr2;
        return true;
    default:
        return false;
    }
}

bool afio_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    Afio &a = m.afio;
    auto merge = [&](uint32_t &reg, uint32_t writable) {
        reg = (reg & ~(mask & writable)) | (v & mask & writable);
    };
    switch (off) {
    case 0x00:
        merge(a.evcr, 0xFFu);
        return true;
    case 0x04:
        merge(a.mapr, 0x071FFFFFu);
        return true;
    case 0x08:
    case 0x0C:
    case 0x10:
    case 0x14:
        merge(a.exticr[(off - 8) / 4], 0xFFFFu);
        return true;
    case 0x1C:
        merge(a.mapr2, 0x7E0u);
        return true;
    default:
        return false;
    }
}

} // namespace epdboard
