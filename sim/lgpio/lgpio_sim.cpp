// The emulated lgpio: lgpio's C API over the panel emulator.
//
// GPIO chips, line claims, SPI, serial and I2C handles behave as the real
// library's do from the caller's side: its status codes, chips that carry a
// name, a label and a line count as the Raspberry Pi's kernels name them,
// reads and writes that claim a line on first use, lines that another
// process may hold, spidev's limit on one transfer, and a wall clock that
// can step. The header chip's lines 17, 25 and 24 and SPI device 0 channel 0
// are wired to the emulated panel. Every call costs modeled time on the
// emulator's virtual clock, and lguSleep sleeps on it.
#include <lgpio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "epd_sim.h"
#include "lgpio_sim.h"

namespace {

constexpr int kMaxHandles = 64;
constexpr int kMaxLines = 58;
constexpr int kRstLine = 17;
constexpr int kDcLine = 25;
constexpr int kBusyLine = 24;

// One GPIO chip as the kernel shows it. `device` is the chip whose lines it
// reaches: itself, or the chip a /dev/gpiochipN link points to.
struct ChipDesc {
    int number;
    int device;
    uint32_t lines;
    const char *label;
    bool header;
};

const std::vector<ChipDesc> &chips_of(lgsim::Layout layout) {
    static const std::vector<ChipDesc> pi4 = {
        {0, 0, 58, "pinctrl-bcm2711", true},
        {1, 1, 8, "raspberrypi-exp-gpio", false},
    };
    static const std::vector<ChipDesc> pi5_legacy = {
        {0, 0, 32, "gpio-brcmstb@107d508500", false},
        {1, 1, 4, "gpio-brcmstb@107d508520", false},
        {2, 2, 17, "gpio-brcmstb@107d517c00", false},
        {3, 3, 6, "gpio-brcmstb@107d517c20", false},
        {4, 4, 54, "pinctrl-rp1", true},
    };
    static const std::vector<ChipDesc> pi5 = {
        {0, 0, 54, "pinctrl-rp1", true},
        {10, 10, 32, "gpio-brcmstb@107d508500", false},
        {11, 11, 4, "gpio-brcmstb@107d508520", false},
        {12, 12, 17, "gpio-brcmstb@107d517c00", false},
        {13, 13, 6, "gpio-brcmstb@107d517c20", false},
    };
    static const std::vector<ChipDesc> pi5_symlink = [] {
        std::vector<ChipDesc> v = pi5;
        v.insert(v.begin() + 1, ChipDesc{4, 0, 54, "pinctrl-rp1", true});
        return v;
    }();
    switch (layout) {
    case lgsim::Layout::Pi4:
        return pi4;
    case lgsim::Layout::Pi5Legacy:
        return pi5_legacy;
    case lgsim::Layout::Pi5:
        return pi5;
    case lgsim::Layout::Pi5Symlink:
        return pi5_symlink;
    }
    return pi4;
}

enum class Kind { Free, Chip, Spi, Serial, I2c };

struct Line;

struct Handle {
    Kind kind = Kind::Free;
    ChipDesc chip{};                             // Chip
    Line *lines = nullptr;                       // Chip: its device's lines
    int spi_dev = 0, spi_chan = 0, spi_baud = 0; // Spi
    std::string path;                            // Serial
};

// A line of a chip device; `owner` is the handle that claimed it, or -1.
struct Line {
    int owner = -1;
    bool output = false;
    int flags = 0;
    int level = 0;
};

struct Failure {
    uint64_t after = 0;
    uint64_t calls = 0;
    int code = 0;
    bool armed = false;
};

struct State {
    bool board_set = false;
    lgsim::Board board;
    Handle handles[kMaxHandles];
    std::map<int, std::array<Line, kMaxLines>> lines; // by chip device
    bool tracing = false;
    std::vector<lgsim::Call> calls;
    bool wall_set = false;
    int64_t wall_origin_ns = 0;                      // the wall clock at virtual time 0
    std::vector<std::pair<uint64_t, int64_t>> steps; // (at, by), virtual ns
    std::map<std::string, Failure> failures;
    bool failures_armed = false; // some call is set to fail: look it up
    // The board is loaded, no call is traced and none is set to fail: a
    // read of BUSY can take the short way.
    bool plain = false;
    uint64_t busy_low_until_ns = 0;
};

// One board per process, built when the library is first used.
State g_state;

State &state() { return g_state; }

void update_plain() {
    State &s = state();
    s.plain = s.board_set && !s.tracing && !s.failures_armed;
}

[[noreturn]] void bad_setting(const char *name, const char *value, const char *want) {
    std::fprintf(stderr, "epd-sim: %s=%s is not %s\n", name, value, want);
    std::exit(2);
}

// A whole decimal integer in [lo, hi], or false.
bool parse_int(const std::string &text, long lo, long hi, long *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_double(const std::string &text, double *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "0,4" -> {0, 4}; "" -> {}. Anything but numbers in [lo, hi] ends the run.
std::vector<int> numbers(const char *name, const char *list, long lo, long hi) {
    std::vector<int> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        long v;
        if (!parse_int(item, lo, hi, &v)) bad_setting(name, list, "a comma-separated list of numbers");
        out.push_back(static_cast<int>(v));
    }
    if (!std::string(list).empty() && std::string(list).back() == ',')
        bad_setting(name, list, "a comma-separated list of numbers");
    return out;
}

bool contains(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool cpuinfo_says_pi5() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.find("Pi 5") != std::string::npos) return true;
    return false;
}

lgsim::Board board_from_env() {
    lgsim::Layout layout = lgsim::Layout::Pi4;
    if (const char *v = std::getenv("EPD_SIM_GPIO_LAYOUT")) {
        bool found = false;
        for (lgsim::Layout l :
             {lgsim::Layout::Pi4, lgsim::Layout::Pi5Legacy, lgsim::Layout::Pi5, lgsim::Layout::Pi5Symlink}) {
            if (std::strcmp(v, lgsim::layout_name(l)) == 0) {
                layout = l;
                found = true;
            }
        }
        if (!found) bad_setting("EPD_SIM_GPIO_LAYOUT", v, "pi4, pi5-legacy, pi5 or pi5-symlink");
    } else if (cpuinfo_says_pi5()) {
        layout = lgsim::Layout::Pi5Legacy;
    }
    lgsim::Board b = lgsim::board_of(layout);
    if (const char *v = std::getenv("EPD_SIM_GPIOCHIPS")) {
        // The layout's chips that are listed; a listed number the layout
        // lacks is no chip (so "4" on an older model means no chip at all).
        b.chips.clear();
        for (int chip : numbers("EPD_SIM_GPIOCHIPS", v, 0, 63))
            if (contains(lgsim::layout_chips(layout), chip)) b.chips.push_back(chip);
    }
    if (const char *v = std::getenv("EPD_SIM_SPIDEVS")) b.spi_devices = numbers("EPD_SIM_SPIDEVS", v, 0, 63);
    if (const char *v = std::getenv("EPD_SIM_GPIO_HELD"))
        b.held_lines = numbers("EPD_SIM_GPIO_HELD", v, 0, kMaxLines - 1);
    return b;
}

// "AT:BY,..." in seconds: at virtual time AT the wall clock steps by BY.
std::vector<std::pair<uint64_t, int64_t>> steps_from_env() {
    std::vector<std::pair<uint64_t, int64_t>> steps;
    const char *v = std::getenv("EPD_SIM_CLOCK_STEPS");
    if (v == nullptr) return steps;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t colon = item.find(':');
        double at, by;
        if (colon == std::string::npos || !parse_double(item.substr(0, colon), &at) ||
            !parse_double(item.substr(colon + 1), &by) || at < 0 || at > 1e9 || std::fabs(by) > 1e10)
            bad_setting("EPD_SIM_CLOCK_STEPS", v, "a list of AT:BY seconds (e.g. 5:-3600)");
        steps.push_back({static_cast<uint64_t>(at * 1e9), static_cast<int64_t>(by * 1e9)});
    }
    return steps;
}

