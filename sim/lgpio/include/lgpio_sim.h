// Test access to the emulated lgpio (liblgpio.so.1 built from sim/lgpio).
// Nothing of the system uses this header: it only lets tests see the calls
// a program made, in order, choose the emulated board, step the wall clock
// and make calls fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lgsim {

// Costs of the calls on the virtual clock, as measured orders of magnitude
// of the real library on a Raspberry Pi (an ioctl on the GPIO chip or the
// SPI device each).
constexpr uint64_t kGpioCallNs = 2000;    // claim, read, write
constexpr uint64_t kSpiCallNs = 4000;     // per transfer, plus the bits at the baud rate
constexpr uint64_t kTimestampCallNs = 50; // lguTimestamp / lguTime

// The most bytes spidev takes in one transfer (its bufsiz default); a
// longer lgSpiWrite fails with LG_SPI_XFER_FAILED as on a Pi.
constexpr int kSpiMaxTransfer = 4096;

struct Call {
    std::string name;          // lgpio's function name, e.g. "lgGpioWrite"
    std::vector<int64_t> args; // integer arguments in order (buffers: their bytes follow in `bytes`)
    std::vector<uint8_t> bytes;
    double real_arg = 0;  // lguSleep's seconds; lgTxPwm's frequency
    double real_arg2 = 0; // lgTxPwm's duty cycle
    int64_t result = 0;
    uint64_t t_ns = 0;   // virtual time when the call was made
    uint64_t repeat = 1; // identical consecutive reads are kept as one entry
};

// Start or stop recording calls (off by default: a whole demonstration is
// millions of calls). Starting clears what was recorded.
void trace(bool on);
const std::vector<Call> &calls();

// The GPIO chips a Raspberry Pi offers, by model and kernel:
//   Pi4         chip 0 pinctrl-bcm2711 (the header), chip 1 the firmware's expander
//   Pi5Legacy   a Pi 5 before kernel 6.6.45: chips 0-3 the SoC's (chip 0
//               gpio-brcmstb@107d508500, 32 lines), chip 4 pinctrl-rp1 (the header)
//   Pi5         a Pi 5 since: chip 0 pinctrl-rp1 (the header), chips 10-13 the SoC's
//   Pi5Symlink  as Pi5, with /dev/gpiochip4 a link to chip 0
enum class Layout { Pi4, Pi5Legacy, Pi5, Pi5Symlink };
// "pi4", "pi5-legacy", "pi5", "pi5-symlink"
const char *layout_name(Layout layout);
// The chip numbers of a layout, in order.
std::vector<int> layout_chips(Layout layout);

// The emulated board. The panel is on the header chip's RST, DC and BUSY
// lines and the SPI device of the lgpio binding's pins header
// (panel/port_lgpio/epd_lgpio_pins.h). Defaults come from the settings
// EPD_SIM_GPIO_LAYOUT (else Pi5Legacy when /proc/cpuinfo mentions "Pi 5",
// Pi4 otherwise), EPD_SIM_GPIOCHIPS (the layout's chips that exist, default
// all; numbers the layout lacks are ignored), EPD_SIM_SPIDEVS ("0,1") and
// EPD_SIM_GPIO_HELD (header lines that another process holds, default none).
struct Board {
    Layout layout = Layout::Pi4;
    std::vector<int> chips = {0, 1}; // the layout's chips that exist
    std::vector<int> spi_devices = {0, 1};
    std::vector<int> held_lines; // header lines claimed by another process
};
// A board with every chip of the layout.
Board board_of(Layout layout);
void set_board(const Board &board);
Board board();

// Steps the wall clock (lguTimestamp, lguTime) by `by_ns` once the virtual
// clock reaches `at_ns`, as an NTP adjustment would; the virtual clock
// itself goes on undisturbed. The setting EPD_SIM_CLOCK_STEPS schedules
// steps too ("AT:BY,..." in seconds, e.g. "5:-3600").
void step_wall_clock(int64_t by_ns, uint64_t at_ns);

// From the (after + 1)-th call of `function` ("lgSpiWrite", "lgGpioWrite"
// or "lgGpioRead") on, every call of it fails with `code` and does nothing.
// The setting EPD_SIM_SPI_FAIL_AFTER=N does this for lgSpiWrite with
// LG_SPI_XFER_FAILED.
void fail_after(const std::string &function, uint64_t after, int code);

// The header's BUSY line reads low until the virtual clock reaches
// `until_ns` (UINT64_MAX: for ever), whatever the panel does: a panel that
// is stuck busy, or one that takes that long.
void hold_busy_low(uint64_t until_ns);

// Forget every handle, claim, clock step, failure, held BUSY and the trace (as if the
// process started again); the board stays.
void reset();

} // namespace lgsim

// The monotonic clock the emulated lgpio offers beside lgpio's API, for
// pi_clock.h's pi_monotonic_ns() (declared there as a weak reference, which
// only this library satisfies): nanoseconds on the virtual clock from an
// origin taken from the host's CLOCK_MONOTONIC at the first read. Clock
// steps (step_wall_clock, EPD_SIM_CLOCK_STEPS) do not move it; sleeping and
// every call's modeled cost do, and each read costs lgsim::kTimestampCallNs.
extern "C" uint64_t epd_sim_monotonic_ns(void);
