// What a modelled USART1 sends, shown a line at a time as "uart: TEXT": CR
// dropped, LF ends the line, other control bytes, a backslash and bytes
// above 0x7E as \xNN, a line without LF cut at 1000 characters. Used by the
// board emulator and by the firmware's host back end alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace stm32 {

constexpr std::size_t kUartMaxLine = 1000;

// The line so far to out (nothing when out is null), and a fresh line.
inline void uart_flush_line(std::string &line, std::FILE *out) {
    if (out == nullptr) return;
    std::fprintf(out, "uart: %s\n", line.c_str());
    std::fflush(out);
    line.clear();
}

// One byte sent: into the line being built, which goes out at LF or when full.
inline void uart_put(std::string &line, uint8_t b, std::FILE *out) {
    if (out == nullptr || b == '\r') return;
    if (b == '\n') {
        uart_flush_line(line, out);
        return;
    }
    if (b >= 0x20 && b <= 0x7E && b != '\\') {
        line += static_cast<char>(b);
    } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        line += esc;
    }
    if (line.size() >= kUartMaxLine) uart_flush_line(line, out);
}

} // namespace stm32
