// The board emulator: an STM32F103xB (Cortex-M3, 128 KB flash, 20 KB RAM)
// running a firmware image, with the panel emulator (epd_sim.h) on SPI2.
//
// The core is unicorn's Cortex-M3; the peripherals the firmware uses are
// modelled here, each as a register record plus its behaviour: RCC, the
// flash interface, GPIOA to GPIOD, AFIO, SPI2, USART1, and in the system
// control space SysTick, NVIC and SCB. Exceptions are delivered by the board
// (unicorn has no NVIC): frame push, EXC_RETURN in LR, IPSR, vector, and the
// frame pop when the handler branches to EXC_RETURN.
//
// Time: one instruction is one cycle of HCLK (the core clock); flash wait
// states and bus stalls are not counted; an exception entry and an exception
// return count 12 cycles each. HCLK cycles clock SysTick and, through the
// APB1 prescaler, SPI2; their sum at the clock in force is emulated time,
// which is the panel emulator's virtual clock.
//
// Pins: RST PA11, DC PA8, CS PB12 and BUSY PA12 are the panel's lines; a
// byte written to SPI2's DR is one byte on the wire to the panel.
//
// One board per process at a time (the panel emulator is one per process).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "epd_elf.h"

#include "stm32_flash_if.h"
#include "stm32_gpio.h"
#include "stm32_rcc.h"
#include "stm32_scb.h"
#include "stm32_spi.h"
#include "stm32_systick.h"
#include "stm32_usart.h"

namespace epdboard {

// ---- peripheral register records (what a debugger would read) ----

using Rcc = stm32::Rcc;

enum class ClockSource { Hsi = 0, Hse = 1, Pll = 2 };

struct Clocks {
    ClockSource source = ClockSource::Hsi; // as SWS reports it
    uint32_t sysclk = 8000000;
    uint32_t hclk = 8000000;
    uint32_t pclk1 = 8000000;
    uint32_t pclk2 = 8000000;
};
Clocks clocks_of(const Rcc &rcc);

// RCC enable bits of the blocks the board models.
constexpr uint32_t kApb2Afio = 1u << 0;
constexpr uint32_t kApb2GpioA = 1u << 2; // B, C, D follow
constexpr uint32_t kApb2Usart1 = 1u << 14;
constexpr uint32_t kApb1Spi2 = 1u << 14;
constexpr uint32_t kApb1Pwr = 1u << 28;

using FlashIf = stm32::FlashIf;

struct GpioPort {
    uint32_t crl = 0x44444444; // every pin a floating input
    uint32_t crh = 0x44444444;
    uint32_t odr = 0;
    uint32_t lckr = 0;
};

// One pin's configuration as CRL/CRH give it.
using PinConfig = stm32::PinConfig;
PinConfig pin_config(const GpioPort &port, int pin);
// The level the pin drives: 0, 1, or -1 when nothing drives it (floating
// input, analog, open drain released, or an alternate function). A pull-up
// or pull-down counts as driving its level.
int pin_drive(const GpioPort &port, int pin);

struct Afio {
    uint32_t evcr = 0;
    uint32_t mapr = 0;
    uint32_t exticr[4] = {0, 0, 0, 0};
    uint32_t mapr2 = 0;
};

// SPI2: the shared register model; the board keeps its time in HCLK cycles.
using Spi = stm32::SpiRegs;
// The SCK rate SPI2's baud-rate bits give at this PCLK1.
uint32_t spi_sck_hz(const Spi &spi, uint32_t pclk1);

struct Usart : stm32::UsartRegs {
    std::vector<uint8_t> sent; // every byte the transmitter sent
    std::string line;          // the line being sent, for Options::uart_out
};
// The baud rate BRR gives at this PCLK2 (0 when BRR is 0).
double usart_baud(const Usart &usart, uint32_t pclk2);

using SysTick = stm32::SysTickRegs;

using Scb = stm32::Scb;

constexpr int kDeviceIrqs = 43; // STM32F103xB

struct Nvic {
    uint32_t iser[2] = {0, 0};
    uint8_t ipr[64] = {};
};

// The core's exception state, kept by the board.
struct Exceptions {
    uint64_t pending_lo = 0; // bit n: exception n pending (0..63)
    uint64_t pending_hi = 0; // exceptions 64..127
    std::vector<int> active; // nesting order, innermost last
    uint64_t taken = 0;
    uint64_t taken_systick = 0;
};

// ---- what a run records ----

struct PinEvent {
    uint64_t ns;
    char port; // 'A' .. 'D'
    int pin;
    int level; // 0, 1, -1 (not driven)
};

enum class StopKind {
    Idle,         // thread mode in an endless loop with interrupts enabled, for idle_s
    Breakpoint,   // run_to's address reached
    MaskedLoop,   // endless loop with interrupts masked (the firmware's stop on error)
    HandlerLoop,  // endless loop inside an exception handler (fault handlers, Default_Handler)
    Hang,         // endless loop or WFI that nothing can interrupt
    Lockup,       // a fault the core cannot take (fault in a fault handler, bad vector, bad stack)
    Stall,        // no peripheral write, panel byte or BUSY edge for stall_s
    TimeLimit,    // the bound in emulated time
    ResetRequest, // SYSRESETREQ
    BoardError,   // the firmware used the board in a way it cannot model (named)
    Paused,       // run_for's time or step's instruction done (not a stop of the firmware)
};
const char *stop_name(StopKind kind);

struct StopInfo {
    StopKind kind = StopKind::TimeLimit;
    uint32_t pc = 0;
    std::string where; // PC with its symbol
    std::string text;  // one line: what happened
    std::string fault; // the cause of the last fault the core took, if any
    std::string cause; // what led to a stop with interrupts masked, when the board knows (a bring-up wait)
    uint64_t ns = 0;
    uint64_t cycles = 0;
    std::string line() const; // one line for a person
};

struct Options {
    double max_s = 120.0;          // bound in emulated seconds
    double stall_s = 15.0;         // no progress for this long ends the run
    double idle_s = 1.0;           // idle this long ends the run (StopKind::Idle)
    bool hse_starts = true;        // false: the crystal never oscillates (HSERDY stays 0)
    double hse_startup_s = 0.0015; // HSEON to HSERDY
    double pll_lock_s = 0.0002;    // PLLON to PLLRDY
    bool drive_panel = true;       // forward pins and bytes to the panel emulator
    bool fast_forward = true;      // count the rounds of wait loops instead of emulating them
    bool busy_stuck = false;       // the panel's BUSY line reads low for ever (a panel that never finishes)
    // Where the lines the firmware sends on USART1 go, each as "uart: TEXT"
    // (null: nowhere). CR is dropped, LF ends a line, other control bytes
    // and bytes above 0x7E are shown as \xNN.
    std::FILE *uart_out = nullptr;
};

struct Stats {
    uint64_t instructions = 0;   // instructions the firmware ran, fast-forwarded ones included
    uint64_t fast_forwarded = 0; // cycles of wait loops counted without being emulated
    uint64_t cycles = 0;
    uint64_t panel_bytes = 0;       // bytes that reached the panel's wire
    uint64_t frame_loop_bytes = 0;  // data bytes within long runs (>= 1000 bytes after one command)
    uint64_t frame_loop_cycles = 0; // cycles between consecutive such bytes, summed
    uint64_t frame_loop_min = 0;    // fastest byte-to-byte cycles in those runs
    uint64_t frame_loop_max = 0;
    uint64_t idle_since_ns = 0; // first time the idle loop was seen (0: never)
    uint64_t mmio_accesses = 0;
    double wall_s = 0; // wall time spent in run() / run_to()
};

struct Machine;

class Board {
  public:
    Board(const ElfImage &image, const Options &options = Options{});
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Runs until a stop (StopKind). Further calls continue where it stopped,
    // unless the stop was final (faults, hangs, limits).
    StopInfo run();
    // Runs until the core is about to execute the instruction at address.
    StopInfo run_to(uint32_t address);
    // Runs for at most ns of emulated time (StopKind::Paused when no other
    // stop came first). Breakpoints stop run, run_to and run_for alike.
    StopInfo run_for(uint64_t ns);
    // Runs one instruction (or enters the exception that comes first).
    StopInfo step();
    void set_breakpoint(uint32_t address);
    void clear_breakpoint(uint32_t address);

