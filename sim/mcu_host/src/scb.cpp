// The SCB of the modeled chip: its plain registers (stm32_scb.h). The
// exceptions themselves pend and run as calls here (core.cpp).
#include "model.h"

namespace halhost::detail {

void show_scb() {
    const stm32::Scb &c = model().scb;
    SCB_Type &r = hal_host_regs.scb;
    r.CPUID.raw = stm32::kCpuid;
    r.ICSR.raw = 0; // exceptions pend and run as calls here: nothing to show
    r.VTOR.raw = c.vtor;
    r.AIRCR.raw = 0xFA050000u | (c.prigroup << 8);
    r.SCR.raw = c.scr;
    r.CCR.raw = c.ccr;
    for (int i = 0; i < 12; i++) r.SHP[i].raw = c.shpr[i];
    r.SHCSR.raw = c.shcsr;
}

void scb_write(const volatile void *reg) {
    Model &m = model();
    uint32_t off = offset_in(reg, hal_host_regs.scb);
    uint32_t v = 0, mask = 0xFFFFFFFFu;
    if (off >= 0x18 && off < 0x24) { // a byte of the system handler priorities
        const uint32_t lane = (off & 3u) * 8u;
        v = uint32_t{static_cast<const volatile mcu_reg8_t *>(reg)->raw} << lane;
        mask = 0xFFu << lane;
        off &= ~3u;
    } else {
        v = written(reg);
    }
    if (off == 0x0C && (v >> 16) != 0x05FAu) diag("AIRCR written without its key");
    stm32::scb_write(m.scb, off, v, mask, nullptr);
    show_scb();
    if (reg == &SCB->SHP[MCU_SHP_INDEX_SYSTICK]) deliver_ticks();
}

} // namespace halhost::detail
