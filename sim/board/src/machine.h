// The board's inner state, shared by the core loop and the peripheral units.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "epd_board.h"

namespace epdboard {

// Peripheral blocks, one unicorn MMIO region each (unicorn pages are 1 KB,
// so every STM32 block maps one to one; the system control space is 4 KB).
constexpr uint32_t kRccBase = 0x40021000u;
constexpr uint32_t kFlashIfBase = 0x40022000u;
constexpr uint32_t kGpioBase = 0x40010800u; // GPIOA; B, C, D follow every 0x400
constexpr uint32_t kAfioBase = 0x40010000u;
constexpr uint32_t kSpi2Base = 0x40003800u;
constexpr uint32_t kUsart1Base = 0x40013800u;
constexpr uint32_t kScsBase = 0xE000E000u;

// The panel's pins: port index (0 = A) and pin.
constexpr int kRstPort = 0, kRstPin = 11;
constexpr int kDcPort = 0, kDcPin = 8;
constexpr int kBusyPort = 0, kBusyPin = 12;
constexpr int kCsPort = 1, kCsPin = 12;
constexpr int kSckPort = 1, kSckPin = 13;
constexpr int kMosiPort = 1, kMosiPin = 15;

// Exception numbers.
constexpr int kExcNmi = 2, kExcHardFault = 3, kExcMemManage = 4, kExcBusFault = 5, kExcUsageFault = 6,
              kExcSvc = 11, kExcPendSv = 14, kExcSysTick = 15;
constexpr int kExcEntryCycles = 12;
constexpr int kExcReturnCycles = 12;

enum class HookStop { None, Deadline, Breakpoint, SelfLoop };

struct Machine;

// The access unicorn refused last (UC_HOOK_MEM_UNMAPPED / UC_HOOK_MEM_PROT).
struct BadAccess {
    int type = 0;
    uint64_t address = 0;
    int size = 0;
};

// What an MMIO callback gets: the machine and the block's index.
struct BlockCtx {
    Machine *m = nullptr;
    int block = 0;
};

// A loop head the fast-forward of wait loops watches (fast_forward in
// board.cpp), with the machine's state when the core last arrived there.
struct WatchedLoop {
    uint64_t head = ~0ull;
    uint64_t last_used = 0;
    bool never = false;     // a loop that does nothing: left to the idle detection
    bool have_regs = false; // regs hold the registers of the last arrival
    bool dirty = false;     // the round stored into the loop's own stack frame, or above it
    uint32_t regs[18] = {}; // regs[13]: SP
    uint64_t cycle = 0, writes = 0, unstable = 0, busy = 0, taken = 0, world = 0;
    uint64_t lo = 0, hi = 0; // the code the round ran (tracked while breakpoints are set)
};

struct Machine {
    uc_engine *uc = nullptr;
    ElfImage image;
    Options opt;
    std::vector<uint8_t> flash; // host memory behind the flash and its boot alias at 0
    std::vector<uint8_t> ram;

    Rcc rcc;
    FlashIf flash_if;
    GpioPort gpio[4];
    Afio afio;
    Spi spi;
    Usart usart;
    SysTick systick;
    Scb scb;
    Nvic nvic;
    Exceptions exc;

    // ---- time: HCLK cycles, and emulated time piecewise at the clock in force ----
    uint64_t cycles = 0;       // incremented by the code hook, plus exception and idle cycles
    uint64_t extra_cycles = 0; // the cycles that were not instructions
    uint32_t hz = 8000000;     // HCLK now
    uint64_t seg_cycle = 0;    // cycle at which hz took effect
    uint64_t seg_ps = 0;       // emulated time then, picoseconds
    uint64_t panel_t0_ns = 0;  // the panel emulator's clock when the board started

