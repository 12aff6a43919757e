// The panel emulator's own state, shared by its parts:
//   epd_sim_controller.cpp  the controller's state machine, the lines, the clock
//   epd_sim_screens.cpp     the picture, the screens and the output files
//   epd_sim_log.cpp         protocol.log, events.jsonl, diagnostics, the run's end
//   epd_sim_settings.cpp    the settings and the first use
// Nothing here is seen outside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace epdsim {
namespace detail __attribute__((visibility("hidden"))) {

    // ---- modeled durations of the controller's busy periods ----
    constexpr uint64_t kMs = 1000000ull;
    constexpr uint64_t kPowerOnNs = 150 * kMs;
    constexpr uint64_t kPowerOffNs = 40 * kMs;
    constexpr uint64_t kFullRefreshNs = 3500 * kMs;
    constexpr uint64_t kFastRefreshNs = 1500 * kMs;
    constexpr uint64_t kPartialRefreshNs = 600 * kMs;

    // ---- limits on what is kept in memory ----
    constexpr std::size_t kMaxCommandData = 64 * 1024;        // data bytes kept per command
    constexpr std::size_t kMaxCommandsKept = 200000;          // commands kept
    constexpr std::size_t kMaxStoredData = 64u * 1024 * 1024; // data bytes kept over all commands
    constexpr std::size_t kMaxWireKept = 16u * 1024 * 1024;   // wire entries kept in memory
    constexpr std::size_t kMaxLogKept = 200000;               // log lines kept in memory
    constexpr std::size_t kMaxDiagKept = 10000;               // diagnostics kept
    constexpr std::size_t kMaxScreensKept = 10000;            // screen records kept
    constexpr std::size_t kMaxScreenInk = 100;                // screens whose pixels are kept
    constexpr std::size_t kWireBufFlush = 65536;              // wire.bin bytes buffered before a write

    constexpr int kRowBytes = kWidth / 8;
    constexpr int kPixels = kWidth * kHeight;
    constexpr uint32_t kFnvBasis = 2166136261u;
    constexpr uint32_t kFnvPrime = 16777619u;
    constexpr int kFirstBytes = 12; // data bytes a command's log line shows

    // ---- what the controller knows of each command ----

    // The controller's settings registers, as the data bytes latch into them.
    struct Registers {
        uint8_t panel;       // 0x00: bit 2 normal horizontal scan
        uint8_t polarity[2]; // 0x50: bit 0 of the first, a 1 bit shows white
        uint8_t cascade;     // 0xE0
        uint8_t temperature; // 0xE5
        uint8_t window[9];   // 0x90: x start, x end - 1, y start, y end - 1 (high, low), 0x01
    };
    constexpr Registers kResetRegisters = {
        0x1F, {0x10, 0x07}, 0x00, 0x00, {0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01}};

    // What a command does when its byte arrives.
    enum class Start : uint8_t {
        Nothing,
        PowerOff,
        PowerOn,
        Refresh,
        PartialIn,
        PartialOut,
        OldPlane,
        NewPlane
    };
    // What its data bytes do.
    enum class Takes : uint8_t {
        Nothing,   // taken and dropped (logged only)
        Registers, // latch into Registers at `latch_at`, at most `latch_len` of them
        Plane,     // a picture load: the whole plane, or in partial mode (0x13) the window
        SleepCode, // the first one is deep sleep's check code
    };

    struct CommandSpec {
        const char *name;
        int min_count, max_count; // data bytes it wants; a picture load: kPlaneCount
        Start start;
        Takes takes;
        uint8_t latch_at, latch_len;
        bool window; // its data is a partial window (decoded, checked when it ends)
        bool known;
    };
    constexpr int kPlaneCount = -1; // a plane load's count is judged against its frame or window

    // The table for every byte (unknown commands included); see epd_sim_controller.cpp.
    const CommandSpec &command_spec(uint8_t code);

    enum class BusyKind { None, PowerOn, PowerOff, Refresh };

    struct Window {
        int x0, x1, y0, y1; // first and last column and row, inclusive
    };

    // A window's nine bytes: the end bytes hold the value one below the last
    // column (row).
    inline Window decode_window(const uint8_t *w) {
        return {(w[0] << 8) | w[1], ((w[2] << 8) | w[3]) + 1, (w[4] << 8) | w[5], ((w[6] << 8) | w[7]) + 1};
    }

    // One file of the output folder and how much of it was written or cut.
    struct OutFile {
        FILE *f = nullptr;
        const char *name = "";
        uint64_t written = 0; // lines (bytes taken, for wire.bin) written
        uint64_t dropped = 0; // lines (bytes taken) cut
        bool cut = false;
    };

    struct State {
        Config cfg;
        bool finished = false;
        bool finishing = false; // inside finish_run: a write error must not end the process there
        bool io_failed = false; // a write to the output folder failed; no more files are written
        OutFile log_file{nullptr, "protocol.log"};
        OutFile events_file{nullptr, "events.jsonl"};
        OutFile wire_file{nullptr, "wire.bin"};
        std::vector<uint8_t> wire_buf;  // pending bytes for wire.bin
        uint64_t screens_unwritten = 0; // screens past the PNG limit
        uint64_t stderr_diags = 0, stderr_diags_dropped = 0;
        uint64_t stderr_lines = 0, stderr_lines_dropped = 0;

