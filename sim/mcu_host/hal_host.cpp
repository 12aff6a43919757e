// The host back end of the firmware's HAL: a model of the STM32F103's
// registers that the HAL's register code runs on, wired to the panel
// emulator (see hal_host.h for what it models).
#include "hal_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "epd_sim.h"
#include "mcu_hal.h"
#include "stm32_clocks.h"
#include "stm32_flash_if.h"
#include "stm32_gpio.h"
#include "stm32_rcc.h"
#include "stm32_scb.h"
#include "stm32_spi.h"
#include "stm32_systick.h"
#include "stm32_usart.h"
#include "uart_lines.h"
#include "stm32f1xx_it.h"

extern "C" {
HalHostRegisters hal_host_regs;
}

namespace {

// Modeled cost of one register access with the code around it (a few
// cycles at 72 MHz), on the virtual clock.
constexpr uint64_t kAccessNs = 50;
// A status register read over and over (a wait loop, the tick read in
// between) is charged more after a while: the time of a timeout does not
// depend on it, and a 5 s timeout stays a few hundred thousand turns.
constexpr uint64_t kSpinNs = 10000;
constexpr unsigned kSpinAfter = 16;
constexpr int kThread = 256; // priority of thread mode: below every handler

constexpr uint32_t kGpioResetConfig = 0x44444444u; // every pin a floating input

struct Model {
    bool initialised = false;
    halhost::Options options;
    // What the registers hold while the peripheral is clocked (the visible
    // registers read zero while it is not).
    GPIO_TypeDef gpio[4];
    stm32::SpiRegs spi[2];
    stm32::UsartRegs usart[2];
    bool primask = false;
    int active = kThread; // priority of the running handler
    // SysTick
    // HCLK cycles as a function of virtual time: cycle_base at cycle_base_ns,
    // counting at cycle_hz since then.
    uint64_t cycle_base = 0;
    uint64_t cycle_base_ns = 0;
    uint32_t cycle_hz = stm32::kHsiHz;
    stm32::SysTickRegs systick;
    bool tick_pending = false;
    uint64_t rest_ms = 0;
    // Panel lines as last driven (-1: not driven yet).
    int cs = -1, dc = -1, rst = -1;
    uint64_t cs_frames = 0; // rising edges of CS: frames ended
    std::vector<halhost::BusyRead> busy_reads;
    uint64_t usart1_bytes = 0;
    std::string usart1_sent;
    std::string usart1_line; // the line being sent, for standard output
    std::vector<std::string> diagnostics;
    stm32::Rcc rcc;
    stm32::FlashIf flash_if;
    stm32::Scb scb;
};

Model &model() {
    static Model m;
    return m;
}

// While the model itself runs (and the SysTick handler it calls), register
// reads and writes are its own: they touch the stored words only.
int g_quiet = 0;
// Reads of uwTick in a row since the last tick, with no other access between.
unsigned g_tick_reads = 0;
struct Quiet {
    Quiet() { g_quiet++; }
    ~Quiet() { g_quiet--; }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
};

void diag(const std::string &text) {
    Model &m = model();
    for (const std::string &d : m.diagnostics)
        if (d == text) return; // each complaint once
    m.diagnostics.push_back(text);
    epdsim::note("hal-host: " + text);
}

[[noreturn]] void stop(halhost::StopKind kind, const std::string &what) {
    const std::string line = "epd_firmware: stopped: " + what;
    epdsim::note(line);
    if (model().options.throw_on_stop) throw halhost::Stopped{kind, what};
    // A line the firmware had not finished is shown as it stands.
    if (!model().usart1_line.empty()) stm32::uart_flush_line(model().usart1_line, stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Close the emulator's run here, so that its summary and files are
    // written and the exit status stays the stop's.
    const int run = epdsim::finish();
    std::exit(kind == halhost::StopKind::Idle ? run : halhost::kStopExitStatus);
}

void ensure_init();

// A register's byte offset in its block, and the word just written to it.
template <typename Block>
uint32_t offset_in(const volatile void *reg, const Block &block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reg) - reinterpret_cast<uintptr_t>(&block));
}
uint32_t written(const volatile void *reg) { return static_cast<const volatile mcu_reg32_t *>(reg)->raw; }