    // ---- the code hook's view ----
    uint64_t deadline = 0; // stop before an instruction once this many cycles have run
    uint64_t breakpoint = ~0ull;
    uint64_t last_pc = ~0ull;         // the instruction the hook saw last
    uint64_t loop_head = ~0ull;       // target of the last short backward branch
    uint64_t loop_tail = 0;           // the instruction that branched there
    uint32_t repeats = 0;             // times in a row the same short loop went round
    std::vector<uint64_t> busy_loops; // short loops found to do work (not endless by themselves)
    HookStop hook_stop = HookStop::None;
    uint64_t hook_stop_pc = 0;
    BadAccess bad;
    // ---- fast-forward of wait loops (see fast_forward in board.cpp) ----
    uint64_t writes = 0;         // store instructions run and peripheral writes so far
    uint64_t unstable_reads = 0; // reads of registers that change with time alone (RCC, SysTick's counter)
    uint64_t busy_reads = 0;     // reads of the panel's BUSY pin
    uint64_t world = 0;       // counts changes no store made: an SPI frame done, a SysTick wrap, a BUSY edge
    WatchedLoop ff_loops[8];  // the loop heads reached last
    uint64_t ff_arrivals = 0; // arrivals at loop heads so far (which head was reached longest ago)
    uint64_t seg_lo = 0, seg_hi = 0; // code run since the last loop head, while breakpoints are set
    std::unordered_map<uint64_t, bool> nothing_loops; // (head << 8 | length): does_nothing's verdict
    uint64_t ff_skipped = 0;                          // cycles fast-forwarded
    std::vector<uint32_t> breakpoints;                // a debugger's, sorted
    bool resume_first = false;                        // the next instruction is the one the run resumed at
    uint64_t resume_pc = ~0ull;
    uint32_t intr_without_code = 0; // UC_HOOK_INTR calls since the last instruction
    uint64_t round_cycles = ~0ull;  // cycles when the run loop last saw time pass
    uint32_t rounds_without_cycles = 0;
    BlockCtx blocks[10];

    // ---- what happened ----
    uint64_t last_event_ns = 0; // last progress: a peripheral write, a panel byte, a BUSY edge
    uint64_t progress_cycle = 0;
    bool progress_pending = false;
    int busy_seen = -1;
    int8_t level[4][16]; // driven level per pin: 0, 1, -1
    struct PortSeen {    // a port's registers when its pins were last looked at
        uint32_t crl = 0, crh = 0, odr = 0;
        bool valid = false;
    };
    PortSeen port_seen[4];
    std::vector<PinEvent> pins;
    std::vector<std::string> diags;
    std::vector<std::string> diag_once; // keys of diagnostics reported once
    std::string last_fault;
    // Bring-up waits on the RCC as the firmware's reads show them: a ready
    // flag (HSERDY, PLLRDY) or the switch status (SWS) read before it was
    // set. pending: the last such read saw it unfinished.
    struct RccWait {
        bool pending = false;
        uint64_t first_ns = 0, last_ns = 0; // reads that saw it unfinished, in a row
    };
    RccWait rcc_waits[3]; // RccWaitKind

    bool final_stop = false;
    StopInfo final_info;
    uint64_t idle_pc = ~0ull; // the idle loop's address (a branch to itself, or its WFI)
    bool idling = false;
    uint64_t idle_start_ns = 0; // when the current stretch of idling began
    Stats stats;
    // frame-loop measurement
    uint64_t run_bytes = 0, run_cycles = 0, run_min = 0, run_max = 0, last_byte_cycle = 0;
    bool last_byte_data = false;

