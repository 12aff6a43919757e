// Why a firmware that stopped with interrupts masked stopped, as both
// emulators (the board and the firmware's host back end) word it: its stop
// line names the bring-up wait that could never end. Error_Handler (and the
// same loop in SystemClock_Config) masks the interrupts and loops for ever
// after a HAL call failed; what failed shows in the peripherals' state.
#pragma once

#include <cstdint>

#include "stm32_rcc.h"

namespace stm32 {

// What follows the cause on the stop line.
constexpr const char *kMaskedLoopTail = "; Error_Handler masked interrupts and loops";

// The clock the firmware waited for in vain, judged from the RCC as the
// wait left it: the crystal, the PLL or the switch to it; nullptr when
// every clock it asked for came up.
inline const char *rcc_failed_wait(const Rcc &r) {
    using namespace rcc_bits;
    if ((r.cr & kHseOn) != 0u && (r.cr & kHseRdy) == 0u) return "the 8 MHz crystal (HSE) never became ready";
    if ((r.cr & kPllOn) != 0u && (r.cr & kPllRdy) == 0u) return "the PLL never locked (PLLRDY)";
    const uint32_t sw = r.cfgr & 3u, sws = (r.cfgr >> 2) & 3u;
    if (sw == 2u && sws != 2u) return "the system clock never switched to the PLL (SWS)";
    return nullptr;
}

} // namespace stm32