// A block's words as a model has its registers: each what the model's read
// gives at its offset, 0 where it has none.
template <typename Block, typename State>
void show(Block &block, const State &state, bool (*read)(const State &, uint32_t, uint32_t &)) {
    auto *words = reinterpret_cast<mcu_reg32_t *>(&block);
    for (uint32_t off = 0; off < sizeof(Block); off += 4) {
        uint32_t v = 0;
        if (!read(state, off, v)) v = 0;
        words[off / 4].raw = v;
    }
}

// ---------------------------------------------------------------- clocks

bool gpio_clocked(int port) { return (RCC->APB2ENR & (RCC_APB2ENR_IOPAEN << port)) != 0u; }
bool spi_clocked(int index) {
    if (index == 0) return (RCC->APB2ENR & RCC_APB2ENR_SPI1EN) != 0u;
    return (RCC->APB1ENR & RCC_APB1ENR_SPI2EN) != 0u && !model().options.faults.spi2_clock_dead;
}
bool usart_clocked(int index) {
    if (index == 0)
        return (RCC->APB2ENR & RCC_APB2ENR_USART1EN) != 0u && !model().options.faults.usart1_clock_dead;
    return (RCC->APB1ENR & RCC_APB1ENR_USART2EN) != 0u;
}

stm32::ClockTree clock_tree() { return stm32::clock_tree(RCC->CFGR); }
uint32_t sysclk_hz() { return clock_tree().sysclk; }
uint32_t hclk_hz() { return clock_tree().hclk; }
uint32_t pclk1_hz() { return clock_tree().pclk1; }
uint32_t pclk2_hz() { return clock_tree().pclk2; }

void check_clock_limits() {
    const uint32_t sys = sysclk_hz();
    if (sys > stm32::kMaxSysclkHz) diag("SYSCLK " + std::to_string(sys) + " Hz is over the chip's 72 MHz");
    if (pclk1_hz() > stm32::kMaxPclk1Hz)
        diag("PCLK1 " + std::to_string(pclk1_hz()) + " Hz is over APB1's 36 MHz");
    const uint32_t latency = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    const uint32_t needed = stm32::flash_wait_states_needed(sys);
    if (latency < needed)
        diag("flash has " + std::to_string(latency) + " wait states for SYSCLK " + std::to_string(sys) +
             " Hz (needs " + std::to_string(needed) + ")");
}

// ---------------------------------------------------------------- tick

constexpr uint64_t kNsPerS = 1000000000u;

uint64_t cycles_now() {
    const Model &m = model();
    const uint64_t d = epdsim::now_ns() - m.cycle_base_ns;
    return m.cycle_base + (d / kNsPerS) * m.cycle_hz + (d % kNsPerS) * m.cycle_hz / kNsPerS;
}

// The virtual time at which the cycle count reaches `cycle` (rounded up).
uint64_t ns_at_cycle(uint64_t cycle) {
    const Model &m = model();
    const uint64_t c = cycle - m.cycle_base;
    return m.cycle_base_ns + (c / m.cycle_hz) * kNsPerS +
           ((c % m.cycle_hz) * kNsPerS + m.cycle_hz - 1u) / m.cycle_hz;
}

// HCLK changed: the cycles count on at the new rate from now.
void clock_changed() {
    Model &m = model();
    m.cycle_base = cycles_now();
    m.cycle_base_ns = epdsim::now_ns();
    m.cycle_hz = hclk_hz() != 0u ? hclk_hz() : 1u;
}

bool tick_running() { return stm32::systick_interrupts(model().systick); }

int systick_priority() { return SCB->SHP[MCU_SHP_INDEX_SYSTICK] >> (8u - MCU_NVIC_PRIO_BITS); }

