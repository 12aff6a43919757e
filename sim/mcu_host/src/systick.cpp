// SysTick of the modeled chip: HCLK cycles counted against the virtual
// clock, the counter on them, and its interrupt (the firmware's
// SysTick_Handler) at every period, unless PRIMASK is set or a handler of
// higher priority runs.
#include "epd_sim.h"
#include "model.h"
#include "stm32f1xx_it.h"

namespace halhost::detail {

namespace {

constexpr uint64_t kNsPerS = 1000000000u;

// The virtual time at which the cycle count reaches `cycle` (rounded up).
uint64_t ns_at_cycle(uint64_t cycle) {
    const Model &m = model();
    const uint64_t c = cycle - m.cycle_base;
    return m.cycle_base_ns + (c / m.cycle_hz) * kNsPerS +
           ((c % m.cycle_hz) * kNsPerS + m.cycle_hz - 1u) / m.cycle_hz;
}

int systick_priority() { return SCB->SHP[MCU_SHP_INDEX_SYSTICK] >> (8u - MCU_NVIC_PRIO_BITS); }

void take_tick() {
    Model &m = model();
    const int saved = m.active;
    m.active = systick_priority();
    m.tick_reads = 0;
    SysTick_Handler();
    m.active = saved;
}

} // namespace

uint64_t cycles_now() {
    const Model &m = model();
    const uint64_t d = epdsim::now_ns() - m.cycle_base_ns;
    return m.cycle_base + (d / kNsPerS) * m.cycle_hz + (d % kNsPerS) * m.cycle_hz / kNsPerS;
}

void clock_changed() {
    Model &m = model();
    m.cycle_base = cycles_now();
    m.cycle_base_ns = epdsim::now_ns();
    m.cycle_hz = hclk_hz() != 0u ? hclk_hz() : 1u;
}

bool tick_running() { return stm32::systick_interrupts(model().systick); }

bool tick_can_interrupt() {
    const Model &m = model();
    return !m.primask && systick_priority() < m.active;
}

// While the tick cannot interrupt, the periods that pass leave one pending
// interrupt.
void deliver_ticks() {
    Model &m = model();
    uint64_t due = stm32::systick_settle(m.systick, cycles_now());
    if ((m.systick.csr & stm32::systick_bits::kTickInt) == 0u) due = 0;
    if (due > 0) {
        if (tick_can_interrupt()) {
            while (due-- > 0) take_tick();
            m.tick_pending = false;
        } else {
            m.tick_pending = true;
        }
    }
    if (m.tick_pending && tick_can_interrupt()) {
        m.tick_pending = false;
        take_tick();
    }
}

void rest_until_next_tick() {
    Model &m = model();
    const uint64_t next = ns_at_cycle(stm32::systick_next_wrap(m.systick));
    const uint64_t now = epdsim::now_ns();
    const uint64_t ns = next > now ? next - now : 1u;
    epdsim::sleep_ns(ns);
    deliver_ticks();
}

void show_systick() {
    const stm32::SysTickRegs &t = model().systick;
    SysTick_Type &r = hal_host_regs.systick;
    r.CTRL.raw = t.csr;
    r.LOAD.raw = t.rvr;
    r.VAL.raw = stm32::systick_value_at(t, stm32::systick_ticks(t, cycles_now()));
    r.CALIB.raw = t.calib;
}

void systick_access(const volatile void *reg, bool write) {
    Model &m = model();
    const uint32_t off = offset_in(reg, hal_host_regs.systick);
    deliver_ticks();
    if (write) {
        stm32::systick_write(m.systick, off, written(reg), cycles_now());
        show_systick();
        return;
    }
    uint32_t v = 0;
    stm32::systick_read(m.systick, off, cycles_now(), v);
    show_systick();
    if (off == 0) hal_host_regs.systick.CTRL.raw = v; // COUNTFLAG as this read saw it, before it cleared
}

} // namespace halhost::detail
