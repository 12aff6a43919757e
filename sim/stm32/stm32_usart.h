// The STM32F103's USART as its models run it, transmit side: the registers
// take what is written, and a byte written to DR while the USART (UE) and
// its transmitter (TE) are on is sent. The line itself is not timed: TXE
// and TC stay set. Nothing is ever received. Used by the board emulator and
// by the firmware's host back end alike.
#pragma once

#include <cstdint>

namespace stm32 {

struct UsartRegs {
    uint32_t sr = 0x00C0; // TXE, TC
    uint32_t brr = 0;
    uint32_t cr1 = 0;
    uint32_t cr2 = 0;
    uint32_t cr3 = 0;
    uint32_t gtpr = 0;
};

constexpr uint32_t kUsartUe = 1u << 13, kUsartTe = 1u << 3;

inline bool usart_transmitting(const UsartRegs &u) {
    return (u.cr1 & (kUsartUe | kUsartTe)) == (kUsartUe | kUsartTe);
}

// A read at a byte offset of the block; false for an offset it does not have.
inline bool usart_read(const UsartRegs &u, uint32_t off, uint32_t &v) {
    switch (off) {
    case 0x00:
        v = u.sr;
        return true;
    case 0x04:
        v = 0;
        return true; // nothing is ever received
    case 0x08:
        v = u.brr;
        return true;
    case 0x0C:
        v = u.cr1;
        return true;
    case 0x10:
        v = u.cr2;
        return true;
    case 0x14:
        v = u.cr3;
        return true;
    case 0x18:
        v = u.gtpr;
        return true;
    default:
        return false;
    }
}

// What a write does (the bytes written as a mask); false for an offset the
// block does not have. A write to DR sets *sent to the byte when it goes on
// the line, and to -1 when the USART or its transmitter is off.
inline bool usart_write(UsartRegs &u, uint32_t off, uint32_t v, uint32_t mask, int *sent) {
    auto merge = [&](uint32_t &reg, uint32_t writable) {
        reg = (reg & ~(mask & writable)) | (v & mask & writable);
    };
    switch (off) {
    case 0x00:
        u.sr = (u.sr & ~((~v & mask) & 0x360u)) | 0xC0u;
        return true; // rc_w0 flags; TXE/TC stay
    case 0x04:
        if (sent) *sent = usart_transmitting(u) ? static_cast<int>(v & 0xFFu) : -1;
        return true;
    case 0x08:
        merge(u.brr, 0xFFFFu);
        return true;
    case 0x0C:
        merge(u.cr1, 0x3FFFu);
        return true;
    case 0x10:
        merge(u.cr2, 0x7F7Fu);
        return true;
    case 0x14:
        merge(u.cr3, 0x07FFu);
        return true;
    case 0x18:
        merge(u.gtpr, 0xFFFFu);
        return true;
    default:
        return false;
    }
}

} // namespace stm32