bool tick_can_interrupt() {
    const Model &m = model();
    return !m.primask && systick_priority() < m.active;
}

void take_tick() {
    Model &m = model();
    const int saved = m.active;
    m.active = systick_priority();
    g_tick_reads = 0;
    SysTick_Handler();
    m.active = saved;
}

// Interrupts that fell due since the last look. While the tick cannot
// interrupt, the periods that pass leave one pending interrupt.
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

// Sleeps on the virtual clock up to the next tick and takes it.
void rest_until_next_tick() {
    Model &m = model();
    const uint64_t next = ns_at_cycle(stm32::systick_next_wrap(m.systick));
    const uint64_t now = epdsim::now_ns();
    const uint64_t ns = next > now ? next - now : 1u;
    epdsim::sleep_ns(ns);
    deliver_ticks();
}

// ---------------------------------------------------------------- GPIO

const char kPortNames[] = "ABCD";

uint32_t pin_config(const GPIO_TypeDef &g, int pin) {
    const stm32::PinConfig c = stm32::pin_config(g.CRL.raw, g.CRH.raw, pin);
    return c.cnf << 2 | c.mode;
}

bool gp_output(const GPIO_TypeDef &g, int pin) {
    return stm32::pin_config(g.CRL.raw, g.CRH.raw, pin).general_output();
}

bool af_output(const GPIO_TypeDef &g, int pin) {
    return stm32::pin_config(g.CRL.raw, g.CRH.raw, pin).alternate();
}

int panel_busy() { return model().options.faults.busy_stuck_low ? 0 : epdsim::busy(); }

void update_idr(int port) {
    GPIO_TypeDef &g = hal_host_regs.gpio[port];
    // The panel drives BUSY on PA12.
    g.IDR = stm32::port_idr(g.CRL.raw, g.CRH.raw, g.ODR.raw, port == 0 ? 12 : -1, panel_busy);
}

void drive_line(int &last, int level, void (*set)(int)) {
    if (level == last) return;
    last = level;
    set(level);
}

// The panel's lines follow PB12 (CS), PA8 (DC) and PA11 (RST) while these
// are general-purpose outputs of a clocked port.
void update_panel_lines() {
    Model &m = model();
    const GPIO_TypeDef &a = hal_host_regs.gpio[0];
    const GPIO_TypeDef &b = hal_host_regs.gpio[1];
    if (gpio_clocked(1) && gp_output(b, 12)) {
        const int before = m.cs;
        drive_line(m.cs, (b.ODR >> 12) & 1u, epdsim::set_cs);
        if (before == 0 && m.cs == 1) m.cs_frames++;
    }
    if (gpio_clocked(0) && gp_output(a, 8)) drive_line(m.dc, (a.ODR >> 8) & 1u, epdsim::set_dc);
    if (gpio_clocked(0) && gp_output(a, 11)) drive_line(m.rst, (a.ODR >> 11) & 1u, epdsim::set_rst);
}

void gpio_access(int port, bool write) {
    Model &m = model();
    GPIO_TypeDef &g = hal_host_regs.gpio[port];
    if (!gpio_clocked(port)) {
        if (write) diag(std::string("GPIO") + kPortNames[port] + " written while its clock is off");
        std::memset(&g, 0, sizeof g);
        return;
    }
    // Set/reset registers act on the output data register; set wins.
    g.ODR = stm32::odr_after_bsrr(stm32::odr_after_brr(g.ODR, g.BRR), g.BSRR);
    g.BSRR = 0;
    g.BRR = 0;
    update_idr(port);
    m.gpio[port] = g;
    update_panel_lines();
}

// ---------------------------------------------------------------- SPI

SPI_TypeDef &spi_block(int index) { return index == 0 ? hal_host_regs.spi1 : hal_host_regs.spi2; }