    // Emulated time now.
    uint64_t now_ps() const;
    uint64_t now_ns() const { return now_ps() / 1000u; }
    // Converts a span of emulated time to HCLK cycles at the clock in force.
    uint64_t ns_to_cycles(uint64_t ns) const;
    // HCLK changed (RCC): emulated time continues at the new rate.
    void clock_changed();
    // Stop before the next instruction, so the core loop can look at the
    // machine (pending exceptions, a clock switch).
    void stop_soon() { deadline = cycles; }
    // Progress is noted as a cycle count (cheap, on every peripheral write)
    // and turned into time when asked for.
    void progress() {
        progress_cycle = cycles;
        progress_pending = true;
    }
    uint64_t last_event();
    void diag(const std::string &text);
    void diag_once_for(const std::string &key, const std::string &text);
    // The firmware did something the board cannot go on with: the run ends.
    void board_error(const std::string &text);
    void final(StopKind kind, const std::string &text);
    StopInfo make_stop(StopKind kind, const std::string &text);
    uint32_t pc() const;
    uint32_t reg(int r) const;
    void set_reg(int r, uint32_t v);
};

// ---- peripheral units: register reads and writes at a block offset ----
// A read returns false (and a write does nothing but report) for an offset
// the unit does not model. Writes carry the bytes written as a mask.
enum RccWaitKind { kWaitHse = 0, kWaitPll = 1, kWaitSwitch = 2 };
bool rcc_read(Machine &m, uint32_t off, uint32_t &v);
// The bring-up wait the firmware read last and never saw finish, in words
// ("the 8 MHz crystal (HSE) never became ready (polled for 100.0 ms)"), or
// empty.
std::string rcc_unfinished_wait(const Machine &m);
bool rcc_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);
void rcc_settle(Machine &m);       // ready bits and the clock switch, as of now
void rcc_check_limits(Machine &m); // flash wait states and bus limits at the clock in force
bool flash_if_read(Machine &m, uint32_t off, uint32_t &v);
bool flash_if_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);
bool gpio_read(Machine &m, int port, uint32_t off, uint32_t &v);
bool gpio_write(Machine &m, int port, uint32_t off, uint32_t v, uint32_t mask);
bool afio_read(Machine &m, uint32_t off, uint32_t &v);
bool afio_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);
bool spi_read(Machine &m, uint32_t off, uint32_t &v);
bool spi_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);
void spi_settle(Machine &m); // transfers finished by now
bool usart_read(Machine &m, uint32_t off, uint32_t &v);
bool usart_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);
void usart_flush_line(Machine &m); // the line so far to Options::uart_out
bool scs_read(Machine &m, uint32_t off, uint32_t &v);
bool scs_write(Machine &m, uint32_t off, uint32_t v, uint32_t mask);

// ---- SysTick ----
void systick_settle(Machine &m);              // wraps up to now: COUNTFLAG, SysTick pending
uint64_t systick_next_wrap(const Machine &m); // cycle of the next 1 -> 0 step, ~0 if none
bool systick_interrupts(const Machine &m);

// ---- exceptions ----
void exc_pend(Machine &m, int n);
bool exc_is_pending(const Machine &m, int n);
void exc_clear_pending(Machine &m, int n);
int exc_highest_pending(const Machine &m); // 0: none
int exc_execution_priority(const Machine &m);
int exc_group_priority(const Machine &m, int n);
// Takes the highest pending exception when its priority lets it pre-empt.
bool exc_take_pending(Machine &m);
// Could any exception pre-empt what runs now, now or later (SysTick or a
// pending exception with a priority above the current execution priority)?
bool exc_can_interrupt(const Machine &m);
// The handler branched to EXC_RETURN (value with bit 0 as branched).
void exc_return(Machine &m, uint32_t exc_return);
enum class FaultKind { BusData, BusFetch, Undefined, InvalidState, InvalidPc, Breakpoint };
// The core hit a fault at pc (the instruction to return to).
void exc_fault(Machine &m, FaultKind kind, uint32_t pc, uint32_t address, const std::string &what);
// The SVC instruction ran; pc is the instruction after it.
void exc_svc(Machine &m, uint32_t pc);

// ---- the panel ----
void panel_sync(Machine &m); // bring the panel emulator's clock to now
void pins_changed(Machine &m, int port);
int panel_busy(Machine &m);
void panel_byte(Machine &m, uint8_t byte);
void panel_flush_stats(Machine &m); // closes the byte run in progress into Stats

} // namespace epdboard
