// The flash interface (sim/stm32/stm32_flash_if.h); a change of the wait
// states is checked against the clock in force.
#include "machine.h"

namespace epdboard {

bool flash_if_read(Machine &m, uint32_t off, uint32_t &v) { return stm32::flash_if_read(m.flash_if, off, v); }

bool flash_if_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask) {
    if (!stm32::flash_if_write(m.flash_if, off, v, mask)) return false;
    if (off == 0x00) rcc_check_limits(m);
    return true;
}

} // namespace epdboard
