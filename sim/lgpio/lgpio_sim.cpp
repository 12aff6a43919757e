// The emulated lgpio: lgpio's C API over the panel emulator.
//
// GPIO chips, line claims, SPI, serial and I2C handles behave as the real
// library's do from the caller's side (handles, negative error codes for
// bad handles and unclaimed lines); the header chip's lines 17, 25 and 24
// and SPI device 0 channel 0 are wired to the emulated panel. Every call
// costs modeled time on the emulator's virtual clock, and lguSleep sleeps
// on it, so lguTimestamp measures emulated time.
#include <lgpio.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epd_sim.h"
#include "lgpio_sim.h"

namespace {

constexpr int kMaxHandles = 64;
constexpr int kChipLines = 54;
constexpr int kRstLine = 17;
constexpr int kDcLine = 25;
constexpr int kBusyLine = 24;

enum class Kind { Free, Chip, Spi, Serial, I2c };

struct Line {
    bool claimed = false;
    bool output = false;
    int flags = 0;
    int level = 0;
};

struct Handle {
    Kind kind = Kind::Free;
    int chip = -1;                 // Chip
    std::array<Line, kChipLines> lines{};  // Chip
    int spi_dev = 0, spi_chan = 0, spi_baud = 0;  // Spi
    std::string path;              // Serial
};

struct State {
    bool board_set = false;
    lgsim::Board board;
    Handle handles[kMaxHandles];
    bool tracing = false;
    std::vector<lgsim::Call> calls;
    double wall_start = 0;
};

// One board per process, built when the library is loaded.
State g_state;

State &state() { return g_state; }

// "0,4" -> {0, 4}; "" -> {}.
std::vector<int> numbers(const char *list) {
    std::vector<int> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(std::atoi(item.c_str()));
    return out;
}

bool contains(const std::vector<int> &v, int x) {
    for (int e : v)
        if (e == x) return true;
    return false;
}

lgsim::Board board_from_env() {
    lgsim::Board b;
    if (const char *chips = std::getenv("EPD_SIM_GPIOCHIPS")) b.chips = numbers(chips);
    if (const char *devs = std::getenv("EPD_SIM_SPIDEVS")) b.spi_devices = numbers(devs);
    if (const char *header = std::getenv("EPD_SIM_HEADER_CHIP")) {
        b.header_chip = std::atoi(header);
    } else {
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        b.header_chip = 0;
        while (std::getline(cpuinfo, line))
            if (line.find("Pi 5") != std::string::npos) b.header_chip = 4;
    }
    return b;
}

const lgsim::Board &board() {
    State &s = state();
    if (!s.board_set) {
        s.board = board_from_env();
        s.board_set = true;
    }
    return s.board;
}

// Records a call when tracing; identical consecutive reads fold into one entry.
void record(const char *name, std::initializer_list<int64_t> args, int64_t result,
            const void *bytes = nullptr, int count = 0, double real = 0, double real2 = 0) {
    State &s = state();
    if (!s.tracing) return;
    if (!s.calls.empty() && bytes == nullptr) {
        lgsim::Call &last = s.calls.back();
        if (last.name == name && std::equal(args.begin(), args.end(), last.args.begin(), last.args.end()) &&
            last.result == result && std::strcmp(name, "lgGpioRead") == 0) {
            last.repeat++;
            return;
        }
    }
    lgsim::Call c;
    c.name = name;
    c.args.assign(args.begin(), args.end());
    if (bytes != nullptr && count > 0) {
        const auto *p = static_cast<const uint8_t *>(bytes);
        c.bytes.assign(p, p + count);
    }
    c.real_arg = real;
    c.real_arg2 = real2;
    c.result = result;
    c.t_ns = epdsim::now_ns();
    s.calls.push_back(std::move(c));
}

int new_handle(Handle h) {
    State &s = state();
    for (int i = 0; i < kMaxHandles; i++) {
        if (s.handles[i].kind == Kind::Free) {
            s.handles[i] = std::move(h);
            return i;
        }
    }
    return LG_NO_HANDLE;
}

Handle *lookup(int handle, Kind kind) {
    if (handle < 0 || handle >= kMaxHandles) return nullptr;
    Handle &h = state().handles[handle];
    return h.kind == kind ? &h : nullptr;
}

bool on_header(const Handle &h) { return h.chip == board().header_chip; }

// Drives the panel line behind a header output.
void drive(const Handle &h, int line, int level) {
    if (!on_header(h)) return;
    if (line == kRstLine) epdsim::set_rst(level);
    if (line == kDcLine) epdsim::set_dc(level);
}

int claim(int handle, int flags, int gpio, bool output, int level) {
    Handle *h = lookup(handle, Kind::Chip);
    if (h == nullptr) return LG_BAD_HANDLE;
    if (gpio < 0 || gpio >= kChipLines) return LG_BAD_GPIO_NUMBER;
    Line &l = h->lines[gpio];
    l.claimed = true;
    l.output = output;
    l.flags = flags;
    l.level = output ? (level != 0) : 0;
    if (output) drive(*h, gpio, l.level);
    return LG_OKAY;
}

bool spi_to_panel(const Handle &h) { return h.spi_dev == 0 && h.spi_chan == 0; }

}  // namespace

