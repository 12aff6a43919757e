// The STM32F103's GPIO port as its models compute it: a pin's configuration
// from CRL (pins 0-7) and CRH (pins 8-15), four bits a pin, MODE[1:0] then
// CNF[1:0]; what BSRR and BRR do to ODR; and what IDR shows. Used by the
// board emulator and by the firmware's host back end alike.
#pragma once

#include <cstdint>

namespace stm32 {

struct PinConfig {
    unsigned mode = 0; // MODE bits: 0 input, 1 output 10 MHz, 2 output 2 MHz, 3 output 50 MHz
    unsigned cnf = 1;  // CNF bits (meaning depends on mode)
    bool output() const { return mode != 0; }
    bool general_output() const { return output() && !(cnf & 2u); }
    bool alternate() const { return output() && (cnf & 2u); }
    bool open_drain() const { return output() && (cnf & 1u); }
    bool pull_input() const { return !output() && cnf == 2u; }
    bool floating_input() const { return !output() && cnf == 1u; }
};

inline PinConfig pin_config(uint32_t crl, uint32_t crh, int pin) {
    const uint32_t bits = ((pin < 8 ? crl : crh) >> ((pin & 7) * 4)) & 0xFu;
    PinConfig c;
    c.mode = bits & 3u;
    c.cnf = bits >> 2;
    return c;
}

// BSRR sets with bits 0-15 and resets with bits 16-31, set winning where
// both are given; BRR resets.
inline uint32_t odr_after_bsrr(uint32_t odr, uint32_t bsrr) {
    return ((odr & ~(bsrr >> 16)) | (bsrr & 0xFFFFu)) & 0xFFFFu;
}
inline uint32_t odr_after_brr(uint32_t odr, uint32_t brr) { return odr & ~(brr & 0xFFFFu); }

// IDR: an output reads what it drives, a pulled input its pull (ODR 1 up,
// 0 down), the input pin external_pin what external_level() says (the
// panel's BUSY: asked only when that pin is an input), a floating input 0.
template <typename Level>
uint32_t port_idr(uint32_t crl, uint32_t crh, uint32_t odr, int external_pin, Level external_level) {
    uint32_t idr = 0;
    for (int pin = 0; pin < 16; pin++) {
        const PinConfig c = pin_config(crl, crh, pin);
        int level = 0;
        if (pin == external_pin && !c.output())
            level = external_level();
        else if (c.output() || c.pull_input())
            level = static_cast<int>((odr >> pin) & 1u);
        idr |= static_cast<uint32_t>(level) << pin;
    }
    return idr;
}

} // namespace stm32
