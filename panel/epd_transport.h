// The panel transport: what every build supplies beneath the panel operations.
//
// The operations in epd_ops.cpp are written once over seven transport
// operations and two constants. Each build puts its own "epd_port.h" on the
// include path of epd_ops.cpp and defines there, as inline functions and
// constants:
//
//   void epd_port_command(uint8_t command)   DC low, one one-byte transfer
//   void epd_port_data(uint8_t data)         DC high, one one-byte transfer
//   void epd_port_data_run(const uint8_t *data, uint32_t count)
//                                            a run of data bytes: DC high, then
//                                            the bytes (nothing when count is 0)
//   void epd_port_data_fill(uint8_t value, uint32_t count)
//                                            a run of count copies of value
//   void epd_port_busy_wait(void)            return once BUSY reads high
//   void epd_port_reset_line(int level)      drive RST (0 low, 1 high)
//   void epd_port_sleep_ms(uint32_t ms)      block for at least ms milliseconds
//   EPD_PORT_REFRESH_PAUSE_MS                pause between 0x12 and the busy wait
//   EPD_PORT_PI_OPERATIONS                   1: also build the Raspberry Pi-only
//                                            operations of epd_ops_pi.h; 0: not
//
// A port that sends runs its own way (several bytes per transfer) defines
// EPD_PORT_DATA_RUNS and both run senders; any other port gets them here as
// its data byte sender in a loop, so the panel sees the same bytes either way.
//
// The bindings, each one folder holding its epd_port.h beside the source of
// its senders:
//
//   panel/port_lgpio/   lgpio through pi_gpio          (epd_panel_lgpio, epd_demo)
//   wiringpi/           wiringPi, chip select by hand  (epd_panel)
//   mcu/user/           SPI2 and GPIO through the HAL  (the firmware)
//   tests/panel/port_record/, tests/sim/port/
//                       a recorder and the emulator's direct input, for tests
//
// The two Raspberry Pi bindings send through one link of their own
// (pi_link/epd_pi_link.h), each supplying how a byte and a block go out.
//
// A port header declares only its own senders: it never includes the
// operations' public headers (epd_ops.h, epd_panel.h), which sit above it.
// Link set-up is the build's own business and happens before the first
// operation. Binding is at compile time: no callbacks, no indirection.
#pragma once

#include "epd_port.h"

#if !defined(EPD_PORT_REFRESH_PAUSE_MS) || !defined(EPD_PORT_PI_OPERATIONS)
#error "epd_port.h must define EPD_PORT_REFRESH_PAUSE_MS and EPD_PORT_PI_OPERATIONS"
#endif

#ifndef EPD_PORT_DATA_RUNS
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) epd_port_data(data[i]);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) epd_port_data(value);
}
#endif