[[gnu::noinline, gnu::cold]] void load_board() {
    State &s = state();
    {
        s.board = board_from_env();
        s.steps = steps_from_env();
        // A device that goes away mid-run: SPI writes fail after N.
        if (const char *v = std::getenv("EPD_SIM_SPI_FAIL_AFTER")) {
            long n;
            if (!parse_int(v, 0, 2000000000L, &n))
                bad_setting("EPD_SIM_SPI_FAIL_AFTER", v, "a number of SPI writes");
            Failure f;
            f.after = static_cast<uint64_t>(n);
            f.code = LG_SPI_XFER_FAILED;
            f.armed = true;
            s.failures["lgSpiWrite"] = f;
            s.failures_armed = true;
        }
        s.board_set = true;
        update_plain();
    }
}

inline void ensure_board() {
    if (__builtin_expect(!state().board_set, 0)) load_board();
}

const lgsim::Board &board() {
    ensure_board();
    return state().board;
}

// Records a call when tracing; identical consecutive reads fold into one entry.
[[gnu::noinline]] void record_call(const char *name, std::initializer_list<int64_t> args, int64_t result,
                                   const void *bytes, int count, double real, double real2) {
    State &s = state();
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

inline void record(const char *name, std::initializer_list<int64_t> args, int64_t result,
                   const void *bytes = nullptr, int count = 0, double real = 0, double real2 = 0) {
    if (__builtin_expect(state().tracing, 0)) record_call(name, args, result, bytes, count, real, real2);
}

[[gnu::noinline]] bool failing_lookup(const char *function, int *code) {
    auto &failures = state().failures;
    auto it = failures.find(function);
    if (it == failures.end() || !it->second.armed) return false;
    Failure &f = it->second;
    if (++f.calls <= f.after) return false;
    *code = f.code;
    return true;
}

// Whether this call of `function` is one that was set to fail; its code in *code.
inline bool failing(const char *function, int *code) {
    ensure_board();
    return state().failures_armed && failing_lookup(function, code);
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

Line *lines_of(const Handle &h) { return h.lines; }

// Drives the panel line behind a header output.
void drive(const Handle &h, int line, int level) {
    if (!h.chip.header) return;
    if (line == kRstLine) epdsim::set_rst(level);
    if (line == kDcLine) epdsim::set_dc(level);
}

int claim(int handle, int flags, int gpio, bool output, int level) {
    Handle *h = lookup(handle, Kind::Chip);
    if (h == nullptr) return LG_BAD_HANDLE;
    if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) return LG_BAD_GPIO_NUMBER;
    Line &l = lines_of(*h)[gpio];
    // The kernel refuses a line that another process, or another open of
    // the chip, has requested.
    if (h->chip.header && contains(board().held_lines, gpio)) return LG_GPIO_BUSY;
    if (l.owner >= 0 && l.owner != handle) return LG_GPIO_BUSY;
    l.owner = handle;
    l.output = output;
    l.flags = flags;
    l.level = output ? (level != 0) : 0;
    if (output) drive(*h, gpio, l.level);
    return LG_OKAY;
}

bool spi_to_panel(const Handle &h) { return h.spi_dev == 0 && h.spi_chan == 0; }

// The wall clock: the host's at first use, then following the virtual
// clock, plus every step that has come due.
[[gnu::noinline, gnu::cold]] void set_wall_origin() {
    State &s = state();
    ensure_board(); // the clock steps of the settings
    s.wall_origin_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    s.wall_set = true;
}

inline int64_t wall_ns() {
    State &s = state();
    if (__builtin_expect(!s.wall_set, 0)) set_wall_origin();
    // Both callers have just advanced the clock by their cost: it is running.
    const uint64_t now = epdsim::g_clock.now;
    int64_t t = s.wall_origin_ns + static_cast<int64_t>(now);
    for (const auto &step : s.steps)
        if (step.first <= now) t += step.second;
    return std::max<int64_t>(t, 0);
}

const char *error_text(int error) {
    switch (error) {
    case LG_OKAY:
        return "no error";
    case LG_INIT_FAILED:
        return "initialisation failed";
    case LG_BAD_MICROS:
        return "bad microseconds value";
    case LG_BAD_PATHNAME:
        return "bad path name";
    case LG_NO_HANDLE:
        return "no free handle";
    case LG_BAD_HANDLE:
        return "unknown handle";
    case LG_NOT_PERMITTED:
        return "operation not permitted";
    case LG_GPIO_IN_USE:
        return "GPIO already in use";
    case LG_NO_MEMORY:
        return "out of memory";
    case LG_I2C_OPEN_FAILED:
        return "can not open I2C device";
    case LG_SERIAL_OPEN_FAILED:
        return "can not open serial device";
    case LG_SPI_OPEN_FAILED:
        return "can not open SPI device";
    case LG_BAD_I2C_BUS:
        return "bad I2C bus";
    case LG_BAD_I2C_ADDR:
        return "bad I2C address";
    case LG_BAD_SPI_CHANNEL:
        return "bad SPI channel";
    case LG_BAD_SPI_SPEED:
        return "bad SPI speed";
    case LG_BAD_SERIAL_DEVICE:
        return "bad serial device name";
    case LG_BAD_SERIAL_SPEED:
        return "bad serial baud rate";
    case LG_I2C_WRITE_FAILED:
        return "I2C write failed";
    case LG_BAD_SPI_COUNT:
        return "bad SPI count";
    case LG_SERIAL_READ_NO_DATA:
        return "no serial data ready";
    case LG_SPI_XFER_FAILED:
        return "SPI transfer failed";
    case LG_BAD_GPIO_NUMBER:
        return "bad GPIO number";
    case LG_BAD_READ:
        return "read failed";
    case LG_BAD_WRITE:
        return "write failed";
    case LG_CANNOT_OPEN_CHIP:
        return "can not open gpiochip";
    case LG_GPIO_BUSY:
        return "GPIO busy";
    case LG_GPIO_NOT_ALLOCATED:
        return "GPIO not allocated";
    case LG_NOT_A_GPIOCHIP:
        return "not a gpiochip";
    case LG_NOT_ENOUGH_MEMORY:
        return "not enough memory";
    case LG_SPI_IOCTL_FAILED:
        return "SPI ioctl failed";
    case LG_BAD_GPIOCHIP:
        return "bad gpiochip";
    case LG_BAD_CHIPINFO_IOCTL:
        return "chip info ioctl failed";
    case LG_NO_PERMISSIONS:
        return "no permission";
    case LG_GPIO_NOT_AN_OUTPUT:
        return "GPIO is not an output";
    default:
        return "unknown error";
    }
}

} // namespace