// A frame's time on the wire on the virtual clock, rounded up to whole ns.
uint64_t spi_frame_ns(uint32_t cr1) {
    const uint64_t hclk = hclk_hz() != 0u ? hclk_hz() : 1u;
    return (stm32::spi_frame_cycles(cr1, hclk_hz(), pclk1_hz()) * 1000000000u + hclk - 1u) / hclk;
}

// A frame going into SPI2's shift register reaches the panel, if the pins
// carry it there; SPI1 is not wired to anything.
void spi_to_wire(int index, uint16_t frame) {
    stm32::SpiRegs &s = model().spi[index];
    if (index != 1) return;
    const GPIO_TypeDef &b = hal_host_regs.gpio[1];
    if (!gpio_clocked(1) || !af_output(b, 13) || !af_output(b, 15)) {
        diag("SPI2 byte sent with PB13/PB15 not alternate-function outputs: the panel gets nothing");
        return;
    }
    if ((s.cr1 & (SPI_CR1_CPOL | SPI_CR1_CPHA)) != 0u)
        diag("SPI2 is not in mode 0: the panel samples the wrong edges");
    s.bytes++;
    uint8_t wire[2];
    const int n = stm32::spi_wire_bytes(s.cr1, frame, wire);
    for (int i = 0; i < n; i++) epdsim::spi_byte(wire[i]);
}

void spi_events(int index, const stm32::SpiEvents &ev) {
    const std::string name = "SPI" + std::to_string(index + 1);
    if (ev.crc) diag(name + " CRC calculation is not modelled");
    if (ev.cut) diag(name + " switched off while a frame was still being sent: the panel got a cut byte");
    if (ev.mode_fault) diag(name + " mode fault: master with NSS low: the peripheral switched itself off");
    if (ev.overwritten) diag(name + " DR written while TXE was 0: the waiting byte was overwritten");
    if (ev.started >= 0) spi_to_wire(index, static_cast<uint16_t>(ev.started));
}

// Frames finished by now on the virtual clock, and waiting ones moved in.
void spi_settle(int index) {
    stm32::SpiRegs &s = model().spi[index];
    for (;;) {
        stm32::SpiEvents ev;
        if (!stm32::spi_settle_step(s, epdsim::now_ns(), spi_frame_ns(s.cr1), ev)) return;
        spi_events(index, ev);
    }
}

void show_spi(int index) {
    SPI_TypeDef &r = spi_block(index);
    if (spi_clocked(index))
        show(r, model().spi[index], stm32::spi_peek);
    else
        std::memset(&r, 0, sizeof r);
}

void spi_access(int index, const volatile void *reg, bool write) {
    Model &m = model();
    SPI_TypeDef &r = spi_block(index);
    stm32::SpiRegs &s = m.spi[index];
    if (!spi_clocked(index)) {
        if (write) diag("SPI" + std::to_string(index + 1) + " written while its clock is off");
        show_spi(index);
        return;
    }
    spi_settle(index);
    const uint32_t off = offset_in(reg, r);
    if (write) {
        const uint32_t v = written(reg);
        const uint32_t cr1 = off == 0x00 ? v : s.cr1;
        const bool nss_pin_low = gpio_clocked(1) && (hal_host_regs.gpio[1].IDR.raw & (1u << 12)) == 0u;
        stm32::SpiEvents ev;
        stm32::spi_write(s, off, v, 0xFFFFFFFFu, epdsim::now_ns(), spi_frame_ns(cr1),
                         index == 1 && nss_pin_low, ev);
        spi_events(index, ev);
    } else {
        // A status poll rests until the frame in flight is out, so that a
        // wait for TXE or for BSY to clear ends on the virtual clock.
        if (off == 0x08 && stm32::spi_busy(s) && s.shift_end_cycle > epdsim::now_ns()) {
            epdsim::advance_ns(s.shift_end_cycle - epdsim::now_ns());
            spi_settle(index);
        }
        uint32_t v = 0;
        stm32::spi_read(s, off, v);
    }
    show_spi(index);
}

// ---------------------------------------------------------------- USART

