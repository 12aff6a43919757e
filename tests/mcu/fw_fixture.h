// Running the firmware's own modules on the host back end, against the
// panel emulator, inside a test process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "epd_sim.h"
#include "gpio.h"
#include "hal_host.h"
#include "main.h"
#include "spi.h"
#include "usart.h"

// The firmware's main, compiled under this name for the tests.
int epd_firmware_main();

namespace fw {

constexpr uint64_t kMs = 1000000; // ns

// Power-on: a fresh panel, a fresh chip, the firmware's statics as the
// start-up code leaves them. Stops throw; the idle loop ends after a
// moment of rest.
inline void power_on(halhost::Faults faults = {}, const std::string &out_dir = "") {
    epdsim::configure(epdsim::in_process_config(out_dir));
    halhost::Options o;
    o.faults = faults;
    o.throw_on_stop = true;
    o.idle_limit_ms = 50;
    halhost::reset(o);
    std::memset(&hspi2, 0, sizeof hspi2);
    std::memset(&huart1, 0, sizeof huart1);
}

// Runs main until it stops for good or rests in its idle loop.
inline halhost::Stopped run_main() {
    try {
        epd_firmware_main();
    } catch (const halhost::Stopped &s) {
        return s;
    }
    ADD_FAILURE() << "main returned";
    return {halhost::StopKind::Idle, "returned"};
}

// The bring-up of main, steps 1 to 5.
inline void bring_up() {
    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_SPI2_Init();
    MX_USART1_UART_Init();
}

// Bit (x, y) of a packed one-bit picture `width` pixels wide (MSB leftmost).
inline int bit_at(const unsigned char *pic, uint32_t width, uint32_t x, uint32_t y) {
    return (pic[(width / 8) * y + x / 8] >> (7 - x % 8)) & 1;
}

} // namespace fw
