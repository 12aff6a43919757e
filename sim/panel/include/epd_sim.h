// The panel emulator: the 7.5" 800 x 480 panel and its controller, as a
// device on the far side of the wire, on a virtual clock.
//
// One emulated panel per process. Platform stand-ins (lgpio, wiringPi, the
// microcontroller HAL's host back end, the board emulator) drive its lines,
// clock bytes into it and advance its clock; the system's own code never
// sees this header.
//
// Settings come from the environment when the first call is made:
//   EPD_SIM_OUT        output folder for the PNGs and the logs (default "epd-sim-out")
//   EPD_SIM_VERBOSE    0 silent, 1 summary and diagnostics on stderr (default),
//                      2 also every protocol log line on stderr
//   EPD_SIM_IDLE_END_S virtual seconds of rest (panel asleep or idle, program only
//                      sleeping) after which the emulator ends the run (default 30;
//                      0 never)
//   EPD_SIM_PARTIAL_LIMIT   partial refreshes of a pixel since its last full refresh
//                           beyond which a panel-care finding is reported (default 10; 0 none)
//   EPD_SIM_POWERED_LIMIT_S seconds powered without a refresh beyond which a
//                           panel-care finding is reported (default 10; 0 none)
// Tests may call configure() instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace epdsim {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kFrameBytes = kWidth / 8 * kHeight;

// How much each output takes before it is cut (with a last line saying so).
struct OutputLimits {
    uint64_t log_lines = 2000000;        // lines of protocol.log, and of events.jsonl
    uint64_t wire_bytes = 32u << 20;     // bytes taken that wire.bin records (two file bytes each)
    int png_files = 9999;                // screens written as PNG files
    uint64_t stderr_diagnostics = 100;   // diagnostics printed on stderr at verbosity 1
    uint64_t stderr_log_lines = 2000000; // log lines printed on stderr at verbosity 2
};

struct Config {
    std::string out_dir = "epd-sim-out"; // empty: write no files at all
    int verbose = 1;
    double idle_end_s = 30.0; // 0: never end the run
    bool write_png = true;
    bool summary_at_exit = true; // print the summary when the process exits
    OutputLimits limits;
    // Panel care (see "Panel care" in sim/panel/README.md): partial refreshes
    // of a pixel since its last full refresh, and seconds powered without a
    // refresh, beyond which a finding is reported; 0: no limit.
    uint32_t partial_limit = 10;
    double powered_limit_s = 10.0;
};

// Version of the event stream's format (events.jsonl, first line).
constexpr int kEventFormat = 1;

// Replaces the settings and resets the emulator to power-on state (panel
// white, clock at 0, logs and counters empty). Without a call, the first use
// reads the environment.
void configure(const Config &config);
// Settings for a program that drives the panel in-process and looks at it
// itself (tests, benchmarks): silent, no summary at exit, never ends the
// run; files (PNGs included) only when out_dir is given.
Config in_process_config(const std::string &out_dir = "");
Config config_from_env();
const Config &config();

// ---- virtual clock (nanoseconds since the emulator started) ----
// The clock and the BUSY line as the stand-ins' hot paths read them, inline,
// so that a busy wait's read and its modeled cost are a few instructions
// rather than calls into the library. Only the emulator writes it.
// `next_event` is when the clock next brings something (the end of a busy
// period): UINT64_MAX when nothing is due, 0 before the first use (so that
// the first call goes through the emulator, which reads the settings).
struct ClockState {
    uint64_t now = 0;
    uint64_t next_event = 0;
    int busy_level = 1; // BUSY as the panel drives it: 1 ready, 0 busy
};
extern ClockState g_clock;
uint64_t now_ns_slow();
void advance_ns_slow(uint64_t ns);
int busy_slow();

// The clock stops at UINT64_MAX rather than wrapping.
[[gnu::always_inline]] inline uint64_t now_ns() {
    return g_clock.next_event != 0 ? g_clock.now : now_ns_slow();
}
// Time spent by a call of the host (its modeled cost). Never ends the run.
[[gnu::always_inline]] inline void advance_ns(uint64_t ns) {
    if (ns < g_clock.next_event - g_clock.now) {
        g_clock.now += ns;
    } else {
        advance_ns_slow(ns);
    }
}
// The program sleeps. Logged; when the panel is asleep or idle and the
// program has done nothing but sleep for idle_end_s, the run ends here:
// the summary is printed and the process exits (0 without diagnostics).
void sleep_ns(uint64_t ns);

// ---- the panel's lines, as driven by the host (0 low, 1 high) ----
void set_rst(int level);
void set_dc(int level);
void set_cs(int level); // 0 selects the panel; the panel starts deselected (1)
// BUSY as the panel drives it now: 1 ready, 0 busy.
[[gnu::always_inline]] inline int busy() {
    return g_clock.next_event > g_clock.now ? g_clock.busy_level : busy_slow();
}

// One byte clocked in on the data line. The panel takes it only while CS is
// low; DC at that moment says command (0) or data (1).
void spi_byte(uint8_t byte);
// `count` bytes clocked in back to back under the DC and CS levels now: the
// same as `count` calls of spi_byte(), in one call (a multi-byte transfer).
void spi_bytes(const uint8_t *bytes, std::size_t count);