namespace lgsim {

const char *layout_name(Layout layout) {
    switch (layout) {
    case Layout::Pi4:
        return "pi4";
    case Layout::Pi5Legacy:
        return "pi5-legacy";
    case Layout::Pi5:
        return "pi5";
    case Layout::Pi5Symlink:
        return "pi5-symlink";
    }
    return "pi4";
}

std::vector<int> layout_chips(Layout layout) {
    std::vector<int> out;
    for (const ChipDesc &c : chips_of(layout)) out.push_back(c.number);
    return out;
}

Board board_of(Layout layout) {
    Board b;
    b.layout = layout;
    b.chips = layout_chips(layout);
    return b;
}

void trace(bool on) {
    state().tracing = on;
    update_plain();
    state().calls.clear();
}

const std::vector<Call> &calls() { return state().calls; }

void set_board(const Board &b) {
    ensure_board(); // the settings' clock steps stay
    state().board = b;
}

Board board() { return ::board(); }

void step_wall_clock(int64_t by_ns, uint64_t at_ns) {
    ensure_board();
    state().steps.push_back({at_ns, by_ns});
}

void fail_after(const std::string &function, uint64_t after, int code) {
    Failure f;
    f.after = after;
    f.code = code;
    f.armed = true;
    state().failures[function] = f;
    state().failures_armed = true;
    update_plain();
}

void hold_busy_low(uint64_t until_ns) { state().busy_low_until_ns = until_ns; }

void reset() {
    State &s = state();
    ensure_board();
    s.busy_low_until_ns = 0;
    for (Handle &h : s.handles) h = Handle{};
    s.lines.clear();
    s.calls.clear();
    s.steps.clear();
    s.failures.clear();
    s.failures_armed = false;
    update_plain();
}

} // namespace lgsim

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_CANNOT_OPEN_CHIP;
    if (contains(board().chips, gpioDev)) {
        for (const ChipDesc &c : chips_of(board().layout)) {
            if (c.number != gpioDev) continue;
            Handle h;
            h.kind = Kind::Chip;
            h.chip = c;
            h.lines = state().lines[c.device].data(); // map nodes stay put
            result = new_handle(std::move(h));
        }
    }
    epdsim::note("lgpio: lgGpiochipOpen(" + std::to_string(gpioDev) + ") = " + std::to_string(result));
    record("lgGpiochipOpen", {gpioDev}, result);
    return result;
}

int lgGpiochipClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        for (int i = 0; i < kMaxLines; i++)
            if (Line &l = lines_of(*h)[i]; l.owner == handle) l = Line{};
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgGpiochipClose", {handle}, result);
    return result;
}

int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (chipInfo == nullptr) {
            result = LG_BAD_CHIPINFO_IOCTL;
        } else {
            *chipInfo = lgChipInfo_t{};
            chipInfo->lines = h->chip.lines;
            std::snprintf(chipInfo->name, sizeof chipInfo->name, "gpiochip%d", h->chip.device);
            std::snprintf(chipInfo->label, sizeof chipInfo->label, "%s", h->chip.label);
            result = LG_OKAY;
        }
    }
    record("lgGpioGetChipInfo", {handle}, result);
    return result;
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, false, 0);
    epdsim::note("lgpio: lgGpioClaimInput(" + std::to_string(handle) + ", " + std::to_string(lFlags) + ", " +
                 std::to_string(gpio) + ") = " + std::to_string(result));
    record("lgGpioClaimInput", {handle, lFlags, gpio}, result);
    return result;
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, true, level);
    epdsim::note("lgpio: lgGpioClaimOutput(" + std::to_string(handle) + ", " + std::to_string(lFlags) + ", " +
                 std::to_string(gpio) + ", " + std::to_string(level) + ") = " + std::to_string(result));
    record("lgGpioClaimOutput", {handle, lFlags, gpio, level}, result);
    return result;
}

