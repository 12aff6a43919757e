// The panel emulator's own state, shared by its parts:
//   epd_sim_controller.cpp  the controller's state machine, the lines, the clock
//   epd_sim_screens.cpp     the picture and the screens
//   epd_sim_files.cpp       the output folder, its lock and its files
//   epd_sim_signals.cpp     the run's end on a signal, and the text of the run's end
//   epd_sim_log.cpp         protocol.log, events.jsonl, diagnostics, the run's end
//   epd_sim_settings.cpp    the settings and the first use
//   epd_sim_health.cpp      panel care: lost memories, partial counts, power left on
// Nothing here is seen outside the library.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_sim.h"
#include "epd_sim_health.h"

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
    constexpr std::size_t kFileBuffer = 65536;                // bytes of an output file held before a write
    constexpr std::size_t kMaxNoteBytes = 4096;               // bytes of a note kept; the rest is cut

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

    // An output file's descriptor and the bytes on their way to it. It holds
    // whole lines only (whole DC-and-byte pairs for wire.bin), and `used`
    // grows only once a line is in: the signal handler writes out what is
    // there without ever splitting a line. Static, outside State, so that
    // the handler finds it whatever the run is doing.
    struct FileBuffer {
        std::atomic<int> fd{-1};
        std::atomic<std::size_t> used{0};
        char bytes[kFileBuffer];
    };
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
                  "the signal handler reads these");
    enum FileSlot { kLogSlot, kEventsSlot, kWireSlot, kFileSlots };
    extern FileBuffer g_file_buffers[kFileSlots];

    // One file of the output folder and how much of it was written or cut.
    struct OutFile {
        FileBuffer *buf = nullptr;
        const char *name = "";
        bool open = false;    // written to (mirrors buf->fd for the hot paths)
        uint64_t written = 0; // lines (bytes taken, for wire.bin) written
        uint64_t dropped = 0; // lines (bytes taken) cut
        bool cut = false;
    };

    // Text in a fixed buffer, built without allocating: the signal handler
    // formats the run's last lines with it. Past its capacity it drops the rest.
    template <std::size_t N>
    struct FixedText {
        char b[N];
        std::size_t n = 0;
        FixedText &add(const char *t) {
            while (*t && n < N) b[n++] = *t++;
            return *this;
        }
        FixedText &add(const char *t, std::size_t len) {
            for (std::size_t i = 0; i < len && n < N; i++) b[n++] = t[i];
            return *this;
        }
        FixedText &ch(char c) {
            if (n < N) b[n++] = c;
            return *this;
        }
        // `v` in decimal, at least `width` characters, padded on the left with `pad`.
        FixedText &num(uint64_t v, int width = 0, char pad = ' ') {
            char d[20];
            int k = 0;
            do {
                d[k++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v);
            for (int i = k; i < width; i++) ch(pad);
            while (k) ch(d[--k]);
            return *this;
        }
        // "1 screen", "2 screens".
        FixedText &count(uint64_t v, const char *one, const char *many) {
            return num(v).ch(' ').add(v == 1 ? one : many);
        }
        // `t` left-aligned in `width` characters.
        FixedText &left(const char *t, std::size_t width) {
            const std::size_t at = n;
            add(t);
            while (n - at < width) ch(' ');
            return *this;
        }
        std::string str() const { return std::string(b, n); }
    };

    struct State {
        Config cfg;
        bool finished = false;
        bool finishing = false; // inside finish_run: a write error must not end the process there
        bool io_failed = false; // a write to the output folder failed; no more files are written
        OutFile log_file{&g_file_buffers[kLogSlot], "protocol.log"};
        OutFile events_file{&g_file_buffers[kEventsSlot], "events.jsonl"};
        OutFile wire_file{&g_file_buffers[kWireSlot], "wire.bin"};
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

        Health health; // panel care (epd_sim_health.cpp)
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

    // ---- screens (epd_sim_screens.cpp) ----
    void compose_refresh(std::vector<uint8_t> & out);
    void record_screen(uint64_t at);

    // ---- the output folder and its files (epd_sim_files.cpp) ----
    void open_files();
    void close_files();
    void flush_files();
    bool files_pending(); // bytes wait in a buffer
    void wire_file_byte(uint8_t dc, uint8_t byte);
    std::size_t wire_file_span(std::size_t n);
    void wire_file_run(const uint8_t *bytes, std::size_t n);
    void output_error(const std::string &what, int err);
    bool put(OutFile & o, const std::string &line); // one whole line, its newline included
    void file_error(const OutFile &o, int err);
    // Writes to the files from here to its end go out whole: the stop
    // signals wait in this thread, and a handler in another waits for it.
    class WriteGuard {
      public:
        WriteGuard();
        ~WriteGuard();
        WriteGuard(const WriteGuard &) = delete;
        WriteGuard &operator=(const WriteGuard &) = delete;
        bool owns() const { return owns_; } // false: a signal handler is ending the run

      private:
        bool owns_;
        sigset_t old_mask_; // the thread's signal mask before
    };
    // Whether the handler may take the files now (spinning a while for a
    // writer in another thread); once taken they stay its own.
    bool take_files_for_handler();
    // Async-signal-safe, for the handler once it has the files: what the
    // buffers hold written out; one more line for a file; every descriptor
    // closed and the folder's lock released.
    void write_out_buffers_now();
    void write_line_now(FileSlot slot, const char *line, std::size_t n);
    void close_files_now();
    // The temporary file being written (a PNG under its mkstemp name), which
    // a stop removes; null ends it.
    void temp_file(const char *path);
    void remove_temp_file_now(); // async-signal-safe

    // ---- signals and the run's end (epd_sim_signals.cpp) ----
    // SIGHUP, SIGINT, SIGPIPE and SIGTERM end the run's files cleanly, where
    // the program left their disposition at its default.
    void install_stop_handlers();
    void block_stop_signals(sigset_t * old_mask);
    void restore_signal_mask(const sigset_t *old_mask);
    // The run's last entry (protocol.log text, event fields) and the
    // summary's lines, for `why` (may be null); nothing allocated.
    struct RunEndText {
        FixedText<512> text;     // "run ends (why): 3 screens, 0 diagnostics; cut: ..."
        FixedText<768> fields;   // "\"event\":\"run end\",..."
        FixedText<8192> summary; // the lines on stderr, each with its newline (the folder's path included)
    };
    void format_run_end(RunEndText & out, const char *why, int signal);
    void format_time(FixedText<32> & out, uint64_t ns); // as fmt_time

    // ---- log, events and diagnostics (epd_sim_log.cpp) ----
    std::string fmt_time(uint64_t ns);
    std::string count_text(uint64_t n, const char *one, const char *many); // "1 screen", "2 screens"
    std::string log_text(const std::string &text); // printable: control bytes and bad UTF-8 escaped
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