    // State.
    uint64_t cycles() const;
    uint64_t now_ns() const;
    Clocks clocks() const;
    uint32_t reg(int unicorn_reg) const;
    bool read(uint32_t address, void *out, std::size_t size) const;
    uint32_t read_u32(uint32_t address) const; // 0 when unmapped
    // Writes into SRAM (a debugger's write, for tests); false outside SRAM.
    bool write_ram(uint32_t address, const void *data, std::size_t size);
    // A debugger's write: SRAM or flash; false elsewhere.
    bool write_memory(uint32_t address, const void *data, std::size_t size);
    void set_reg(int unicorn_reg, uint32_t value);
    const ElfImage &image() const;

    const Rcc &rcc() const;
    const FlashIf &flash() const;
    const GpioPort &gpio(char port) const; // 'A' .. 'D'
    const Afio &afio() const;
    const Spi &spi2() const;
    const Usart &usart1() const;
    const SysTick &systick() const;
    const Scb &scb() const;
    const Nvic &nvic() const;
    const Exceptions &exceptions() const;

    // Writes out a USART1 line still waiting for its LF (also done at destruction).
    void flush_uart();

    const std::vector<PinEvent> &pin_events() const;
    // Board diagnostics: misuse a chip would not report but a panel or a
    // peripheral would suffer from (one line each).
    const std::vector<std::string> &diagnostics() const;
    const Stats &stats() const;

  private:
    std::unique_ptr<Machine> m_;
};

} // namespace epdboard