// A byte on USART1's line. The host program shows each line the firmware
// sends on its standard output, as "uart: " and the line without CR LF.
void usart1_byte(char c) {
    Model &m = model();
    m.usart1_sent.push_back(c);
    // Tests read what was sent; the program shows it on standard output.
    if (!m.options.throw_on_stop) stm32::uart_put(m.usart1_line, static_cast<uint8_t>(c), stdout);
}

// The registers as the USART model has them, or zeros while unclocked.
void show_usart(int index) {
    USART_TypeDef &r = index == 0 ? hal_host_regs.usart1 : hal_host_regs.usart2;
    if (usart_clocked(index))
        show(r, model().usart[index], stm32::usart_read);
    else
        std::memset(&r, 0, sizeof r);
}

void usart_access(int index, const volatile void *reg, bool write) {
    Model &m = model();
    USART_TypeDef &r = index == 0 ? hal_host_regs.usart1 : hal_host_regs.usart2;
    if (!usart_clocked(index)) {
        if (write) diag("USART" + std::to_string(index + 1) + " written while its clock is off");
        show_usart(index);
        return;
    }
    if (write) {
        int sent = -1;
        stm32::usart_write(m.usart[index], offset_in(reg, r), written(reg), 0xFFFFFFFFu, &sent);
        if (reg == &r.DR) {
            if (index == 0) m.usart1_bytes++;
            if (sent < 0)
                diag("USART" + std::to_string(index + 1) +
                     " data written while the USART or its transmitter is off");
            else if (index == 0)
                usart1_byte(static_cast<char>(sent));
        }
    }
    show_usart(index);
}

// ---------------------------------------------------------------- RCC

// Brings a peripheral's visible registers in or out with its clock.
void apply_peripheral_clocks() {
    Model &m = model();
    for (int p = 0; p < 4; p++) {
        if (gpio_clocked(p)) {
            hal_host_regs.gpio[p] = m.gpio[p];
            update_idr(p);
        } else {
            std::memset(&hal_host_regs.gpio[p], 0, sizeof(GPIO_TypeDef));
        }
    }
    for (int i = 0; i < 2; i++) show_spi(i);
    for (int i = 0; i < 2; i++) show_usart(i);
    update_panel_lines();
}

stm32::RccBoard rcc_board() {
    const halhost::Faults &f = model().options.faults;
    stm32::RccBoard b;
    b.hse_starts = !f.crystal_dead;
    b.hse_startup_ns = 0; // ready at the next look
    b.pll_lock_ns = 0;
    b.pll_locks = !f.pll_never_locks;
    b.switch_follows = !f.clock_switch_stuck;
    return b;
}

void show_rcc() { show(hal_host_regs.rcc, model().rcc, stm32::rcc_read); }

void rcc_access(const volatile void *reg, bool write) {
    Model &m = model();
    const uint32_t before_cfgr = m.rcc.cfgr;
    const uint64_t now = epdsim::now_ns();
    if (write) {
        bool pll_config_kept = false;
        stm32::rcc_write(m.rcc, offset_in(reg, hal_host_regs.rcc), written(reg), 0xFFFFFFFFu, now,
                         &pll_config_kept);
        if (pll_config_kept) diag("PLL source or factor written while the PLL runs");
    }
    stm32::rcc_settle(m.rcc, now, rcc_board());
    show_rcc();
    const uint32_t clock_bits =
        RCC_CFGR_SWS_Msk | RCC_CFGR_HPRE_Msk | RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk;
    if (((m.rcc.cfgr ^ before_cfgr) & clock_bits) != 0u) {
        check_clock_limits();
        clock_changed();
    }
    if (write && (reg == &RCC->APB1ENR || reg == &RCC->APB2ENR)) apply_peripheral_clocks();
}

// ---------------------------------------------------------------- flash interface

void show_flash_if() { show(hal_host_regs.flash, model().flash_if, stm32::flash_if_read); }

