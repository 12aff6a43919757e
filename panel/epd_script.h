// Plays a command script (see epd_commands.h) through the build's panel
// transport. Header-only so that the firmware's own whole-frame partial
// write sends its head with the same routine as the panel operations.
#pragma once

#include <stddef.h>

#include "epd_commands.h"
#include "epd_transport.h"

static inline void epd_play(const uint8_t *script, size_t size) {
    const uint8_t *const end = script + size;
    while (script < end) {
        epd_port_command(script[0]);
        const uint8_t step = script[1];
        script += 2;
        for (uint8_t n = step & EPD_STEP_COUNT_MASK; n != 0; n--) epd_port_data(*script++);
        if ((step & EPD_STEP_POWER_ON_PAUSE) != 0) epd_port_sleep_ms(EPD_POWER_ON_PAUSE_MS);
        if ((step & EPD_STEP_REFRESH_PAUSE) != 0) epd_port_sleep_ms(EPD_PORT_REFRESH_PAUSE_MS);
        if ((step & EPD_STEP_BUSY) != 0) epd_port_busy_wait();
    }
}

template <size_t N>
static inline void epd_play(const uint8_t (&script)[N]) {
    epd_play(script, N);
}
