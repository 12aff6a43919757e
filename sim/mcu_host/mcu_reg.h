// The host's register word: the value the chip model keeps, and a read or
// write of it is an access the model answers. A read first lets the model
// bring the word up to date (ready flags, IDR, the tick); a write tells it
// what was stored (a byte to SPI2, a pin change, a clock enable). A
// compound assignment is a read and a write, as on the bus.
#pragma once

#include <stdint.h>

extern "C" {
void hal_host_before_read(const volatile void *reg);
void hal_host_after_write(const volatile void *reg);
}

template <typename T>
struct mcu_host_reg {
    T raw; // what the model holds; the model itself reads and writes this

    operator T() const {
        hal_host_before_read(this);
        return raw;
    }
    // Values as wide as the word's type keep their low bits, as a store of
    // the word would (the masks are unsigned long on a 64-bit host).
    template <typename V>
    mcu_host_reg &operator=(V value) {
        raw = static_cast<T>(value);
        hal_host_after_write(this);
        return *this;
    }
    template <typename V>
    mcu_host_reg &operator|=(V bits) {
        return *this = static_cast<T>(T(*this) | bits);
    }
    template <typename V>
    mcu_host_reg &operator&=(V bits) {
        return *this = static_cast<T>(T(*this) & bits);
    }
    template <typename V>
    mcu_host_reg &operator+=(V step) {
        return *this = static_cast<T>(T(*this) + step);
    }
};

typedef mcu_host_reg<uint32_t> mcu_reg32_t;
typedef mcu_host_reg<uint8_t> mcu_reg8_t;