void flash_access(const volatile void *reg, bool write) {
    if (!write) return;
    const uint32_t off = offset_in(reg, hal_host_regs.flash);
    stm32::flash_if_write(model().flash_if, off, written(reg), 0xFFFFFFFFu);
    show_flash_if();
    if (off == 0) check_clock_limits();
}

// ---------------------------------------------------------------- SysTick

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

// ---------------------------------------------------------------- core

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

template <typename T>
bool inside(const volatile void *reg, const T &block) {
    const auto a = reinterpret_cast<uintptr_t>(reg);
    const auto b = reinterpret_cast<uintptr_t>(&block);
    return a >= b && a < b + sizeof(T);
}

const volatile void *g_last_read = nullptr;
unsigned g_repeats = 0;
// Thread code that reads the tick again and again and nothing else waits
// for the next tick (HAL_Delay): it rests until then on the virtual clock.
constexpr unsigned kTickWaitAfter = 8;

uint64_t access_cost(const volatile void *reg, bool write) {
    if (reg == &uwTick) {
        if (write) g_tick_reads = 0;
        if (write || ++g_tick_reads < kTickWaitAfter) return kAccessNs;
        if (!tick_running() || !tick_can_interrupt())
            stop(halhost::StopKind::TickStopped, "waiting for a tick that can never come");
        rest_until_next_tick();
        return 0;
    }
    g_tick_reads = 0;
    if (!write && reg == g_last_read) {
        g_repeats++;
    } else {
        g_last_read = write ? nullptr : reg;
        g_repeats = 0;
    }
    return g_repeats > kSpinAfter ? kSpinNs : kAccessNs;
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

const char *exception_name(halhost::Exception e) {
    switch (e) {
    case halhost::Exception::NMI:
        return "NMI_Handler";
    case halhost::Exception::HardFault:
        return "HardFault_Handler";
    case halhost::Exception::MemManage:
        return "MemManage_Handler";
    case halhost::Exception::BusFault:
        return "BusFault_Handler";
    case halhost::Exception::UsageFault:
        return "UsageFault_Handler";
    case halhost::Exception::SVCall:
        return "SVC_Handler";
    case halhost::Exception::DebugMonitor:
        return "DebugMon_Handler";
    case halhost::Exception::PendSV:
        return "PendSV_Handler";
    }
    return "handler";
}

int exception_priority(halhost::Exception e) {
    switch (e) {
    case halhost::Exception::NMI:
        return -2;
    case halhost::Exception::HardFault:
        return -1;
    case halhost::Exception::MemManage:
        return SCB->SHP[0] >> 4;
    case halhost::Exception::BusFault:
        return SCB->SHP[1] >> 4;
    case halhost::Exception::UsageFault:
        return SCB->SHP[2] >> 4;
    case halhost::Exception::SVCall:
        return SCB->SHP[MCU_SHP_INDEX_SVCALL] >> 4;
    case halhost::Exception::DebugMonitor:
        return SCB->SHP[8] >> 4;
    case halhost::Exception::PendSV:
        return SCB->SHP[MCU_SHP_INDEX_PENDSV] >> 4;
    }
    return kThread;
}

const char *g_active_name = nullptr;

void power_on(const halhost::Options &options) {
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
    g_last_read = nullptr;
    g_repeats = 0;
    g_tick_reads = 0;
    g_active_name = nullptr;
    // What the start-up code leaves in the HAL's variables.
    uwTick = 0;
    uwTickFreq = HAL_TICK_FREQ_1KHZ;
    uwTickPrio = 1u << MCU_NVIC_PRIO_BITS;
    SystemCoreClock = HSI_VALUE;
}

void ensure_init() {
    if (!model().initialised) power_on(halhost::options_from_env());
}

} // namespace

