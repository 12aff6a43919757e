// The stand-in wiringPi: wiringPi's C API over the panel emulator.
//
// The Pi's GPIO pins in wiringPi numbering, with the panel wired to the
// pins of the wiringPi binding's pins header (wiringpi/epd_wiringpi_pins.h):
// RST, BUSY, DC and CS, which is also SPI0's CE0. The SPI bus (clock and
// data out) is shared by both channels; the panel takes a byte only while
// its CS line is low. As on the Pi, CE0 is driven by the SPI device around
// each channel-0 transfer until pinMode turns its pin into a GPIO, after
// which only digitalWrite moves it. Every call costs modeled
// time on the emulator's virtual clock, delay sleeps on it and millis reads
// it, so a busy-wait bound measured on millis runs on emulated time.
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "epd_settings.h"
#include "epd_sim.h"
#include "epd_wiringpi_pins.h"
#include "wiringpi_sim.h"

namespace {

constexpr int kPins = 64;
constexpr int kChannels = 2;
// SPI0's CE0 in wiringPi's numbering: the SPI device drives it around every
// channel-0 transfer while the pin is not made a GPIO.
constexpr int kCe0Pin = 10;
// spidev takes at most this many bytes per transfer (its bufsiz default).
constexpr int kSpiMaxTransfer = 4096;

enum class Mode { Alt, Input, Output };

struct Pin {
    Mode mode = Mode::Input;
    int latch = 0; // output latch: what the pin drives once it is an output
    int pull = PUD_OFF;
};

struct Channel {
    int fd = -1;
    int speed = 0;
};

struct State {
    int setup_result = 0;
    bool spi_device = true; // /dev/spidev0.* exists
    bool fail_spi = false;
    uint64_t fail_after = 0;
    uint64_t spi_calls = 0;
    bool mapped = false;   // wiringPiSetup succeeded: pin calls reach the pins
    uint64_t epoch_ns = 0; // millis() counts from here
    Pin pins[kPins];
    Channel channels[kChannels];
    bool tracing = false;
    bool echo = false;
    std::vector<wpisim::Call> calls;

