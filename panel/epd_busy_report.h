// What both Raspberry Pi bindings say when a busy wait gives up: one line on
// standard output naming the limit and the command the panel did not finish.
// The limit itself is EPD_BUSY_TIMEOUT_MS (epd_panel.h); each binding
// measures it on its own platform's clock.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "epd_panel.h"

// True once `waited_ms` of a busy wait have reached the limit.
static inline bool epd_busy_limit_reached(uint64_t waited_ms) { return waited_ms >= EPD_BUSY_TIMEOUT_MS; }

static inline void epd_report_abandoned_wait(uint8_t last_command) {
    printf("epd: BUSY still low %u ms after command 0x%02X, busy wait abandoned\n", EPD_BUSY_TIMEOUT_MS,
           last_command);
    fflush(stdout);
}
