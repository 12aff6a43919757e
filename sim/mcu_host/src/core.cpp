// The host back end's core: every register access goes through here to the
// peripheral it belongs to, at its modeled cost on the virtual clock; the
// power-on reset, PRIMASK, __NOP (a rest at thread level, a stop where
// nothing can interrupt it) and the exceptions the tests enter.
#include <cstdio>
#include <cstring>

#include "epd_sim.h"
#include "mcu_hal.h"
#include "model.h"
#include "stm32f1xx_it.h"

extern "C" {
HalHostRegisters hal_host_regs;
}

namespace halhost::detail {

namespace {

// Modeled cost of one register access with the code around it (a few
// cycles at 72 MHz), on the virtual clock.
constexpr uint64_t kAccessNs = 50;
// A status register read over and over (a wait loop, the tick read in
// between) is charged more after a while: the time of a timeout does not
// depend on it, and a 5 s timeout stays a few hundred thousand turns.
constexpr uint64_t kSpinNs = 10000;
constexpr unsigned kSpinAfter = 16;
// Thread code that reads the tick again and again and nothing else waits
// for the next tick (HAL_Delay): it rests until then on the virtual clock.
constexpr unsigned kTickWaitAfter = 8;

constexpr uint32_t kGpioResetConfig = 0x44444444u; // every pin a floating input

template <typename T>
bool inside(const volatile void *reg, const T &block) {
    const auto a = reinterpret_cast<uintptr_t>(reg);
    const auto b = reinterpret_cast<uintptr_t>(&block);
    return a >= b && a < b + sizeof(T);
}

uint64_t access_cost(const volatile void *reg, bool write) {
    Model &m = model();
    if (reg == &uwTick) {
        if (write) m.tick_reads = 0;
        if (write || ++m.tick_reads < kTickWaitAfter) return kAccessNs;
        if (!tick_running() || !tick_can_interrupt())
            stop(StopKind::TickStopped, "waiting for a tick that can never come");
        rest_until_next_tick();
        return 0;
    }
    m.tick_reads = 0;
    if (!write && reg == m.last_read) {
        m.repeats++;
    } else {
        m.last_read = write ? nullptr : reg;
        m.repeats = 0;
    }
    return m.repeats > kSpinAfter ? kSpinNs : kAccessNs;
}

void access(const volatile void *reg, bool write) {
    ensure_init();
    Model &m = model();
    m.rest_ms = 0;
    epdsim::advance_ns(access_cost(reg, write));
    HalHostRegisters &r = hal_host_regs;
    if (inside(reg, r.rcc)) {
        rcc_access(reg, write);
    } else if (inside(reg, r.flash)) {
        flash_access(reg, write);
    } else if (inside(reg, r.gpio)) {
        for (int p = 0; p < 4; p++) {
            if (!inside(reg, r.gpio[p])) continue;
            gpio_access(p, write);
            if (!write && p == 0 && reg == &r.gpio[0].IDR)
                m.busy_reads.push_back({epdsim::now_ns(), static_cast<int>((r.gpio[0].IDR >> 12) & 1u)});
        }
    } else if (inside(reg, r.spi1)) {
        spi_access(0, reg, write);
    } else if (inside(reg, r.spi2)) {
        spi_access(1, reg, write);
    } else if (inside(reg, r.usart1)) {
        usart_access(0, reg, write);
    } else if (inside(reg, r.usart2)) {
        usart_access(1, reg, write);
    } else if (inside(reg, r.systick)) {
        systick_access(reg, write);
    } else if (inside(reg, r.scb)) {
        if (write) scb_write(reg);
    }
    deliver_ticks();
}

const char *exception_name(Exception e) {
    switch (e) {
    case Exception::NMI:
        return "NMI_Handler";
    case Exception::HardFault:
        return "HardFault_Handler";
    case Exception::MemManage:
        return "MemManage_Handler";
    case Exception::BusFault:
        return "BusFault_Handler";
    case Exception::UsageFault:
        return "UsageFault_Handler";
    case Exception::SVCall:
        return "SVC_Handler";
    case Exception::DebugMonitor:
        return "DebugMon_Handler";
    case Exception::PendSV:
        return "PendSV_Handler";
    }
    return "handler";
}

int exception_priority(Exception e) {
    switch (e) {
    case Exception::NMI:
        return -2;
    case Exception::HardFault:
        return -1;
    case Exception::MemManage:
        return SCB->SHP[0] >> 4;
    case Exception::BusFault:
        return SCB->SHP[1] >> 4;
    case Exception::UsageFault:
        return SCB->SHP[2] >> 4;
    case Exception::SVCall:
        return SCB->SHP[MCU_SHP_INDEX_SVCALL] >> 4;
    case Exception::DebugMonitor:
        return SCB->SHP[8] >> 4;
    case Exception::PendSV:
        return SCB->SHP[MCU_SHP_INDEX_PENDSV] >> 4;
    }
    return kThread;
}

} // namespace

int g_quiet = 0;

Model &model() {
    static Model m;
    return m;
}

void diag(const std::string &text) {
    Model &m = model();
    for (const std::string &d : m.diagnostics)
        if (d == text) return; // each complaint once
    m.diagnostics.push_back(text);
    epdsim::note("hal-host: " + text);
}

void unclocked_write(const char *peripheral) {
    model().unclocked_write = peripheral;
    diag(std::string(peripheral) + " written while its clock is off");
}

void power_on(const Options &options) {
    Quiet quiet;
    Model &m = model();
    m = Model{};
    m.initialised = true;
    m.options = options;
    HalHostRegisters &r = hal_host_regs;
    std::memset(&r, 0, sizeof r);
    show_rcc();      // the reset values
    show_flash_if(); // the reset values
    m.cycle_base_ns = epdsim::now_ns();
    show_systick();
    for (int p = 0; p < 4; p++) {
        m.gpio[p] = GPIO_TypeDef{};
        m.gpio[p].CRL = kGpioResetConfig;
        m.gpio[p].CRH = kGpioResetConfig;
    }
    for (auto &s : m.spi) s = stm32::SpiRegs{};
    show_scb();
    // What the start-up code leaves in the HAL's variables.
    uwTick = 0;
    uwTickFreq = HAL_TICK_FREQ_1KHZ;
    uwTickPrio = 1u << MCU_NVIC_PRIO_BITS;
    SystemCoreClock = HSI_VALUE;
}

void ensure_init() {
    if (!model().initialised) power_on(options_from_env());
}

void enter_exception(Exception exception, void (*handler)(void)) {
    ensure_init();
    Model &m = model();
    struct Restore {
        int active;
        const char *name;
        ~Restore() {
            model().active = active;
            model().active_name = name;
        }
    } restore{m.active, m.active_name};
    m.active = exception_priority(exception);
    m.active_name = exception_name(exception);
    handler();
}

} // namespace halhost::detail

