// USART1 and USART2 of the modeled chip (stm32_usart.h). The host program
// shows each line the firmware sends on USART1 on its standard output, as
// "uart: " and the line without CR LF.
#include <cstdio>
#include <cstring>
#include <string>

#include "model.h"
#include "uart_lines.h"

namespace halhost::detail {

namespace {

const char *const kUsartNames[] = {"USART1", "USART2"};

USART_TypeDef &usart_block(int index) { return index == 0 ? hal_host_regs.usart1 : hal_host_regs.usart2; }

// A byte on USART1's line.
void usart1_byte(char c) {
    Model &m = model();
    m.usart1_sent.push_back(c);
    // Tests read what was sent; the program shows it on standard output.
    if (!m.options.throw_on_stop) stm32::uart_put(m.usart1_line, static_cast<uint8_t>(c), stdout);
}

} // namespace

// The registers as the USART model has them, or zeros while unclocked.
void show_usart(int index) {
    USART_TypeDef &r = usart_block(index);
    if (usart_clocked(index))
        show(r, model().usart[index], stm32::usart_read);
    else
        std::memset(&r, 0, sizeof r);
}

void usart_access(int index, const volatile void *reg, bool write) {
    Model &m = model();
    USART_TypeDef &r = usart_block(index);
    if (!usart_clocked(index)) {
        if (write) unclocked_write(kUsartNames[index]);
        show_usart(index);
        return;
    }
    if (write) {
        int sent = -1;
        stm32::usart_write(m.usart[index], offset_in(reg, r), written(reg), 0xFFFFFFFFu, &sent);
        if (reg == &r.DR) {
            if (index == 0) m.usart1_bytes++;
            if (sent < 0)
                diag(std::string(kUsartNames[index]) +
                     " data written while the USART or its transmitter is off");
            else if (index == 0)
                usart1_byte(static_cast<char>(sent));
        }
    }
    show_usart(index);
}

} // namespace halhost::detail
