// Test access to the emulated lgpio (liblgpio.so.1 built from sim/lgpio).
// Nothing of the system uses this header: it only lets tests see the calls
// a program made, in order, and choose the emulated board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lgsim {

// Costs of the calls on the virtual clock, as measured orders of magnitude
// of the real library on a Raspberry Pi (an ioctl on the GPIO chip or the
// SPI device each).
constexpr uint64_t kGpioCallNs = 2000;      // claim, read, write
constexpr uint64_t kSpiCallNs = 4000;       // per transfer, plus the bits at the baud rate
constexpr uint64_t kTimestampCallNs = 50;   // lguTimestamp / lguTime

struct Call {
    std::string name;          // lgpio's function name, e.g. "lgGpioWrite"
    std::vector<int64_t> args; // integer arguments in order (buffers: their bytes follow in `bytes`)
    std::vector<uint8_t> bytes;
    double real_arg = 0;       // lguSleep's seconds; lgTxPwm's frequency
    double real_arg2 = 0;      // lgTxPwm's duty cycle
    int64_t result = 0;
    uint64_t t_ns = 0;         // virtual time when the call was made
    uint64_t repeat = 1;       // identical consecutive reads are kept as one entry
};

// Start or stop recording calls (off by default: a whole demonstration is
// millions of calls). Starting clears what was recorded.
void trace(bool on);
const std::vector<Call> &calls();

// The emulated board: which GPIO chips and SPI devices exist, and which
// chip carries the header pins with the panel on BCM 17 (RST), 25 (DC),
// 24 (BUSY) and SPI device 0 channel 0. Defaults come from
// EPD_SIM_GPIOCHIPS ("0,4"), EPD_SIM_SPIDEVS ("0,1") and EPD_SIM_HEADER_CHIP
// (4 when /proc/cpuinfo mentions "Pi 5", else 0).
struct Board {
    std::vector<int> chips = {0, 4};
    int header_chip = 0;
    std::vector<int> spi_devices = {0, 1};
};
void set_board(const Board &board);
Board board();

// Forget every handle and claim (as if the process started again).
void reset();

}  // namespace lgsim