using halhost::detail::model;
using halhost::detail::Quiet;

extern "C" {

void hal_host_after_write(const volatile void *reg) {
    if (halhost::detail::g_quiet != 0) return;
    Quiet quiet;
    halhost::detail::access(reg, true);
}

void hal_host_before_read(const volatile void *reg) {
    if (halhost::detail::g_quiet != 0) return;
    Quiet quiet;
    halhost::detail::access(reg, false);
}

void hal_host_disable_irq(void) {
    Quiet quiet;
    halhost::detail::ensure_init();
    model().primask = true;
}

void hal_host_enable_irq(void) {
    Quiet quiet;
    halhost::detail::ensure_init();
    model().primask = false;
    halhost::detail::deliver_ticks();
}

void hal_host_nop(void) {
    using namespace halhost::detail; // NOLINT(google-build-using-namespace): the model's own parts
    Quiet quiet;
    ensure_init();
    Model &m = model();
    if (m.primask) stop(halhost::StopKind::Masked, masked_stop_cause());
    if (m.active != kThread && !tick_can_interrupt())
        stop(halhost::StopKind::Fault,
             std::string("endless loop in ") + (m.active_name != nullptr ? m.active_name : "a handler"));
    m.rest_ms++;
    if (m.options.idle_limit_ms != 0 && m.rest_ms >= m.options.idle_limit_ms)
        stop(halhost::StopKind::Idle, "idle loop");
    const uint64_t rest = m.rest_ms;
    if (tick_running() && tick_can_interrupt())
        rest_until_next_tick();
    else
        epdsim::sleep_ns(1000000u);
    m.rest_ms = rest;
}

} // extern "C"