// ---- what the panel received and showed ----
struct Command {
    uint64_t t_ns; // when the command byte arrived
    uint8_t code;
    std::vector<uint8_t> data; // every data byte that followed it (the first 64 KiB)
    uint64_t count = 0;        // data bytes that followed it, kept or not
    uint32_t fnv = 0;          // FNV-1a (32 bit) of all of them
};

struct Screen {
    int index;                // 1, 2, ... in order of refresh
    std::string kind;         // "full", "fast" or "partial"
    uint64_t t_ns;            // when the refresh finished
    std::vector<uint8_t> ink; // kWidth * kHeight pixels, row-major; 1 = black
    std::string png_path;     // empty when no file was written
};

enum class DiagKind {
    BytesInReset,       // a byte while RST is low
    BytesAsleep,        // a byte while the controller is in deep sleep
    CommandWhileBusy,   // a command byte while BUSY is low
    WrongDataCount,     // wrong number of data bytes for a fixed-length command
    RefreshPowerOff,    // 0x12 with the power off
    BadPlaneLoad,       // full-mode plane load that is not exactly one frame,
                        // or a partial load that does not fill its window
    WindowOutside,      // partial window not inside the panel
    UnknownCommand,     // a command byte the controller does not know
    DataWithoutCommand, // data before any command since reset
    BadSleepCode,       // deep sleep 0x07 with a check code other than 0xA5 (no sleep)
};
constexpr int kDiagKinds = 10;
const char *diag_name(DiagKind kind);

struct Diagnostic {
    DiagKind kind;
    uint64_t t_ns;
    std::string text; // the log line's text
};

const std::vector<Command> &commands();
const std::vector<Screen> &screens();
const std::vector<Diagnostic> &diagnostics();
std::size_t diagnostic_count(DiagKind kind);
// The protocol log, one line per entry, as written to protocol.log.
const std::vector<std::string> &log_lines();
// Every byte the panel took, in order: (dc << 8) | byte.
const std::vector<uint16_t> &wire();
// What the panel shows now (kWidth * kHeight, 1 = black).
const std::vector<uint8_t> &shown();

// The controller's state now, for tests and stand-ins.
struct PanelState {
    bool in_reset;                      // RST low
    bool asleep;                        // deep sleep since 0x07 0xA5
    bool powered;                       // 0x04 given, no 0x02 since
    bool partial;                       // partial mode (0x91 given, no 0x92 since)
    bool busy;                          // BUSY low
    uint8_t panel_setting;              // 0x00 data byte (bit 2: normal horizontal scan)
    uint8_t polarity;                   // first 0x50 data byte (bit 0: a 1 bit shows white)
    uint8_t cascade;                    // 0xE0 data byte
    uint8_t temperature;                // 0xE5 data byte
    int win_x0, win_x1, win_y0, win_y1; // partial window, first and last column / row
    uint64_t bytes_taken;               // bytes the controller took
    uint64_t commands_dropped;          // commands beyond the limit kept by commands()
};
PanelState panel_state();

// ---- panel care: what the panel needs beyond a correct protocol ----
// Findings are reported like diagnostics (a DIAG line in the log, a
// "diagnostic" event with "health":true, stderr at verbosity 1, the
// summary) but kept apart from them: they do not change a run's exit status.
enum class HealthKind {
    MemoriesLost, // a refresh relying on picture memories lost in deep sleep
    PartialLimit, // a pixel partially refreshed more than partial_limit times since its last full refresh
    LeftPowered,  // the panel powered longer than powered_limit_s without a refresh
};
constexpr int kHealthKinds = 3;
const char *health_name(HealthKind kind);

struct HealthFinding {
    HealthKind kind;
    uint64_t t_ns;
    std::string text; // the log line's text
};
const std::vector<HealthFinding> &health_findings(); // the first 10 000
std::size_t health_count(HealthKind kind);

struct PanelHealth {
    bool memories_lost;             // deep sleep since both planes were last loaded whole
    uint32_t most_partials;         // most partial refreshes of any pixel since its last full refresh
    uint64_t powered_no_refresh_ns; // powered and not refreshing for this long now (0 when off)
};
PanelHealth panel_health();
// Partial refreshes of the pixel at column x, row y since its last full refresh.
uint32_t partial_count(int x, int y);

// Adds a line of the host's own to the protocol log (for example a stand-in's
// record of a call), stamped with the virtual time.
void note(const std::string &text);

// Prints the summary (screens written, virtual duration, diagnostics) and
// returns the exit status the run deserves: 0 without diagnostics, 1 with
// (1 too when an output file could not be written).
int finish();

// A write to the output folder failed (the run ended there, unless it was
// the last flush of finish()).
bool output_failed();

// Writes an 800 x 480 one-bit image (1 = black) as an 8-bit grey PNG.
// Returns false (and writes nothing) on failure.
bool write_png(const std::string &path, const std::vector<uint8_t> &ink, int width = kWidth,
               int height = kHeight);

} // namespace epdsim