namespace lgsim {

void trace(bool on) {
    state().tracing = on;
    state().calls.clear();
}

const std::vector<Call> &calls() { return state().calls; }

void set_board(const Board &b) {
    state().board = b;
    state().board_set = true;
}

Board board() { return ::board(); }

void reset() {
    State &s = state();
    for (Handle &h : s.handles) h = Handle{};
    s.calls.clear();
}

}  // namespace lgsim

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_CANNOT_OPEN_CHIP;
    if (contains(board().chips, gpioDev)) {
        Handle h;
        h.kind = Kind::Chip;
        h.chip = gpioDev;
        result = new_handle(std::move(h));
    }
    epdsim::note("lgpio: lgGpiochipOpen(" + std::to_string(gpioDev) + ") = " +
                 std::to_string(result));
    record("lgGpiochipOpen", {gpioDev}, result);
    return result;
}

int lgGpiochipClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgGpiochipClose", {handle}, result);
    return result;
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, false, 0);
    epdsim::note("lgpio: lgGpioClaimInput(" + std::to_string(handle) + ", " +
                 std::to_string(lFlags) + ", " + std::to_string(gpio) + ") = " +
                 std::to_string(result));
    record("lgGpioClaimInput", {handle, lFlags, gpio}, result);
    return result;
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, true, level);
    epdsim::note("lgpio: lgGpioClaimOutput(" + std::to_string(handle) + ", " +
                 std::to_string(lFlags) + ", " + std::to_string(gpio) + ", " +
                 std::to_string(level) + ") = " + std::to_string(result));
    record("lgGpioClaimOutput", {handle, lFlags, gpio, level}, result);
    return result;
}

int lgGpioFree(int handle, int gpio) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= kChipLines) {
            result = LG_BAD_GPIO_NUMBER;
        } else {
            result = h->lines[gpio].claimed ? LG_OKAY : LG_GPIO_NOT_ALLOCATED;
            h->lines[gpio] = Line{};
        }
    }
    record("lgGpioFree", {handle, gpio}, result);
    return result;
}

int lgGpioRead(int handle, int gpio) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= kChipLines) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (const Line &l = h->lines[gpio]; !l.claimed) {
            result = LG_GPIO_NOT_ALLOCATED;
        } else if (l.output) {
            result = l.level;
        } else if (on_header(*h) && gpio == kBusyLine) {
            result = epdsim::busy();
        } else {
            // Nothing connected: the line reads its pull.
            result = (l.flags & LG_SET_PULL_UP) ? 1 : 0;
        }
    }
    record("lgGpioRead", {handle, gpio}, result);
    return result;
}

int lgGpioWrite(int handle, int gpio, int level) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= kChipLines) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (Line &l = h->lines[gpio]; !l.claimed) {
            result = LG_GPIO_NOT_ALLOCATED;
        } else if (!l.output) {
            result = LG_GPIO_NOT_AN_OUTPUT;
        } else {
            l.level = level != 0;
            drive(*h, gpio, l.level);
            result = LG_OKAY;
        }
    }
    record("lgGpioWrite", {handle, gpio, level}, result);
    return result;
}

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= kChipLines || !h->lines[gpio].claimed)
            result = LG_GPIO_NOT_ALLOCATED;
        else if (!h->lines[gpio].output)
            result = LG_GPIO_NOT_AN_OUTPUT;
        else if (pwmFrequency < 0 || pwmDutyCycle < 0 || pwmDutyCycle > 100)
            result = LG_BAD_PARAM;
        else
            result = LG_OKAY;
    }
    record("lgTxPwm", {handle, gpio, pwmOffset, pwmCycles}, result, nullptr, 0, pwmFrequency,
           pwmDutyCycle);
    return result;
}

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    epdsim::advance_ns(lgsim::kSpiCallNs);
    int result;
    if (!contains(board().spi_devices, spiDev)) {
        result = LG_BAD_SPI_DEVICE;
    } else if (spiChan < 0 || spiChan > 2) {
        result = LG_BAD_SPI_CHANNEL;
    } else if (spiBaud <= 0) {
        result = LG_BAD_SPI_SPEED;
    } else {
        Handle h;
        h.kind = Kind::Spi;
        h.spi_dev = spiDev;
        h.spi_chan = spiChan;
        h.spi_baud = spiBaud;
        result = new_handle(std::move(h));
    }
    epdsim::note("lgpio: lgSpiOpen(" + std::to_string(spiDev) + ", " + std::to_string(spiChan) +
                 ", " + std::to_string(spiBaud) + ", " + std::to_string(spiFlags) + ") = " +
                 std::to_string(result));
    record("lgSpiOpen", {spiDev, spiChan, spiBaud, spiFlags}, result);
    return result;
}

int lgSpiClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Spi)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgSpiClose", {handle}, result);
    return result;
}

int lgSpiXfer(int handle, const char *txBuf, char *rxBuf, int count) {
    Handle *h = lookup(handle, Kind::Spi);
    epdsim::advance_ns(lgsim::kSpiCallNs);
    if (h == nullptr) return LG_BAD_HANDLE;
    if (count < 0 || (count > 0 && txBuf == nullptr && rxBuf == nullptr)) return LG_BAD_PARAM;
    // The device frames the whole transfer with its chip select.
    const bool panel = spi_to_panel(*h);
    if (panel) epdsim::set_cs(0);
    for (int i = 0; i < count; i++) {
        if (panel) epdsim::spi_byte(txBuf ? static_cast<uint8_t>(txBuf[i]) : 0);
        if (rxBuf) rxBuf[i] = 0;  // the panel has no data out: MISO reads low
    }
    if (panel) epdsim::set_cs(1);
    epdsim::advance_ns(uint64_t(count) * 8u * 1000000000u / uint64_t(h->spi_baud));
    return count;
}

int lgSpiWrite(int handle, const char *txBuf, int count) {
    const int result = lgSpiXfer(handle, txBuf, nullptr, count);
    record("lgSpiWrite", {handle, count}, result, txBuf, result > 0 ? count : 0);
    return result;
}

int lgSpiRead(int handle, char *rxBuf, int count) {
    const int result = lgSpiXfer(handle, nullptr, rxBuf, count);
    record("lgSpiRead", {handle, count}, result);
    return result;
}

int lgSerialOpen(const char *serDev, int serBaud, int serFlags) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result;
    if (serDev == nullptr || std::strncmp(serDev, "/dev/", 5) != 0 ||
        std::strstr(serDev, "..") != nullptr) {
        result = LG_BAD_SERIAL_DEVICE;
    } else if (serBaud <= 0) {
        result = LG_BAD_PARAM;
    } else {
        Handle h;
        h.kind = Kind::Serial;
        h.path = serDev;
        result = new_handle(std::move(h));
    }
    record("lgSerialOpen", {serBaud, serFlags}, result);
    return result;
}

int lgSerialClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Serial)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgSerialClose", {handle}, result);
    return result;
}

// Nothing is connected to the emulated serial port: writes go out, reads find nothing.
int lgSerialWriteByte(int handle, int byteVal) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = lookup(handle, Kind::Serial) ? LG_OKAY : LG_BAD_HANDLE;
    record("lgSerialWriteByte", {handle, byteVal}, result);
    return result;
}

int lgSerialReadByte(int handle) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = lookup(handle, Kind::Serial) ? LG_SERIAL_READ_NO_DATA : LG_BAD_HANDLE;
    record("lgSerialReadByte", {handle}, result);
    return result;
}

int lgSerialWrite(int handle, const char *txBuf, int count) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !txBuf) ? LG_BAD_PARAM : LG_OKAY;
    record("lgSerialWrite", {handle, count}, result, txBuf, result == LG_OKAY ? count : 0);
    return result;
}

int lgSerialRead(int handle, char *rxBuf, int count) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !rxBuf) ? LG_BAD_PARAM : 0;
    record("lgSerialRead", {handle, count}, result);
    return result;
}

int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result;
    if (i2cDev < 0 || i2cDev > 1) {
        result = LG_BAD_I2C_BUS;
    } else if (i2cAddr < 0 || i2cAddr > 0x7F) {
        result = LG_BAD_I2C_ADDR;
    } else {
        Handle h;
        h.kind = Kind::I2c;
        result = new_handle(std::move(h));
    }
    record("lgI2cOpen", {i2cDev, i2cAddr, i2cFlags}, result);
    return result;
}

int lgI2cClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::I2c)) {
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgI2cClose", {handle}, result);
    return result;
}

void lguSleep(double sleepSecs) {
    record("lguSleep", {}, 0, nullptr, 0, sleepSecs);
    if (sleepSecs > 0) epdsim::sleep_ns(static_cast<uint64_t>(sleepSecs * 1e9 + 0.5));
}

uint64_t lguTimestamp(void) {
    epdsim::advance_ns(lgsim::kTimestampCallNs);
    return epdsim::now_ns();
}

double lguTime(void) {
    State &s = state();
    if (s.wall_start == 0) {
        s.wall_start = std::chrono::duration<double>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    }
    epdsim::advance_ns(lgsim::kTimestampCallNs);
    return s.wall_start + epdsim::now_ns() / 1e9;
}

}  // extern "C"
