// The panel operations' transport calls as data, and their fixed scripts
// spelled out byte by byte: what a test expects an operation to send,
// written here once rather than in every test that needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace epdtest {

// One transport call: a command or data byte, a busy wait, an RST level or
// a pause in milliseconds.
enum class Op { Command, Data, Busy, Reset, Sleep };

struct Event {
    Op op;
    uint32_t value; // byte, RST level or milliseconds
    bool operator==(const Event &o) const { return op == o.op && value == o.value; }
};

inline std::string describe(const Event &e) {
    static const char *const names[] = {"cmd", "data", "busy", "rst", "sleep"};
    char buf[40];
    snprintf(buf, sizeof buf, "%s %u (0x%02X)", names[static_cast<int>(e.op)], e.value, e.value);
    return buf;
}

// Builds an expected transport sequence.
struct Seq {
    std::vector<Event> ev;
    Seq &add(Op op, uint32_t v) {
        ev.push_back({op, v});
        return *this;
    }
    Seq &cmd(uint8_t c) { return add(Op::Command, c); }
    Seq &data(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) add(Op::Data, b);
        return *this;
    }
    Seq &fill(uint8_t value, size_t count) {
        for (size_t i = 0; i < count; i++) add(Op::Data, value);
        return *this;
    }
    Seq &bytes(const std::vector<uint8_t> &src, size_t from = 0, size_t count = SIZE_MAX) {
        for (size_t i = from; i < src.size() && i - from < count; i++) add(Op::Data, src[i]);
        return *this;
    }
    Seq &sleep(uint32_t ms) { return add(Op::Sleep, ms); }
    Seq &busy() { return add(Op::Busy, 0); }

    // RST low 10 ms, high 10 ms.
    Seq &reset_pulse() { return add(Op::Reset, 0).sleep(10).add(Op::Reset, 1).sleep(10); }
    // Refresh: command 0x12, the Raspberry Pi builds' 1 ms pause, busy wait.
    Seq &update(uint32_t pause_ms = 1) { return cmd(0x12).sleep(pause_ms).busy(); }
    // Full-refresh (panel setting 0x1F) or GUI (0x1B) configuration.
    Seq &full_config(uint8_t panel_setting) {
        return reset_pulse()
            .cmd(0x01)
            .data({0x07, 0x07, 0x3F, 0x3F})
            .cmd(0x06)
            .data({0x17, 0x17, 0x28, 0x17})
            .cmd(0x04)
            .sleep(100)
            .busy()
            .cmd(0x00)
            .data({panel_setting})
            .cmd(0x61)
            .data({0x03, 0x20, 0x01, 0xE0})
            .cmd(0x15)
            .data({0x00})
            .cmd(0x50)
            .data({0x10, 0x07})
            .cmd(0x60)
            .data({0x22});
    }
    Seq &fast_config() {
        return reset_pulse()
            .cmd(0x00)
            .data({0x1F})
            .cmd(0x50)
            .data({0x10, 0x07})
            .cmd(0x04)
            .sleep(100)
            .busy()
            .cmd(0x06)
            .data({0x27, 0x27, 0x18, 0x17})
            .cmd(0xE0)
            .data({0x02})
            .cmd(0xE5)
            .data({0x5A});
    }
    Seq &part_config() {
        return reset_pulse()
            .cmd(0x00)
            .data({0x1F})
            .cmd(0x04)
            .sleep(100)
            .busy()
            .cmd(0xE0)
            .data({0x02})
            .cmd(0xE5)
            .data({0x6E});
    }
    Seq &deep_sleep() { return cmd(0x50).data({0xF7}).cmd(0x02).busy().cmd(0x07).data({0xA5}); }
    // Head of every partial write, with the nine window bytes.
    Seq &partial_head(const std::vector<uint8_t> &window) {
        cmd(0x50).data({0xA9, 0x07}).cmd(0x91).cmd(0x90);
        for (uint8_t b : window) add(Op::Data, b);
        return cmd(0x13);
    }
};

} // namespace epdtest
