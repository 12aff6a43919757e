// USART1 (sim/stm32/stm32_usart.h): a byte sent is captured, and goes, a
// line at a time, to Options::uart_out.
#include <cstdio>

#include "machine.h"
#include "uart_lines.h"

namespace epdboard {

void usart_flush_line(Machine &m) { stm32::uart_flush_line(m.usart.line, m.opt.uart_out); }

double usart_baud(const Usart &u, uint32_t pclk2) {
    // BRR is USARTDIV in sixteenths (mantissa [15:4], fraction [3:0]), and
    // the rate is PCLK2 / (16 x USARTDIV): PCLK2 / BRR.
    const uint32_t div16 = u.brr & 0xFFFFu;
    return div16 ? static_cast<double>(pclk2) / div16 : 0.0;
}

bool usart_read(Machine &m, uint32_t off, uint32_t &v) { return stm32::usart_read(m.usart, off, v); }

bool usart_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    Usart &u = m.usart;
    int sent = -1;
    if (!stm32::usart_write(u, off, v, mask, &sent)) return false;
    if (off == 0x04 && sent >= 0) {
        u.sent.push_back(static_cast<uint8_t>(sent));
        stm32::uart_put(u.line, static_cast<uint8_t>(sent), m.opt.uart_out);
    }
    return true;
}

} // namespace epdboard