extern "C" {

void hal_host_after_write(const volatile void *reg) {
    if (g_quiet != 0) return;
    Quiet quiet;
    access(reg, true);
}

void hal_host_before_read(const volatile void *reg) {
    if (g_quiet != 0) return;
    Quiet quiet;
    access(reg, false);
}

void hal_host_disable_irq(void) {
    Quiet quiet;
    ensure_init();
    model().primask = true;
}

void hal_host_enable_irq(void) {
    Quiet quiet;
    ensure_init();
    model().primask = false;
    deliver_ticks();
}

void hal_host_nop(void) {
    Quiet quiet;
    ensure_init();
    Model &m = model();
    if (m.primask) stop(halhost::StopKind::Masked, "endless loop with interrupts masked");
    if (m.active != kThread && !tick_can_interrupt())
        stop(halhost::StopKind::Fault,
             std::string("endless loop in ") + (g_active_name != nullptr ? g_active_name : "a handler"));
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

namespace halhost {

void reset(const Options &options) { power_on(options); }

Options options_from_env() {
    Options o;
    const char *env = std::getenv("EPD_MCU_FAULT");
    if (env == nullptr) return o;
    std::stringstream in(env);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == "crystal")
            o.faults.crystal_dead = true;
        else if (item == "pll")
            o.faults.pll_never_locks = true;
        else if (item == "switch")
            o.faults.clock_switch_stuck = true;
        else if (item == "spi2")
            o.faults.spi2_clock_dead = true;
        else if (item == "usart1")
            o.faults.usart1_clock_dead = true;
        else if (item == "busy")
            o.faults.busy_stuck_low = true;
        else if (!item.empty()) {
            std::fprintf(stderr,
                         "epd_firmware: EPD_MCU_FAULT: unknown fault '%s' (crystal, pll, switch, spi2, "
                         "usart1, busy)\n",
                         item.c_str());
            std::exit(2);
        }
    }
    return o;
}

const Options &options() {
    ensure_init();
    return model().options;
}

Clocks clocks() {
    Quiet quiet;
    ensure_init();
    Clocks c{};
    c.sysclk = sysclk_hz();
    c.hclk = hclk_hz();
    c.pclk1 = pclk1_hz();
    c.pclk2 = pclk2_hz();
    c.spi2_sck = stm32::spi_sck_hz(model().spi[1].cr1, c.pclk1);
    c.flash_latency = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    c.prefetch = (FLASH->ACR & FLASH_ACR_PRFTBE) != 0u;
    const stm32::SysTickRegs &t = model().systick;
    c.tick_period_ps = tick_running() ? (uint64_t{t.rvr} + 1u) * stm32::systick_tick_cycles(t) *
                                            1000000000000ull / model().cycle_hz
                                      : 0;
    return c;
}

Pin pin(char port, int number) {
    Quiet quiet;
    ensure_init();
    const int p = port - 'A';
    Pin result{};
    if (p < 0 || p > 3 || number < 0 || number > 15) return result;
    result.clocked = gpio_clocked(p);
    const GPIO_TypeDef &g = model().gpio[p];
    result.config = static_cast<uint8_t>(pin_config(g, number));
    if (result.clocked) update_idr(p);
    result.level = result.clocked ? static_cast<int>((hal_host_regs.gpio[p].IDR >> number) & 1u) : 0;
    return result;
}

bool primask() {
    ensure_init();
    return model().primask;
}

const std::vector<BusyRead> &busy_reads() {
    ensure_init();
    return model().busy_reads;
}

uint64_t cs_frames() {
    ensure_init();
    return model().cs_frames;
}

uint64_t usart1_bytes() {
    ensure_init();
    return model().usart1_bytes;
}

const std::string &usart1_sent() {
    ensure_init();
    return model().usart1_sent;
}

const std::vector<std::string> &diagnostics() {
    ensure_init();
    return model().diagnostics;
}

void run_exception(Exception exception, void (*handler)(void)) {
    ensure_init();
    Model &m = model();
    struct Restore {
        int active;
        const char *name;
        ~Restore() {
            model().active = active;
            g_active_name = name;
        }
    } restore{m.active, g_active_name};
    m.active = exception_priority(exception);
    g_active_name = exception_name(exception);
    handler();
}

} // namespace halhost
