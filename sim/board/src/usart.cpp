// USART1: the registers take what the firmware writes; a byte written to DR
// while the USART and its transmitter are on is captured as sent. The line
// itself is not timed: TXE and TC stay set. The bytes also go, a line at a
// time, to Options::uart_out.
#include <cstdio>

#include "machine.h"
#include "uart_lines.h"

namespace epdboard {

namespace {

constexpr uint32_t kUe = 1u << 13, kTe = 1u << 3;

}  // namespace

void usart_flush_line(Machine &m) { stm32::uart_flush_line(m.usart.line, m.opt.uart_out); }

double usart_baud(const Usart &u, uint32_t pclk2) {
    // BRR is USARTDIV in sixteenths (mantissa [15:4], fraction [3:0]), and
    // the rate is PCLK2 / (16 x USARTDIV): PCLK2 / BRR.
    const uint32_t div16 = u.brr & 0xFFFFu;
    return div16 ? static_cast<double>(pclk2) / div16 : 0.0;
}

bool usart_read(Machine &m, uint32_t off, uint32_t &v) {
    const Usart &u = m.usart;
    switch (off) {
    case 0x00: v = u.sr; return true;
    case 0x04: v = 0; return true;  // nothing is ever received
    case 0x08: v = u.brr; return true;
    case 0x0C: v = u.cr1; return true;
    case 0x10: v = u.cr2; return true;
    case 0x14: v = u.cr3; return true;
    case 0x18: v = u.gtpr; return true;
    default: return false;
    }
}

bool usart_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    Usart &u = m.usart;
    auto merge = [&](uint32_t &reg, uint32_t writable) { reg = (reg & ~(mask & writable)) | (v & mask & writable); };
    switch (off) {
    case 0x00: u.sr = (u.sr & ~((~v & mask) & 0x360u)) | 0xC0u; return true;  // rc_w0 flags; TXE/TC stay
    case 0x04:
        if ((u.cr1 & (kUe | kTe)) == (kUe | kTe)) {
            u.sent.push_back(static_cast<uint8_t>(v));
            stm32::uart_put(u.line, static_cast<uint8_t>(v), m.opt.uart_out);
        }
        return true;
    case 0x08: merge(u.brr, 0xFFFFu); return true;
    case 0x0C: merge(u.cr1, 0x3FFFu); return true;
    case 0x10: merge(u.cr2, 0x7F7Fu); return true;
    case 0x14: merge(u.cr3, 0x07FFu); return true;
    case 0x18: merge(u.gtpr, 0xFFFFu); return true;
    default: return false;
    }
}

}  // namespace epdboard
