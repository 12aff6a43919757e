// The emulated lgpio's state, shared by its sources: the board (chips,
// lines, SPI devices), the open handles, the clocks' set-up, the calls set
// to fail and the trace of calls for tests.
//
//   chips.cpp       the GPIO chips each board layout offers
//   settings.cpp    the board, clock steps and failures from the settings
//   state.cpp       handles, claims, the trace, failures; lgsim test access
//   gpio.cpp        chips and lines (lgGpio*, lgTxPwm)
//   spi.cpp         SPI devices (lgSpi*)
//   serial_i2c.cpp  serial and I2C handles (lgSerial*, lgI2c*)
//   clock.cpp       the wall clock, the monotonic clock and sleeping (lgu*)
//   error_text.cpp  the status codes' texts (lguErrorText)
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "epd_lgpio_pins.h"
#include "epd_sim.h"
#include "lgpio_sim.h"

namespace lgsim::detail {

constexpr int kMaxHandles = 64;
constexpr int kMaxLines = 58;

// One GPIO chip as the kernel shows it. `device` is the chip whose lines it
// reaches: itself, or the chip a /dev/gpiochipN link points to.
struct ChipDesc {
    int number;
    int device;
    uint32_t lines;
    const char *label;
    bool header;
};

// The chips of a layout, in order (chips.cpp).
const std::vector<ChipDesc> &chips_of(Layout layout);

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
    Board board;
    Handle handles[kMaxHandles];
    std::map<int, std::array<Line, kMaxLines>> lines; // by chip device
    bool tracing = false;
    std::vector<Call> calls;
    bool wall_set = false;
    int64_t wall_origin_ns = 0; // the wall clock at virtual time 0
    bool monotonic_set = false;
    uint64_t monotonic_origin_ns = 0;                // the monotonic clock at virtual time 0
    std::vector<std::pair<uint64_t, int64_t>> steps; // wall clock steps (at, by), virtual ns
    std::map<std::string, Failure> failures;
    bool failures_armed = false; // some call is set to fail: look it up
    // The board is loaded, no call is traced and none is set to fail: a
    // read of BUSY can take the short way.
    bool plain = false;
    uint64_t busy_low_until_ns = 0;
};

// One board per process, built when the library is first used.
extern State g_state;

inline State &state() { return g_state; }

// The settings, read at the first use (settings.cpp).
void load_board();

inline void ensure_board() {
    if (__builtin_expect(!state().board_set, 0)) load_board();
}

inline const Board &board() {
    ensure_board();
    return state().board;
}

// The start of every call: the settings are read before the emulator's
// first use, so that a bad one ends the program before the emulated panel
// starts its run (one line, nothing written); then the call's modeled cost.
inline void spend(uint64_t ns) {
    ensure_board();
    epdsim::advance_ns(ns);
}

void update_plain();

bool contains(const std::vector<int> &v, int x);

// Records a call when tracing; identical consecutive reads fold into one entry.
void record_call(const char *name, std::initializer_list<int64_t> args, int64_t result, const void *bytes,
                 int count, double real, double real2);

inline void record(const char *name, std::initializer_list<int64_t> args, int64_t result,
                   const void *bytes = nullptr, int count = 0, double real = 0, double real2 = 0) {
    if (__builtin_expect(state().tracing, 0)) record_call(name, args, result, bytes, count, real, real2);
}

bool failing_lookup(const char *function, int *code);

// Whether this call of `function` is one that was set to fail; its code in *code.
inline bool failing(const char *function, int *code) {
    ensure_board();
    return state().failures_armed && failing_lookup(function, code);
}

// A handle number for `h`, or LG_NO_HANDLE when all are taken.
int new_handle(Handle h);
// The open handle of that number and kind, or nullptr.
Handle *lookup(int handle, Kind kind);

} // namespace lgsim::detail