int lgGpioFree(int handle, int gpio) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (Line &l = lines_of(*h)[gpio]; l.owner != handle) {
            result = LG_GPIO_NOT_ALLOCATED;
        } else {
            l = Line{};
            result = LG_OKAY;
        }
    }
    record("lgGpioFree", {handle, gpio}, result);
    return result;
}

// Any read but the common one below.
[[gnu::noinline]] static int gpio_read(int handle, int gpio) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (failing("lgGpioRead", &result)) {
    } else if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else {
            const Line &l = lines_of(*h)[gpio];
            // A line read before it is claimed is claimed as an input first.
            result = l.owner == handle ? LG_OKAY : claim(handle, 0, gpio, false, 0);
            if (result != LG_OKAY) {
            } else if (l.output) {
                result = l.level;
            } else if (h->chip.header && gpio == kBusyLine) {
                result = epdsim::now_ns() < state().busy_low_until_ns ? 0 : epdsim::busy();
            } else {
                // Nothing connected: the line reads its pull.
                result = (l.flags & LG_SET_PULL_UP) ? 1 : 0;
            }
        }
    }
    record("lgGpioRead", {handle, gpio}, result);
    return result;
}

// A busy wait reads BUSY millions of times: a read of the panel's BUSY line,
// claimed as an input, with nothing traced or set to fail, goes the short
// way, with the same result and the same cost on the clock.
int lgGpioRead(int handle, int gpio) {
    const State &s = state();
    if (gpio == kBusyLine && s.plain && static_cast<unsigned>(handle) < static_cast<unsigned>(kMaxHandles)) {
        const Handle &h = s.handles[handle];
        if (h.kind == Kind::Chip && h.chip.header) {
            const Line &l = h.lines[kBusyLine];
            epdsim::ClockState &c = epdsim::g_clock;
            // Nothing comes due during the read's cost: BUSY stays as it is.
            if (l.owner == handle && !l.output && lgsim::kGpioCallNs < c.next_event - c.now) {
                c.now += lgsim::kGpioCallNs;
                return c.now < s.busy_low_until_ns ? 0 : c.busy_level;
            }
        }
    }
    return gpio_read(handle, gpio);
}