    State() { pins[kCe0Pin].mode = Mode::Alt; } // CE0 belongs to the SPI device
};

bool contains(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The emulated board's settings: whether /dev/gpiomem opens, and whether
// SPI device 0 exists (the same EPD_SIM_SPIDEVS list the emulated lgpio reads).
void apply_settings(State &s) {
    s.setup_result = epdset::choice("EPD_SIM_GPIOMEM", 1, {"0", "1"}) == 0 ? -1 : 0;
    s.spi_device = contains(epdset::spi_devices(), 0);
}

State &state() {
    static State s = [] {
        State fresh;
        apply_settings(fresh);
        return fresh;
    }();
    return s;
}

// A failed set-up call: the real library prints why and ends the process,
// unless the program asked for codes with WIRINGPI_CODES.
int setup_failure(const char *message) {
    if (std::getenv("WIRINGPI_CODES") != nullptr) return -1;
    std::fprintf(stderr, "%s\n", message);
    std::fflush(nullptr);
    std::exit(EXIT_FAILURE);
}

void record(const char *name, std::vector<int64_t> args, int64_t result, const unsigned char *bytes = nullptr,
            int count = 0) {
    State &s = state();
    if (!s.tracing && !s.echo) return;
    wpisim::Call c;
    c.name = name;
    c.args = std::move(args);
    if (bytes != nullptr && count > 0) c.bytes.assign(bytes, bytes + count);
    c.result = result;
    c.t_ns = epdsim::now_ns();
    if (s.echo) std::printf("%s\n", wpisim::describe(c).c_str());
    if (s.tracing) s.calls.push_back(std::move(c));
}

bool valid_pin(int pin) { return pin >= 0 && pin < kPins; }

// The panel line wired to an output pin follows the pin's level.
void drive(int pin, int level) {
    switch (pin) {
    case EPD_RST_PIN:
        epdsim::set_rst(level);
        break;
    case EPD_DC_PIN:
        epdsim::set_dc(level);
        break;
    case EPD_CS_PIN:
        epdsim::set_cs(level);
        break;
    default:
        break;
    }
}

// The level on a pin as the GPIO block reads it.
int level_of(int pin) {
    const Pin &p = state().pins[pin];
    if (p.mode == Mode::Output) return p.latch;
    if (p.mode == Mode::Alt) return 1; // CE0 rests high between transfers
    if (pin == EPD_BUSY_PIN) return epdsim::busy() ? 1 : 0;
    return p.pull == PUD_UP ? 1 : 0; // nothing else connected: the pull decides
}

} // namespace

namespace wpisim {

void trace(bool on) {
    state().tracing = on;
    state().calls.clear();
}

const std::vector<Call> &calls() { return state().calls; }

std::string describe(const Call &call) {
    std::string line = call.name + "(";
    for (size_t i = 0; i < call.args.size(); i++) {
        if (i > 0) line += ", ";
        line += std::to_string(call.args[i]);
    }
    if (!call.bytes.empty()) {
        line += " [";
        char hex[4];
        for (size_t i = 0; i < call.bytes.size(); i++) {
            std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", call.bytes[i]);
            line += hex;
        }
        line += "]";
    }
    line += ")";
    const bool has_result = call.name == "wiringPiSetup" || call.name == "digitalRead" ||
                            call.name == "millis" || call.name == "wiringPiSPISetup" ||
                            call.name == "wiringPiSPIDataRW";
    if (has_result) line += " = " + std::to_string(call.result);
    return line;
}

void echo(bool on) { state().echo = on; }

void set_setup_result(int result) { state().setup_result = result; }

void fail_spi_after(uint64_t after) {
    state().fail_spi = true;
    state().fail_after = after;
    state().spi_calls = 0;
}

void reset() {
    State &s = state();
    const bool tracing = s.tracing;
    s = State{};
    apply_settings(s);
    s.tracing = tracing;
}

} // namespace wpisim

extern "C" {

int wiringPiSetup(void) {
    State &s = state();
    epdsim::advance_ns(wpisim::kSetupCallNs);
    s.mapped = s.setup_result >= 0;
    s.epoch_ns = epdsim::now_ns();
    int result = s.setup_result;
    epdsim::note("wiringPi: wiringPiSetup() = " + std::to_string(result));
    record("wiringPiSetup", {}, result);
    if (result < 0)
        result = setup_failure("wiringPi: cannot map the GPIO registers: /dev/gpiomem cannot be opened");
    return result;
}

void pinMode(int pin, int mode) {
    State &s = state();
    epdsim::advance_ns(wpisim::kGpioCallNs);
    if (s.mapped && valid_pin(pin) && (mode == INPUT || mode == OUTPUT)) {
        Pin &p = s.pins[pin];
        p.mode = mode == OUTPUT ? Mode::Output : Mode::Input;
        // An output drives its latch at once; an input lets the line go, and
        // the panel's lines then rest at their idle level (CS deselected).
        if (p.mode == Mode::Output)
            drive(pin, p.latch);
        else if (pin == EPD_CS_PIN)
            epdsim::set_cs(1);
    }
    epdsim::note("wiringPi: pinMode(" + std::to_string(pin) + ", " + std::to_string(mode) + ")");
    record("pinMode", {pin, mode}, 0);
}

void pullUpDnControl(int pin, int pud) {
    State &s = state();
    epdsim::advance_ns(wpisim::kPullCallNs);
    if (s.mapped && valid_pin(pin) && pud >= PUD_OFF && pud <= PUD_UP) s.pins[pin].pull = pud;
    epdsim::note("wiringPi: pullUpDnControl(" + std::to_string(pin) + ", " + std::to_string(pud) + ")");
    record("pullUpDnControl", {pin, pud}, 0);
}

void digitalWrite(int pin, int value) {
    State &s = state();
    epdsim::advance_ns(wpisim::kGpioCallNs);
    if (s.mapped && valid_pin(pin)) {
        Pin &p = s.pins[pin];
        p.latch = value != LOW ? 1 : 0;
        if (p.mode == Mode::Output) drive(pin, p.latch);
    }
    record("digitalWrite", {pin, value}, 0);
}

int digitalRead(int pin) {
    State &s = state();
    epdsim::advance_ns(wpisim::kGpioCallNs);
    const int result = s.mapped && valid_pin(pin) ? level_of(pin) : LOW;
    record("digitalRead", {pin}, result);
    return result;
}

void delay(unsigned int howLong) {
    record("delay", {howLong}, 0);
    if (howLong > 0) epdsim::sleep_ns(uint64_t{howLong} * 1000000u);
}

unsigned int millis(void) {
    State &s = state();
    epdsim::advance_ns(wpisim::kClockCallNs);
    const auto result = static_cast<unsigned int>((epdsim::now_ns() - s.epoch_ns) / 1000000u);
    record("millis", {}, result);
    return result;
}

int wiringPiSPISetup(int channel, int speed) {
    State &s = state();
    epdsim::advance_ns(wpisim::kSpiSetupCallNs);
    int result = -1;
    if (channel >= 0 && channel < kChannels && speed > 0 && s.spi_device) {
        s.channels[channel].fd = 3 + channel; // the spidev device's descriptor
        s.channels[channel].speed = speed;
        result = s.channels[channel].fd;
    }
    epdsim::note("wiringPi: wiringPiSPISetup(" + std::to_string(channel) + ", " + std::to_string(speed) +
                 ") = " + std::to_string(result));
    record("wiringPiSPISetup", {channel, speed}, result);
    if (result < 0) {
        const std::string message = "wiringPi: cannot open SPI device /dev/spidev0." +
                                    std::to_string(channel) + ": " + std::strerror(ENOENT);
        result = setup_failure(message.c_str());
    }
    return result;
}

int wiringPiSPIDataRW(int channel, unsigned char *data, int len) {
    State &s = state();
    epdsim::advance_ns(wpisim::kSpiCallNs);
    const bool open = channel >= 0 && channel < kChannels && s.channels[channel].fd >= 0;
    const bool failing = s.fail_spi && ++s.spi_calls > s.fail_after;
    if (!open || len < 0 || (len > 0 && data == nullptr) || len > kSpiMaxTransfer || failing) {
        errno = failing ? EIO : len > kSpiMaxTransfer ? EMSGSIZE : EBADF;
        record("wiringPiSPIDataRW", {channel, len}, -1);
        return -1;
    }
    // Record what goes out before the buffer is overwritten with what comes in.
    record("wiringPiSPIDataRW", {channel, len}, len, data, len);
    // The SPI device frames a channel-0 transfer with CE0 only while pin 10
    // still carries CE0; once it is a GPIO the panel's CS is wherever the
    // program left it. The clock and data lines reach the panel on either channel.
    const bool device_cs = channel == 0 && EPD_CS_PIN == kCe0Pin && s.pins[kCe0Pin].mode == Mode::Alt;
    if (device_cs) epdsim::set_cs(0);
    for (int i = 0; i < len; i++) {
        epdsim::spi_byte(data[i]);
        data[i] = 0; // the panel has no data out: MISO reads low
    }
    if (device_cs) epdsim::set_cs(1);
    epdsim::advance_ns(uint64_t(len) * 8u * 1000000000u / uint64_t(s.channels[channel].speed));
    return len;
}

} // extern "C"
