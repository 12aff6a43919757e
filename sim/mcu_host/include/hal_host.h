// Test access to the host back end of the firmware's HAL: the modeled chip
// (RCC, FLASH, GPIO ports A-D, SPI2, USART1, SysTick, PRIMASK) on the panel
// emulator's virtual clock. Nothing of the firmware uses this header.
//
// The model behind the registers:
//   - ready flags follow their enables (HSERDY after HSEON, PLLRDY after
//     PLLON with a ready source, SWS after SW with a ready source);
//   - a peripheral without its clock reads as zero and keeps no write;
//   - PB12, PA8 and PA11 drive the panel's CS, DC and RST while they are
//     general-purpose outputs; PA12 reads the panel's BUSY;
//   - a byte written to SPI2's data register reaches the panel when SPI2 is
//     an enabled master and PB13/PB15 are alternate-function outputs, and
//     takes 8 clocks of PCLK1 / prescaler on the virtual clock;
//   - SysTick interrupts (the firmware's SysTick_Handler) arrive at every
//     period of (LOAD + 1) HCLK cycles of virtual time, unless PRIMASK is set
//     or a handler of higher priority runs.
//
// Endless loops: every loop of the firmware that never ends has __NOP() as
// its body. A __NOP with PRIMASK set, or inside a fault handler that the
// tick cannot pre-empt, is a stop that can never be left: the host prints
// "epd_firmware: stopped: ..." on stderr and exits with kStopExitStatus (or
// throws Stopped, for tests). At thread level a __NOP rests until the next
// tick, so the emulator ends an idle run as it ends any other.
//
// Environment, read at the first use when reset() has not been called:
//   EPD_MCU_FAULT  comma-separated faults to build into the modeled board:
//                  crystal, pll, switch, spi2, usart1, busy (see Faults)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halhost {

constexpr int kStopExitStatus = 3;

struct Faults {
    bool crystal_dead = false;       // HSE never becomes ready
    bool pll_never_locks = false;    // PLLRDY never sets
    bool clock_switch_stuck = false; // SWS never follows SW
    bool spi2_clock_dead = false;    // SPI2 stays unclocked whatever RCC says
    bool usart1_clock_dead = false;  // USART1 stays unclocked whatever RCC says
    bool busy_stuck_low = false;     // PA12 reads low whatever the panel does
};

struct Options {
    Faults faults;
    bool throw_on_stop = false; // throw Stopped instead of exiting the process
    uint64_t idle_limit_ms = 0; // stop after this much rest in a row at thread level; 0: never
};

enum class StopKind { Masked, Fault, Idle, TickStopped };

struct Stopped {
    StopKind kind;
    std::string what; // the text of the stop line
};

// Power-on reset of the modeled chip: registers at their reset values,
// PRIMASK clear, no handler active, the HAL's tick variables and
// SystemCoreClock as the start-up code leaves them. The panel emulator is
// not touched (epdsim::configure resets it).
void reset(const Options &options = Options{});
Options options_from_env();
const Options &options();

// The clocks as the modeled hardware runs them (not as the HAL believes).
struct Clocks {
    uint32_t sysclk, hclk, pclk1, pclk2;
    uint32_t spi2_sck;      // SPI2 bit rate: PCLK1 / prescaler
    uint32_t flash_latency; // wait states
    bool prefetch;
    uint64_t tick_period_ps; // 0 while the SysTick is stopped
};
Clocks clocks();

// A pin as the port has it now.
struct Pin {
    bool clocked;   // the port's clock runs
    uint8_t config; // CNF:MODE nibble (0x4 floating input after reset)
    int level;      // what IDR shows for it
};
Pin pin(char port, int number);

bool primask();

// Every read of port A's input register, with the level of PA12 (BUSY).
struct BusyRead {
    uint64_t t_ns;
    int level;
};
const std::vector<BusyRead> &busy_reads();

// Chip-select frames ended: rising edges of the panel's CS (PB12).
uint64_t cs_frames();

// Bytes written to USART1's data register.
uint64_t usart1_bytes();
// What USART1 sent: the bytes written to its data register while the USART
// and its transmitter were on, in order.
const std::string &usart1_sent();

// What the model found wrong, one line each: a peripheral used without its
// clock, a clock over its limit, too few flash wait states, SPI bytes that
// cannot reach the panel.
const std::vector<std::string> &diagnostics();

enum class Exception { NMI, HardFault, MemManage, BusFault, UsageFault, SVCall, DebugMonitor, PendSV };
// Enters the exception as the core would (its priority becomes the active
// one) and calls the handler; returns when the handler returns.
void run_exception(Exception exception, void (*handler)(void));

} // namespace halhost