int lgGpioWrite(int handle, int gpio, int level) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (failing("lgGpioWrite", &result)) {
    } else if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (Line &l = lines_of(*h)[gpio]; l.owner != handle) {
            // A line written before it is claimed is claimed as an output
            // at the level written.
            result = claim(handle, 0, gpio, true, level);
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

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset, int pwmCycles) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (const Line &l = lines_of(*h)[gpio]; l.owner != handle) {
            result = claim(handle, 0, gpio, true, 0); // claimed as an output, as a write does
        } else {
            result = l.output ? LG_OKAY : LG_GPIO_NOT_AN_OUTPUT;
        }
    }
    record("lgTxPwm", {handle, gpio, pwmOffset, pwmCycles}, result, nullptr, 0, pwmFrequency, pwmDutyCycle);
    return result;
}

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    epdsim::advance_ns(lgsim::kSpiCallNs);
    int result;
    if (spiChan < 0 || spiChan > 2) {
        result = LG_BAD_SPI_CHANNEL;
    } else if (spiBaud <= 0) {
        result = LG_BAD_SPI_SPEED;
    } else if (!contains(board().spi_devices, spiDev)) {
        result = LG_SPI_OPEN_FAILED; // no /dev/spidevD.C: SPI not enabled
    } else {
        Handle h;
        h.kind = Kind::Spi;
        h.spi_dev = spiDev;
        h.spi_chan = spiChan;
        h.spi_baud = spiBaud;
        result = new_handle(std::move(h));
    }
    epdsim::note("lgpio: lgSpiOpen(" + std::to_string(spiDev) + ", " + std::to_string(spiChan) + ", " +
                 std::to_string(spiBaud) + ", " + std::to_string(spiFlags) + ") = " + std::to_string(result));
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
    if (count < 0) return LG_BAD_SPI_COUNT;
    // spidev refuses a transfer longer than its buffer.
    if (count > lgsim::kSpiMaxTransfer || (count > 0 && txBuf == nullptr && rxBuf == nullptr))
        return LG_SPI_XFER_FAILED;
    // The device frames the whole transfer with its chip select.
    const bool panel = spi_to_panel(*h);
    if (panel) {
        epdsim::set_cs(0);
        if (txBuf) {
            epdsim::spi_bytes(reinterpret_cast<const uint8_t *>(txBuf), static_cast<std::size_t>(count));
        } else {
            for (int i = 0; i < count; i++) epdsim::spi_byte(0);
        }
        epdsim::set_cs(1);
    }
    if (rxBuf && count > 0)
        std::memset(rxBuf, 0, static_cast<std::size_t>(count)); // the panel has no data out: MISO reads low
    epdsim::advance_ns(uint64_t(count) * 8u * 1000000000u / uint64_t(h->spi_baud));
    return count;
}

int lgSpiWrite(int handle, const char *txBuf, int count) {
    int result;
    if (failing("lgSpiWrite", &result)) {
        epdsim::advance_ns(lgsim::kSpiCallNs);
    } else {
        result = lgSpiXfer(handle, txBuf, nullptr, count);
    }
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
    if (serDev == nullptr || std::strncmp(serDev, "/dev/", 5) != 0 || std::strstr(serDev, "..") != nullptr) {
        result = LG_BAD_SERIAL_DEVICE;
    } else if (serBaud <= 0) {
        result = LG_BAD_SERIAL_SPEED;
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
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !txBuf) ? LG_BAD_WRITE : LG_OKAY;
    record("lgSerialWrite", {handle, count}, result, txBuf, result == LG_OKAY ? count : 0);
    return result;
}

int lgSerialRead(int handle, char *rxBuf, int count) {
    epdsim::advance_ns(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (lookup(handle, Kind::Serial)) result = (count < 0 || !rxBuf) ? LG_BAD_READ : 0;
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
    // A busy wait reads the clock as often as BUSY: with nothing coming due
    // and no clock step set, the short way.
    epdsim::ClockState &c = epdsim::g_clock;
    const State &s = state();
    if (lgsim::kTimestampCallNs < c.next_event - c.now && s.wall_set && s.steps.empty()) {
        c.now += lgsim::kTimestampCallNs;
        return static_cast<uint64_t>(std::max<int64_t>(s.wall_origin_ns + static_cast<int64_t>(c.now), 0));
    }
    epdsim::advance_ns(lgsim::kTimestampCallNs);
    return static_cast<uint64_t>(wall_ns());
}

double lguTime(void) {
    epdsim::advance_ns(lgsim::kTimestampCallNs);
    return static_cast<double>(wall_ns()) / 1e9;
}

const char *lguErrorText(int error) { return error_text(error); }

} // extern "C"
