// Test access to the stand-in wiringPi (libwiringPi.so built from
// sim/wiringpi). Nothing of the system uses this header: it lets tests see
// the wiringPi calls a program made, in order and on the virtual clock, and
// make wiringPiSetup fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wpisim {

// Costs of the calls on the virtual clock. GPIO calls are register accesses
// through the mapped GPIO block; an SPI transfer is one ioctl on the spidev
// device plus the bits at the channel's speed.
constexpr uint64_t kGpioCallNs = 100;       // pinMode, digitalWrite, digitalRead
constexpr uint64_t kPullCallNs = 10000;     // pullUpDnControl (the pull clock sequence)
constexpr uint64_t kSetupCallNs = 1000000;  // wiringPiSetup
constexpr uint64_t kSpiSetupCallNs = 50000; // wiringPiSPISetup
constexpr uint64_t kSpiCallNs = 4000;       // wiringPiSPIDataRW, plus the bits
constexpr uint64_t kClockCallNs = 50;       // millis

struct Call {
    std::string name;           // wiringPi's function name, e.g. "digitalWrite"
    std::vector<int64_t> args;  // integer arguments in order
    std::vector<uint8_t> bytes; // wiringPiSPIDataRW: the bytes clocked out
    int64_t result = 0;         // 0 for the calls without a result
    uint64_t t_ns = 0;          // virtual time when the call was made
};

// Start or stop recording calls (off by default: a whole picture is half a
// million calls). Starting clears what was recorded.
void trace(bool on);
const std::vector<Call> &calls();
// One line per call, e.g. "digitalWrite(10, 1)" or "wiringPiSetup() = 0".
std::string describe(const Call &call);
// Also print every recorded call as a line on standard output, through the
// same stdio stream as the program's own lines, so the two keep their order.
void echo(bool on);

// What wiringPiSetup returns from now on (default 0; the setting
// EPD_SIM_GPIOMEM=0 makes it fail). A negative result means the GPIO block
// could not be mapped: pin calls then reach nothing and digitalRead reads 0,
// as on a Pi where set-up failed. SPI does not depend on it (it is the
// spidev device; SPI channel C exists when EPD_SIM_SPIDEVS, default "0,1",
// lists device 0). As the real library does, a failing wiringPiSetup or
// wiringPiSPISetup prints its message on stderr and ends the process with
// EXIT_FAILURE, unless the environment sets WIRINGPI_CODES; then it returns -1.
void set_setup_result(int result);

// From the (after + 1)-th wiringPiSPIDataRW on, every transfer fails with
// -1 (errno EIO) and sends nothing.
void fail_spi_after(uint64_t after);

// Forget set-up, pin modes, levels, SPI channels and the trace, and restore
// the default set-up result (as if the process started again).
void reset();

} // namespace wpisim