        // The clock itself is g_clock (epd_sim.h).
        uint64_t last_activity = 0; // last byte taken or line change
        uint64_t last_busy_end = 0;

        int rst = 1, dc = 0, cs = 1;

        // controller
        bool asleep = false;
        bool powered = false;
        bool partial = false;
        Registers regs = kResetRegisters;
        std::vector<uint8_t> old_plane = std::vector<uint8_t>(kFrameBytes, 0x00);
        std::vector<uint8_t> new_plane = std::vector<uint8_t>(kFrameBytes, 0x00);

        // the command being received
        bool cmd_active = false;
        uint8_t cmd_code = 0;
        const CommandSpec *cmd_spec = nullptr;
        uint64_t cmd_t = 0;
        uint64_t cmd_count = 0;
        uint32_t cmd_fnv = kFnvBasis;
        uint8_t cmd_first[kFirstBytes] = {};
        bool cmd_logged = false;       // its log line is out
        uint64_t cmd_logged_count = 0; // data count in that line
        Command *cmd_rec = nullptr;    // its record in commands, if kept
        std::size_t rec_room = 0;      // data bytes its record may still keep
        uint8_t *plane_sink = nullptr; // where a whole-plane load's bytes go (0x10, 0x13)
        bool cmd_partial_load = false; // 0x13 in partial mode
        Window load_win{};
        int load_row_bytes = 0;
        int load_row = 0, load_col = 0; // next byte's position in the window

        // episodes of refused bytes, one diagnostic each
        uint64_t reset_bytes = 0;
        uint64_t asleep_bytes = 0;
        uint64_t orphan_bytes = 0;

        // busy period
        BusyKind busy_kind = BusyKind::None;
        uint64_t busy_start = 0;
        uint64_t busy_until = 0;
        std::string refresh_kind;
        uint64_t refresh_start = 0;
        Window refresh_win{0, kWidth - 1, 0, kHeight - 1}; // the pixels the refresh may change
        std::vector<uint8_t> pending_ink = std::vector<uint8_t>(kPixels, 0);

        // pending program sleep (consecutive sleeps make one log line)
        bool sleep_pending = false;
        uint64_t sleep_t = 0, sleep_total = 0, sleep_calls = 0;

        // records
        std::vector<uint8_t> shown = std::vector<uint8_t>(kPixels, 0);
        std::vector<Command> commands;
        std::size_t stored_data = 0;
        uint64_t commands_dropped = 0;
        std::vector<Screen> screens;
        int screen_count = 0;
        std::vector<Diagnostic> diags;
        uint64_t diag_counts[kDiagKinds] = {};
        std::vector<std::string> log;
        uint64_t log_dropped = 0;
        std::vector<uint16_t> wire;
        uint64_t bytes_taken = 0;
    };

    extern State *g; // never freed: the atexit handler and late callers may still need it

    // ---- settings (epd_sim_settings.cpp) ----
    [[gnu::noinline, gnu::cold]] void first_use();
    inline void ensure() {
        if (__builtin_expect(g == nullptr, 0)) first_use();
    }

    // ---- controller (epd_sim_controller.cpp) ----
    uint64_t sat_add(uint64_t a, uint64_t b);
    // Ends a busy period whose time has come.
    inline void settle();
    void complete_busy(uint64_t at, const char *why);
    void end_command();
    void end_episodes();
    Window current_window();
    const char *busy_name(BusyKind k);

    // ---- screens and files (epd_sim_screens.cpp) ----
    void compose_refresh(std::vector<uint8_t> & out);
    void record_screen(uint64_t at);
    void open_files();
    void close_files();
    void flush_files();
    void wire_file_byte(uint8_t dc, uint8_t byte);
    std::size_t wire_file_span(std::size_t n);
    void wire_file_run(const uint8_t *bytes, std::size_t n);
    void output_error(const std::string &what, int err);
    bool put(OutFile & o, const std::string &text);
    void file_error(const OutFile &o, int err);

    // ---- log, events and diagnostics (epd_sim_log.cpp) ----
    std::string fmt_time(uint64_t ns);
    std::string fmt_secs(uint64_t ns);
    std::string hex2(uint8_t v);
    std::string jq(const std::string &v);
    std::string jnum(const char *key, uint64_t v);
    std::string jtext(const char *key, const std::string &v);
    std::string jwin(const char *key, const Window &w);
    std::string jevent(const char *name);
    void put_line(OutFile & o, const std::string &line, const std::string &cut_line, bool force = false);
    void raw_log(uint64_t t, const std::string &text, const std::string &fields, bool last = false);
    void log_at(uint64_t t, const std::string &text, const std::string &fields);
    void log_now(const std::string &text, const std::string &fields);
    void flush_command_line();
    void flush_sleep_line();
    void diag(DiagKind kind, const std::string &text);
    int finish_run(const char *why);
    void finish_after_write_error();

    inline void settle() {
        State &s = *g;
        if (s.busy_kind != BusyKind::None && g_clock.now >= s.busy_until)
            complete_busy(s.busy_until, nullptr);
    }

} // namespace detail
} // namespace epdsim
