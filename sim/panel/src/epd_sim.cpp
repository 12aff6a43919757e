// The panel emulator core: the controller behind the wire as a state machine
// on a virtual clock.
//
// Bytes arrive one at a time through spi_byte(). The controller takes a byte
// only while CS is low, RST is high and it is not in deep sleep; DC at that
// moment makes it a command byte (0) or a data byte (1). Data bytes are
// applied as they arrive (registers latch byte by byte, plane loads write
// straight into the picture memories); the number of data bytes a command
// got is judged when it ends: at the next command byte, at a reset or when
// the run is finished.
//
// A refresh (0x12) takes its picture from the memories when the command
// arrives and shows it when its busy period ends on the virtual clock; the
// screen is recorded and its PNG written at that moment.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace epdsim {
namespace {

// ---- modeled durations of the controller's busy periods ----
constexpr uint64_t kMs = 1000000ull;
// These five durations are virtual time. open_files() also writes them into the first event of
// events.jsonl, so that a reader of the stream knows which ones were in force.
constexpr uint64_t kPowerOnNs = 150 * kMs;
constexpr uint64_t kPowerOffNs = 40 * kMs;
constexpr uint64_t kFullRefreshNs = 3500 * kMs;
constexpr uint64_t kFastRefreshNs = 1500 * kMs;
constexpr uint64_t kPartialRefreshNs = 600 * kMs;

// ---- limits on what is kept in memory ----
constexpr std::size_t kMaxCommandData = 64 * 1024;         // data bytes kept per command
constexpr std::size_t kMaxCommandsKept = 200000;           // commands kept
// The records of all commands share this room. At 48000 bytes a frame about 1398 plane loads fit;
// after that a record keeps only its count and digest.
constexpr std::size_t kMaxStoredData = 64u * 1024 * 1024;  // data bytes kept over all commands
// Each entry takes two bytes, so the limit stands for 32 MiB.
constexpr std::size_t kMaxWireKept = 16u * 1024 * 1024;    // wire entries kept in memory
constexpr std::size_t kMaxLogKept = 200000;                // log lines kept in memory
constexpr std::size_t kMaxDiagKept = 10000;                // diagnostics kept
constexpr std::size_t kMaxScreensKept = 10000;             // screen records kept
// Pixels take one byte each, 384000 for a screen, so 100 screens hold about 38 MB. Later records
// keep their kind, time and path, but their ink stays empty.
constexpr std::size_t kMaxScreenInk = 100;                 // screens whose pixels are kept
#if EPDSIM_NO_PNG
// With false here complete_busy() tries no file and does not count the screens as left out.
constexpr bool kPng = false;  // built without libpng: screens stay in memory
#else
constexpr bool kPng = true;
#endif

constexpr int kRowBytes = kWidth / 8;
constexpr int kPixels = kWidth * kHeight;
// FNV-1a xors a byte in first and multiplies after it; the uint32_t product wraps modulo 2^32, as
// the algorithm requires.
constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// Expected data counts: >= 0 exact, kPlane a picture load, kPolarity one or
// two bytes, kUnknown a command the controller does not know.
constexpr int kUnknown = -1;
// The special counts are negative, so that end_command() can tell them from exact counts with one
// test for >= 0.
constexpr int kPlane = -2;
constexpr int kPolarity = -3;

struct CommandInfo {
    int expected;
    const char *name;
};

// Gives the log its names, begin_command() its test for unknown codes and end_command() the count
// to check. An unlisted code is still received: its data bytes are counted and recorded, but no
// register takes them. A new command needs its row here and its effect in begin_command() or
// register_byte().
CommandInfo command_info(uint8_t code) {
    switch (code) {
        case 0x00: return {1, "panel setting"};
        case 0x01: return {4, "power setting"};
        case 0x02: return {0, "power off"};
        case 0x04: return {0, "power on"};
        case 0x06: return {4, "booster soft-start"};
        case 0x07: return {1, "deep sleep"};
        case 0x10: return {kPlane, "old-data plane"};
        case 0x12: return {0, "refresh"};
        case 0x13: return {kPlane, "new-data plane"};
        case 0x15: return {1, "dual SPI"};
        case 0x50: return {kPolarity, "border and polarity"};
        case 0x60: return {1, "gate and source timing"};
        case 0x61: return {4, "resolution"};
        case 0x90: return {9, "partial window"};
        case 0x91: return {0, "partial mode in"};
        case 0x92: return {0, "partial mode out"};
        case 0xE0: return {1, "cascade setting"};
        case 0xE5: return {1, "forced temperature"};
        default: return {kUnknown, "unknown"};
    }
}

// One busy period runs at a time, and None stands for BUSY high.
enum class BusyKind { None, PowerOn, PowerOff, Refresh };

// Decoded from raw register bytes, so x1 may lie below x0 or beyond the panel. Code that indexes
// pixels with a window has to clamp or test it first.
struct Window {
    int x0, x1, y0, y1;  // first and last column and row, inclusive
};

// One file of the output folder and how much of it was written or cut.
struct OutFile {
    // Null when no output folder is set or after a write error; put_line() then passes the line
    // over without counting it as dropped.
    FILE *f = nullptr;
    const char *name = "";
    uint64_t written = 0;  // lines (bytes taken, for wire.bin) written
    uint64_t dropped = 0;  // lines (bytes taken) cut
    bool cut = false;
};

// Everything that belongs to one emulated panel and its run. init_with() replaces the whole
// object, so each initialiser is also the power-on value, and the register defaults have to agree
// with those in controller_reset().
struct State {
    Config cfg;
    bool finished = false;
    bool finishing = false;  // inside finish_run: a write error must not end the process there
    bool io_failed = false;  // a write to the output folder failed; no more files are written
    OutFile log_file{nullptr, "protocol.log"};
    OutFile events_file{nullptr, "events.jsonl"};
    OutFile wire_file{nullptr, "wire.bin"};
    std::vector<uint8_t> wire_buf;  // pending bytes for wire.bin
    uint64_t screens_unwritten = 0;  // screens past the PNG limit
    uint64_t stderr_diags = 0, stderr_diags_dropped = 0;
    uint64_t stderr_lines = 0, stderr_lines_dropped = 0;

    uint64_t now = 0;
    uint64_t last_activity = 0;  // last byte taken or line change
    // The idle end in sleep_ns() counts from the later of this and last_activity, so the time a
    // refresh takes is not counted as rest.
    uint64_t last_busy_end = 0;

    int rst = 1, dc = 0, cs = 1;

    // controller
    bool asleep = false;
    bool powered = false;
    bool partial = false;
    // Bit 2 is set, so the default scan is normal. Bit 0 of reg50[0] below is clear, so a 1 bit
    // shows black and the all-zero planes stand for a white picture.
    uint8_t reg00 = 0x1F;
    uint8_t reg50[2] = {0x10, 0x07};
    uint8_t regE0 = 0x00;
    uint8_t regE5 = 0x00;
    // The data bytes of command 0x90, with the whole panel as default: 0x031E is 798 and 0x01DE is
    // 478, and current_window() adds one to each, which gives columns 0..799 and rows 0..479.
    uint8_t win[9] = {0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01};
    std::vector<uint8_t> old_plane = std::vector<uint8_t>(kFrameBytes, 0x00);
    std::vector<uint8_t> new_plane = std::vector<uint8_t>(kFrameBytes, 0x00);

    // the command being received
    bool cmd_active = false;
    uint8_t cmd_code = 0;
    uint64_t cmd_t = 0;
    uint64_t cmd_count = 0;
    uint32_t cmd_fnv = kFnvBasis;
    // Kept apart from the record, which does not exist for commands past kMaxCommandsKept, so that
    // the log can still show the first bytes and decode the window of 0x90.
    uint8_t cmd_first[12] = {};
    bool cmd_logged = false;        // its log line is out
    uint64_t cmd_logged_count = 0;  // data count in that line
    // Points into the commands vector, so it holds only until the next push_back(). end_command()
    // clears it, and begin_command() calls that before it appends.
    Command *cmd_rec = nullptr;     // its record in commands, if kept
    std::size_t rec_room = 0;       // data bytes its record may still keep
    // Set only between a 0x10, or a 0x13 outside partial mode, and the end of that command. The
    // fast path of spi_byte() relies on it as proof that a command is active.
    uint8_t *plane_sink = nullptr;  // where a whole-plane load's bytes go (0x10, 0x13)
    bool cmd_partial_load = false;  // 0x13 in partial mode
    Window load_win{};
    // Whole bytes for one row of the window, padding included: 13 columns take 2 bytes.
    int load_row_bytes = 0;
    int load_row = 0, load_col = 0;  // next byte's position in the window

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
    Window refresh_win{0, kWidth - 1, 0, kHeight - 1};  // the pixels the refresh may change
    // Composed when 0x12 is taken and swapped with shown when the busy period ends, so the two
    // buffers change roles and neither is allocated again.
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
    // Counts every refresh shown and numbers the PNG files. The screens vector may hold fewer,
    // since it stops at kMaxScreensKept.
    int screen_count = 0;
    std::vector<Diagnostic> diags;
    // The full totals, from which finish_run() works out the exit status; diags itself stops at
    // kMaxDiagKept.
    uint64_t diag_counts[kDiagKinds] = {};
    std::vector<std::string> log;
    uint64_t log_dropped = 0;
    std::vector<uint16_t> wire;
    uint64_t bytes_taken = 0;
};

State *g = nullptr;  // never freed: the atexit handler and late callers may still need it
// Lives outside State because init_with() replaces State, while the handler is to be registered
// once per process.
bool g_atexit_registered = false;

void ensure();

// Seconds padded to four places, then microseconds: 1234567890 ns gives "   1.234567". What is
// left below a microsecond is cut, not rounded.
std::string fmt_time(uint64_t ns) {
    char b[40];
    std::snprintf(b, sizeof b, "%4llu.%06llu", static_cast<unsigned long long>(ns / 1000000000ull),
                  static_cast<unsigned long long>((ns / 1000ull) % 1000000ull));
    return b;
}

std::string fmt_secs(uint64_t ns) {
    char b[40];
    std::snprintf(b, sizeof b, "%.3f s", static_cast<double>(ns) / 1e9);
    return b;
}

std::string hex2(uint8_t v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

// ---- event stream (JSON Lines) ----

// A JSON string; bytes that are not UTF-8 become U+FFFD, so every line parses.
std::string jq(const std::string &v) {
    std::string o = "\"";
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c == '\n') {
            o += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", c);
            o += b;
        } else if (c < 0x80) {
            o += static_cast<char>(c);
        } else {
            // Length of a well-formed UTF-8 sequence starting here, or 0.
            std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            // A sequence that would run past the end of the string counts as malformed, which also
            // keeps the reads below inside it.
            if (len && i + len <= n) {
                for (std::size_t k = 1; k < len; k++)
                    if ((static_cast<unsigned char>(v[i + k]) & 0xC0) != 0x80) len = 0;
                const unsigned char c1 = static_cast<unsigned char>(v[i + 1]);
                // The tighter ranges of the second byte refuse what the lead byte alone lets
                // through: overlong forms after 0xE0 and 0xF0, surrogates after 0xED, and values
                // above U+10FFFF after 0xF4.
                if (len && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
                            (c == 0xF4 && c1 > 0x8F)))
                    len = 0;
            } else {
                len = 0;
            }
            if (len) {
                o.append(v, i, len);
                i += len - 1;
            } else {
                // Only this one byte is replaced and the loop goes on with the next. The bytes E2
                // 82 followed by 'a' give two replacement characters and then the 'a'.
                o += "\\uFFFD";
            }
        }
    }
    return o + "\"";
}

// The three helpers from here start with a comma, so they can be chained after jevent(), which has
// none and therefore comes first: jevent("rst") + jnum("level", 0) gives "event":"rst","level":0.
std::string jnum(const char *key, uint64_t v) { return std::string(",\"") + key + "\":" + std::to_string(v); }
std::string jtext(const char *key, const std::string &v) { return std::string(",\"") + key + "\":" + jq(v); }
std::string jwin(const char *key, const Window &w) {
    return std::string(",\"") + key + "\":[" + std::to_string(w.x0) + "," + std::to_string(w.x1) + "," +
           std::to_string(w.y0) + "," + std::to_string(w.y1) + "]";
}
std::string jevent(const char *name) { return std::string("\"event\":") + jq(name); }

// ---- output files ----

void finish_after_write_error();

// A write to the output folder failed: said once, no more files are
// written, and the run ends with status 1.
[[gnu::noinline]] void output_error(const std::string &what, int err) {
    State &s = *g;
    if (s.io_failed) return;
    // Set before the run is ended, because finish_run() still logs and may complete a refresh.
    // With the flag set and the files closed, neither tries to write to the folder again.
    s.io_failed = true;
    for (OutFile *o : {&s.log_file, &s.events_file, &s.wire_file}) {
        if (o->f) std::fclose(o->f);
        o->f = nullptr;
    }
    s.wire_buf.clear();
    std::fprintf(stderr, "epd-sim: cannot write %s: %s; the run ends\n", what.c_str(), std::strerror(err));
    // Outside finish_run() this call does not return: it ends the process. Inside finish_run() the
    // caller carries on, and the flag set above turns the returned status into 1.
    if (!s.finishing) finish_after_write_error();
}

void file_error(const OutFile &o, int err) { output_error(g->cfg.out_dir + "/" + o.name, err); }

bool put(OutFile &o, const std::string &text) {
    if (!o.f) return false;
    // fwrite() need not set errno when it fails, so errno is cleared first and EIO stands in if it
    // is still 0 afterwards.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), o.f) != text.size()) {
        file_error(o, errno ? errno : EIO);
        return false;
    }
    return true;
}

// One line of a text output, cut at its limit with a line saying so; `force`
// writes past the limit (the run's last line, which says what was cut).
void put_line(OutFile &o, const std::string &line, const std::string &cut_line, bool force = false) {
    if (!o.f) return;
    if (o.written < g->cfg.limits.log_lines || force) {
        if (put(o, line + "\n")) o.written++;
        return;
    }
    if (!o.cut) {
        o.cut = true;
        put(o, cut_line + "\n");
    }
    o.dropped++;
}

void flush_file(OutFile &o) {
    if (o.f && std::fflush(o.f) != 0) file_error(o, errno ? errno : EIO);
}

// ---- log ----

// One entry of the protocol: a line of protocol.log and an event of
// events.jsonl ("t" first, then `fields`, which start with the event's name).
void raw_log(uint64_t t, const std::string &text, const std::string &fields, bool last = false) {
    // Serves up to four outputs, each with its own limit: the two files, stderr at verbosity 2 and
    // the log kept in memory. It does not put out a waiting command or sleep line first. log_at()
    // does that, and the two flush functions call this one directly, since going through log_at()
    // would bring them back to themselves.
    State &s = *g;
    std::string line = fmt_time(t) + "  " + text;
    if (s.log_file.f) {
        put_line(s.log_file, line,
                 fmt_time(t) + "  cut: protocol.log stops at its limit of " + std::to_string(s.cfg.limits.log_lines) +
                     " lines; the run's last line says how many were left out",
                 last);
    }
    if (s.events_file.f) {
        put_line(s.events_file, "{\"t\":" + std::to_string(t) + "," + fields + "}",
                 "{\"t\":" + std::to_string(t) + ",\"event\":\"cut\",\"output\":\"events.jsonl\"" +
                     jnum("limit", s.cfg.limits.log_lines) + "}",
                 last);
    }
    if (s.cfg.verbose >= 2) {
        if (s.stderr_lines < s.cfg.limits.stderr_log_lines || last) {
            s.stderr_lines++;
            std::fprintf(stderr, "epd-sim %s\n", line.c_str());
        } else if (s.stderr_lines_dropped++ == 0) {
            std::fprintf(stderr, "epd-sim: cut: no more log lines here (limit %llu); protocol.log has them\n",
                         static_cast<unsigned long long>(s.cfg.limits.stderr_log_lines));
        }
    }
    if (s.log.size() < kMaxLogKept) {
        // The line is moved from here, so this has to stay its last use.
        s.log.push_back(std::move(line));
    } else {
        s.log_dropped++;
    }
}

std::string hex_bytes(const uint8_t *b, uint64_t n) {
    std::string o;
    for (uint64_t i = 0; i < n; i++) o += (i ? " " : "") + hex2(b[i]);
    return o;
}

std::string fnv_text(uint32_t fnv) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", fnv);
    return b;
}

// The command's event: its data count, first bytes and digest so far.
std::string command_fields(bool continued) {
    const State &s = *g;
    std::string f = jevent("command") + jnum("code", s.cmd_code) + jtext("name", command_info(s.cmd_code).name) +
                    jnum("count", s.cmd_count) +
                    jtext("data", hex_bytes(s.cmd_first, std::min<uint64_t>(s.cmd_count, 12))) +
                    jtext("fnv", fnv_text(s.cmd_fnv));
    if (s.cmd_partial_load) f += jwin("load_window", s.load_win);
    // Eight bytes are enough for the four coordinates. They are decoded from the command's own
    // bytes, with the same + 1 on the end values as in current_window().
    if (s.cmd_code == 0x90 && s.cmd_count >= 8) {
        const uint8_t *w = s.cmd_first;
        f += jwin("window", {(w[0] << 8) | w[1], ((w[2] << 8) | w[3]) + 1, (w[4] << 8) | w[5], ((w[6] << 8) | w[7]) + 1});
    }
    if (continued) f += jnum("start", s.cmd_t) + ",\"continued\":true";
    return f;
}

std::string command_line_text() {
    const State &s = *g;
    std::string t = "cmd 0x" + hex2(s.cmd_code) + " " + command_info(s.cmd_code).name;
    if (s.cmd_partial_load) t += " (window)";
    if (s.cmd_count == 0) return t;
    t += ", " + std::to_string(s.cmd_count) + (s.cmd_count == 1 ? " byte:" : " bytes:");
    const uint64_t shown_bytes = std::min<uint64_t>(s.cmd_count, 12);
    for (uint64_t i = 0; i < shown_bytes; i++) t += " " + hex2(s.cmd_first[i]);
    char b[96];
    if (s.cmd_count > 12) {
        std::snprintf(b, sizeof b, " ... fnv1a %08X", s.cmd_fnv);
        t += b;
    }
    if (s.cmd_code == 0x90 && s.cmd_count >= 8) {
        const uint8_t *w = s.cmd_first;
        std::snprintf(b, sizeof b, " = columns %d..%d, rows %d..%d", (w[0] << 8) | w[1],
                      ((w[2] << 8) | w[3]) + 1, (w[4] << 8) | w[5], ((w[6] << 8) | w[7]) + 1);
        t += b;
    }
    return t;
}

// Logs the command as far as it has been received, stamped with the arrival of its code. It runs
// whenever another line is due, so that a command stands before its effects. Data arriving later
// is reported as a continuation: a load logged at 100 bytes because the program slept, and ended
// at 48000, adds "47900 more data bytes, 48000 in all".
void flush_command_line() {
    State &s = *g;
    if (!s.cmd_active) return;
    if (!s.cmd_logged) {
        s.cmd_logged = true;
        s.cmd_logged_count = s.cmd_count;
        raw_log(s.cmd_t, command_line_text(), command_fields(false));
    } else if (s.cmd_count != s.cmd_logged_count) {
        char b[96];
        std::snprintf(b, sizeof b, "cmd 0x%02X continued: %llu more data bytes, %llu in all, fnv1a %08X",
                      s.cmd_code, static_cast<unsigned long long>(s.cmd_count - s.cmd_logged_count),
                      static_cast<unsigned long long>(s.cmd_count), s.cmd_fnv);
        s.cmd_logged_count = s.cmd_count;
        raw_log(s.now, b, command_fields(true));
    }
}

// sleep_ns() adds up consecutive sleeps, and they come out here as one line stamped with the start
// of the first. Three sleeps of 10 ms read "program sleeps 0.030 s (3 sleeps)".
[[gnu::noinline]] void flush_sleep_line() {
    State &s = *g;
    if (!s.sleep_pending) return;
    s.sleep_pending = false;
    std::string t = "program sleeps " + fmt_secs(s.sleep_total);
    if (s.sleep_calls > 1) t += " (" + std::to_string(s.sleep_calls) + " sleeps)";
    raw_log(s.sleep_t, t, jevent("sleep") + jnum("duration_ns", s.sleep_total) + jnum("calls", s.sleep_calls));
}

// Every line goes out after the lines of what came before it.
void log_at(uint64_t t, const std::string &text, const std::string &fields) {
    flush_command_line();
    flush_sleep_line();
    raw_log(t, text, fields);
}

void log_now(const std::string &text, const std::string &fields) { log_at(g->now, text, fields); }

[[gnu::noinline]] void diag(DiagKind kind, const std::string &text) {
    State &s = *g;
    const int k = static_cast<int>(kind);
    // Counted before any limit is looked at, so that the summary and the exit status take in the
    // diagnostics that are no longer kept or printed.
    s.diag_counts[k]++;
    const std::string line = std::string("DIAG ") + diag_name(kind) + ": " + text;
    if (s.diags.size() < kMaxDiagKept) s.diags.push_back({kind, s.now, line});
    log_now(line, jevent("diagnostic") + jtext("kind", diag_name(kind)) + jtext("text", text));
    // At verbosity 2 raw_log() has already printed this line on stderr, and at 0 nothing is to be
    // printed.
    if (s.cfg.verbose != 1) return;
    if (s.stderr_diags < s.cfg.limits.stderr_diagnostics) {
        s.stderr_diags++;
        std::fprintf(stderr, "epd-sim %s  %s\n", fmt_time(s.now).c_str(), line.c_str());
    } else if (s.stderr_diags_dropped++ == 0) {
        std::fprintf(stderr,
                     "epd-sim: cut: no more diagnostics here (limit %llu); protocol.log has them, the summary "
                     "counts them\n",
                     static_cast<unsigned long long>(s.cfg.limits.stderr_diagnostics));
    }
}

// ---- files ----

bool make_dirs(const std::string &path) {
    if (path.empty()) return false;
    std::string cur;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/tmp/out" makes "/tmp" and then
        // "/tmp/out". The last turn finds npos, takes the whole path and ends the loop.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty()) continue;
        if (mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    // mkdir() reports EEXIST for a plain file as well, so the path is checked to be a directory at
    // the end.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Pictures of an earlier run in the same folder would mix with this run's.
void remove_old_screens(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    // The names are gathered first and removed after closedir(), because what readdir() returns
    // for entries changed during the scan is not specified.
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        std::size_t i = 0;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') i++;
        // complete_busy() numbers its files with at least two digits, so "07-full.png" and
        // "100-fast.png" are removed while "7-full.png" is left alone.
        if (i < 2) continue;
        const std::string rest = n.substr(i);
        if (rest == "-full.png" || rest == "-fast.png" || rest == "-partial.png") doomed.push_back(n);
    }
    closedir(d);
    for (const std::string &n : doomed) std::remove((dir + "/" + n).c_str());
}

void flush_wire_file() {
    State &s = *g;
    if (s.wire_file.f && !s.wire_buf.empty()) put(s.wire_file, std::string(s.wire_buf.begin(), s.wire_buf.end()));
    s.wire_buf.clear();
}

// A byte taken, for wire.bin: (DC level, byte). Past the limit the file ends
// with a trailer that no pair can start with: 0xFF, then a line of text.
void wire_file_byte(uint8_t dc, uint8_t byte) {
    State &s = *g;
    OutFile &o = s.wire_file;
    // The limit counts bytes taken, and each of them puts two bytes into the buffer, so the buffer
    // is written out after 32768 of them.
    if (o.written < s.cfg.limits.wire_bytes) {
        s.wire_buf.push_back(dc);
        s.wire_buf.push_back(byte);
        o.written++;
        if (s.wire_buf.size() >= 65536) flush_wire_file();
        return;
    }
    if (!o.cut) {
        o.cut = true;
        // The buffered pairs go out first, or the trailer would land in front of them.
        flush_wire_file();
        put(o, "\xFFwire.bin cut: it holds the first " + std::to_string(s.cfg.limits.wire_bytes) +
                   " bytes taken; the later ones are not written\n");
        if (o.f) log_now("cut: wire.bin stops at its limit of " + std::to_string(s.cfg.limits.wire_bytes) + " bytes taken",
                         jevent("cut") + jtext("output", "wire.bin") + jnum("limit", s.cfg.limits.wire_bytes));
    }
    o.dropped++;
}

void flush_files() {
    State &s = *g;
    flush_wire_file();
    flush_file(s.wire_file);
    flush_file(s.events_file);
    flush_file(s.log_file);
}

void close_files() {
    State &s = *g;
    flush_files();
    for (OutFile *o : {&s.log_file, &s.events_file, &s.wire_file}) {
        if (o->f && std::fclose(o->f) != 0) {
            // fclose() gives up the stream even when it fails. The pointer is cleared before
            // file_error(), since output_error() would otherwise close the same stream a second
            // time.
            o->f = nullptr;
            file_error(*o, errno ? errno : EIO);
        }
        o->f = nullptr;
    }
}

void open_files() {
    State &s = *g;
    // With no folder set the file pointers stay null, and the run is kept in memory only.
    if (s.cfg.out_dir.empty()) return;
    if (!make_dirs(s.cfg.out_dir)) {
        output_error("the output folder " + s.cfg.out_dir, errno ? errno : ENOTDIR);
        return;
    }
    remove_old_screens(s.cfg.out_dir);
    for (OutFile *o : {&s.log_file, &s.events_file, &s.wire_file}) {
        o->f = std::fopen((s.cfg.out_dir + "/" + o->name).c_str(), "wb");
        if (!o->f) {
            file_error(*o, errno);
            return;
        }
    }
    // Goes through put_line() and not raw_log(), because it describes the stream itself: it has to
    // be the first line of events.jsonl and has no counterpart in protocol.log.
    put_line(s.events_file,
             "{\"t\":0," + jevent("run") + jnum("format", kEventFormat) + jnum("width", kWidth) +
                 jnum("height", kHeight) + jnum("busy_power_on_ns", kPowerOnNs) + jnum("busy_power_off_ns", kPowerOffNs) +
                 jnum("busy_full_ns", kFullRefreshNs) + jnum("busy_fast_ns", kFastRefreshNs) +
                 jnum("busy_partial_ns", kPartialRefreshNs) + "}",
             "");
}

// ---- the panel's picture ----

bool scan_normal() { return (g->reg00 & 0x04) != 0; }
bool one_is_white() { return (g->reg50[0] & 0x01) != 0; }

Window current_window() {
    const uint8_t *w = g->win;
    // The end bytes hold the value one below the last column (row).
    return {(w[0] << 8) | w[1], ((w[2] << 8) | w[3]) + 1, (w[4] << 8) | w[5], ((w[6] << 8) | w[7]) + 1};
}

bool window_inside(const Window &w) {
    return w.x0 <= w.x1 && w.y0 <= w.y1 && w.x1 < kWidth && w.y1 < kHeight;
}

// The eight pixels of a plane byte (most significant bit leftmost), 1 = ink,
// as they land in a row of the picture: normal scan left to right, reversed
// scan right to left.
struct ByteTable {
    uint8_t normal[256][8];
    uint8_t reversed[256][8];
    ByteTable() {
        for (int v = 0; v < 256; v++)
            for (int i = 0; i < 8; i++) {
                // For v = 0x80 the normal entry is a 1 followed by seven zeros, and the reversed
                // entry is seven zeros followed by a 1.
                normal[v][i] = static_cast<uint8_t>((v >> (7 - i)) & 1);
                reversed[v][i] = static_cast<uint8_t>((v >> i) & 1);
            }
    }
};
const ByteTable kByteTable;

// The picture the panel would show after a refresh starting now.
void compose_refresh(std::vector<uint8_t> &out) {
    State &s = *g;
    int x0 = 0, x1 = kWidth - 1, y0 = 0, y1 = kHeight - 1;
    if (s.partial) {
        // A partial refresh changes only the pixels of its window, so the rest is copied from what
        // the panel shows. A window wholly outside the panel ends up with x0 > x1 or y0 > y1 after
        // the clamping, and the loops below do nothing.
        out = s.shown;
        const Window w = current_window();
        x0 = std::max(w.x0, 0);
        x1 = std::min(w.x1, kWidth - 1);
        y0 = std::max(w.y0, 0);
        y1 = std::min(w.y1, kHeight - 1);
    }
    const bool normal = scan_normal();
    const uint8_t flip = one_is_white() ? 1 : 0;
    for (int y = y0; y <= y1; y++) {
        const uint8_t *row = &s.new_plane[static_cast<std::size_t>(y) * kRowBytes];
        uint8_t *dst = &out[static_cast<std::size_t>(y) * kWidth];
        int c = x0;
        if (!s.partial) {
            // Whole rows, eight pixels a byte: plane column c shows at c, or
            // at 799 - c when the scan is reversed.
            const uint8_t xor_byte = flip ? 0xFF : 0x00;
            for (; c + 7 <= x1; c += 8) {
                const uint8_t v = static_cast<uint8_t>(row[c >> 3] ^ xor_byte);
                if (normal) {
                    std::memcpy(dst + c, kByteTable.normal[v], 8);
                } else {
                    // The eight columns land mirrored. For c = 0 they fill 792..799, with plane
                    // column 7 at 792 and plane column 0 at 799.
                    std::memcpy(dst + kWidth - 8 - c, kByteTable.reversed[v], 8);
                }
            }
        }
        // A partial window may start or end inside a byte, so it is drawn pixel by pixel. For a
        // whole refresh c has already reached 800 here and the loop is skipped.
        for (; c <= x1; c++) {
            const uint8_t bit = (row[c >> 3] >> (7 - (c & 7))) & 1u;
            dst[normal ? c : kWidth - 1 - c] = bit ^ flip;
        }
    }
}

// ---- busy periods ----

const char *busy_name(BusyKind k) {
    switch (k) {
        case BusyKind::PowerOn: return "power on";
        case BusyKind::PowerOff: return "power off";
        case BusyKind::Refresh: return "refresh";
        default: return "none";
    }
}

// Ends the running busy period at the virtual time `at`: busy_until when it ran its course, the
// current time when something cuts it short. A refresh that is cut short still shows its picture
// and counts as a screen.
[[gnu::noinline]] void complete_busy(uint64_t at, const char *why) {
    State &s = *g;
    if (s.busy_kind == BusyKind::None) return;
    const BusyKind k = s.busy_kind;
    // Cleared before anything is logged. A failed write in log_at() ends the run, and finish_run()
    // would otherwise complete the same period again.
    s.busy_kind = BusyKind::None;
    s.last_busy_end = at;
    std::string what = std::string("busy end: ") + busy_name(k);
    if (k == BusyKind::Refresh) what += " " + s.refresh_kind;
    what += " after " + fmt_secs(at - s.busy_start);
    if (why) what += std::string(" (") + why + ")";
    std::string fb = jevent("busy end") + jtext("busy", busy_name(k));
    if (k == BusyKind::Refresh) fb += jtext("refresh", s.refresh_kind);
    fb += jnum("after_ns", at - s.busy_start);
    if (why) fb += jtext("why", why);
    log_at(at, what, fb);
    if (k != BusyKind::Refresh) return;

    s.shown.swap(s.pending_ink);
    s.screen_count++;
    Screen scr;
    scr.index = s.screen_count;
    scr.kind = s.refresh_kind;
    scr.t_ns = at;
    if (s.screens.size() < kMaxScreenInk) scr.ink = s.shown;
    const std::string text = "screen " + std::to_string(s.screen_count) + " " + s.refresh_kind;
    const std::string f = jevent("screen") + jnum("screen", static_cast<uint64_t>(s.screen_count)) +
                          jtext("refresh", s.refresh_kind) + jnum("start", s.refresh_start) + jwin("window", s.refresh_win);
    const bool files = kPng && s.cfg.write_png && !s.cfg.out_dir.empty() && !s.io_failed;
    if (files && s.screen_count <= s.cfg.limits.png_files) {
        char name[48];
        std::snprintf(name, sizeof name, "%02d-%s.png", s.screen_count, s.refresh_kind.c_str());
        const std::string path = s.cfg.out_dir + "/" + name;
        errno = 0;
        if (write_png(path, s.shown, kWidth, kHeight)) {
            scr.png_path = path;
            log_at(at, text + " written: " + path, f + jtext("file", name));
        } else {
            const int err = errno ? errno : EIO;
            log_at(at, text + ": cannot write " + path, f + jtext("error", std::strerror(err)));
            if (s.screens.size() < kMaxScreensKept) s.screens.push_back(std::move(scr));
            output_error(path, err);
            return;
        }
    } else {
        log_at(at, text, f);
        // With a limit of 2, screen 3 brings out the cut line and the later ones only raise the
        // count, which finish_run() reports.
        if (files && s.screens_unwritten++ == 0) {
            const std::string limit = std::to_string(s.cfg.limits.png_files);
            log_at(at, "cut: screens after the first " + limit + " are not written as PNG files",
                   jevent("cut") + jtext("output", "screens") + jnum("limit", static_cast<uint64_t>(s.cfg.limits.png_files)));
            if (s.cfg.verbose >= 1)
                std::fprintf(stderr, "epd-sim: cut: screens after the first %s are not written as PNG files\n",
                             limit.c_str());
        }
    }
    if (s.screens.size() < kMaxScreensKept) s.screens.push_back(std::move(scr));
}

// The clock moves in jumps, so a busy period may have ended well before the current time. It is
// closed with its own end time: one due at 150 ms and noticed at 200 ms is logged at 150 ms. Code
// that depends on BUSY, the picture or the screens runs this first.
inline void settle() {
    State &s = *g;
    if (s.busy_kind != BusyKind::None && s.now >= s.busy_until) complete_busy(s.busy_until, nullptr);
}

void start_busy(BusyKind k, uint64_t duration) {
    State &s = *g;
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "cut short");
    s.busy_kind = k;
    s.busy_start = s.now;
    // Held at UINT64_MAX, because a wrapped sum would lie in the past and end the period at once.
    s.busy_until = s.now > UINT64_MAX - duration ? UINT64_MAX : s.now + duration;
    std::string what = std::string("busy start: ") + busy_name(k);
    std::string f = jevent("busy start") + jtext("busy", busy_name(k));
    if (k == BusyKind::Refresh) {
        what += " " + s.refresh_kind;
        f += jtext("refresh", s.refresh_kind);
    }
    // log_now() first puts out the command that started the period, so the log reads command, then
    // busy start.
    log_now(what + ", " + fmt_secs(duration), f + jnum("duration_ns", duration));
}

// ---- commands ----

std::string refused_fields(const char *why, uint64_t n) { return jevent("refused") + jtext("while", why) + jnum("bytes", n); }

void log_orphans() {
    State &s = *g;
    // The first orphan byte had its own diagnostic in data_byte(), so a total says something new
    // only from two bytes on.
    if (s.orphan_bytes > 1)
        log_now(std::to_string(s.orphan_bytes) + " data bytes in all without a command",
                refused_fields("no command", s.orphan_bytes));
}

// Writes the totals of the refused bytes and starts counting afresh. Five bytes sent during a
// reset give one diagnostic, for the first, and then "5 bytes in all while RST low". Both edges of
// RST call this: the falling one closes an episode of bytes sent while asleep, the rising one an
// episode of bytes sent in reset.
void end_episodes() {
    State &s = *g;
    if (s.reset_bytes > 1)
        log_now(std::to_string(s.reset_bytes) + " bytes in all while RST low", refused_fields("reset", s.reset_bytes));
    if (s.asleep_bytes > 1)
        log_now(std::to_string(s.asleep_bytes) + " bytes in all while asleep", refused_fields("asleep", s.asleep_bytes));
    log_orphans();
    s.reset_bytes = s.asleep_bytes = s.orphan_bytes = 0;
}

// Ends the command being received and judges its data count.
void end_command() {
    State &s = *g;
    log_orphans();
    s.orphan_bytes = 0;
    if (!s.cmd_active) return;
    // The command's own line goes out before it is judged, so that a diagnostic about it follows
    // it in the log.
    flush_command_line();
    const CommandInfo info = command_info(s.cmd_code);
    const uint64_t n = s.cmd_count;
    char b[160];
    if (info.expected >= 0 && n != static_cast<uint64_t>(info.expected)) {
        std::snprintf(b, sizeof b, "cmd 0x%02X %s got %llu data bytes, wants %d", s.cmd_code, info.name,
                      static_cast<unsigned long long>(n), info.expected);
        diag(DiagKind::WrongDataCount, b);
    } else if (info.expected == kPolarity && n != 1 && n != 2) {
        std::snprintf(b, sizeof b, "cmd 0x50 %s got %llu data bytes, wants 2 (or 1)", info.name,
                      static_cast<unsigned long long>(n));
        diag(DiagKind::WrongDataCount, b);
    } else if (info.expected == kPlane) {
        if (s.cmd_partial_load) {
            // A window of columns 8..20 and rows 10..19 has 13 columns, so 2 bytes a row, and 10
            // rows: 20 bytes. An inverted window wants 0, because either load_row_bytes is 0 or
            // the row count is held at 0.
            const uint64_t want = static_cast<uint64_t>(s.load_row_bytes) *
                                  static_cast<uint64_t>(std::max(0, s.load_win.y1 - s.load_win.y0 + 1));
            if (n != want) {
                std::snprintf(b, sizeof b,
                              "cmd 0x13 partial load of %llu bytes, the window %d..%d x %d..%d takes %llu",
                              static_cast<unsigned long long>(n), s.load_win.x0, s.load_win.x1,
                              s.load_win.y0, s.load_win.y1, static_cast<unsigned long long>(want));
                diag(DiagKind::BadPlaneLoad, b);
            }
        } else if (n != static_cast<uint64_t>(kFrameBytes)) {
            std::snprintf(b, sizeof b, "cmd 0x%02X %s of %llu bytes, a frame is %d", s.cmd_code, info.name,
                          static_cast<unsigned long long>(n), kFrameBytes);
            diag(DiagKind::BadPlaneLoad, b);
        }
    }
    // With fewer than eight bytes the registers would mix new coordinates with old ones, so the
    // window is not judged. A window outside the panel is reported but stays in force; loads and
    // refreshes clip it.
    if (s.cmd_code == 0x90 && n >= 8) {
        const Window w = current_window();
        if (!window_inside(w)) {
            std::snprintf(b, sizeof b, "window columns %d..%d, rows %d..%d is not inside the panel", w.x0,
                          w.x1, w.y0, w.y1);
            diag(DiagKind::WindowOutside, b);
        }
    }
    // From here to the next command byte a data byte is an orphan. Clearing plane_sink sends it
    // through the slow path, where data_byte() reports it.
    s.cmd_active = false;
    s.cmd_rec = nullptr;
    s.plane_sink = nullptr;
}

[[gnu::noinline]] void refresh() {
    State &s = *g;
    // powered follows the command byte and not the end of its busy period. A refresh sent right
    // after 0x04 passes this test, and begin_command() has already reported it as a command while
    // busy.
    if (!s.powered) {
        diag(DiagKind::RefreshPowerOff, "refresh with the power off: nothing shown");
        return;
    }
    uint64_t duration = kFullRefreshNs;
    if (s.partial) {
        s.refresh_kind = "partial";
        duration = kPartialRefreshNs;
    } else if (s.regE0 == 0x02 && s.regE5 == 0x5A) {
        s.refresh_kind = "fast";
        duration = kFastRefreshNs;
    } else {
        s.refresh_kind = "full";
    }
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "cut short");
    s.refresh_start = s.now;
    s.refresh_win = {0, kWidth - 1, 0, kHeight - 1};
    if (s.partial) {
        const Window w = current_window();
        s.refresh_win = {std::max(w.x0, 0), std::min(w.x1, kWidth - 1), std::max(w.y0, 0), std::min(w.y1, kHeight - 1)};
    }
    compose_refresh(s.pending_ink);
    start_busy(BusyKind::Refresh, duration);
}

[[gnu::noinline]] void begin_command(uint8_t code) {
    State &s = *g;
    // The previous command is judged before its fields are overwritten below, and its diagnostics
    // come out ahead of those for the new command.
    end_command();
    const CommandInfo info = command_info(code);
    // The command is reported and still carried out; if it starts a busy period of its own, the
    // running one is cut short. spi_byte_slow() has settled the clock, so a period that is already
    // over does not count here.
    if (s.busy_kind != BusyKind::None) {
        char b[96];
        std::snprintf(b, sizeof b, "cmd 0x%02X %s while BUSY low (%s until %s)", code, info.name,
                      busy_name(s.busy_kind), fmt_time(s.busy_until).c_str());
        diag(DiagKind::CommandWhileBusy, b);
    }
    s.cmd_active = true;
    s.cmd_code = code;
    s.cmd_t = s.now;
    s.cmd_count = 0;
    s.cmd_fnv = kFnvBasis;
    s.cmd_logged = false;
    s.cmd_logged_count = 0;
    s.cmd_partial_load = false;
    s.cmd_rec = nullptr;
    s.rec_room = 0;
    // Whole-plane loads go straight into their picture memory.
    s.plane_sink = code == 0x10 ? s.old_plane.data() : code == 0x13 && !s.partial ? s.new_plane.data() : nullptr;
    // Past the limit a command still acts on the panel. Only its record is missing, and cmd_rec
    // stays null.
    if (s.commands.size() < kMaxCommandsKept) {
        if (s.commands.empty()) s.commands.reserve(1024);
        s.commands.push_back(Command{s.now, code, {}, 0, kFnvBasis});
        s.cmd_rec = &s.commands.back();
        s.rec_room = std::min(kMaxCommandData, kMaxStoredData - s.stored_data);
        // A plane's record takes a frame: one allocation, not a dozen.
        if (s.plane_sink || code == 0x13) s.cmd_rec->data.reserve(std::min<std::size_t>(s.rec_room, kFrameBytes));
    } else {
        s.commands_dropped++;
    }

    switch (code) {
        case 0x02:
            s.powered = false;
            start_busy(BusyKind::PowerOff, kPowerOffNs);
            break;
        case 0x04:
            s.powered = true;
            start_busy(BusyKind::PowerOn, kPowerOnNs);
            break;
        case 0x12: refresh(); break;
        case 0x91: s.partial = true; break;
        case 0x92: s.partial = false; break;
        case 0x13:
            if (s.partial) {
                s.cmd_partial_load = true;
                s.load_win = current_window();
                const int w = s.load_win.x1 - s.load_win.x0 + 1;
                // Rounded up to whole bytes. An inverted window gives 0, and partial_load_byte()
                // then drops the data.
                s.load_row_bytes = w > 0 ? (w + 7) / 8 : 0;
                s.load_row = s.load_col = 0;
            }
            break;
        default:
            if (info.expected == kUnknown) {
                char b[48];
                std::snprintf(b, sizeof b, "cmd 0x%02X", code);
                diag(DiagKind::UnknownCommand, b);
            }
            break;
    }
}

// One byte of a partial load: row by row through the window, bit by bit
// from x_start; padding bits past the window's last column are dropped.
void partial_load_byte(uint8_t b) {
    State &s = *g;
    const Window &w = s.load_win;
    // Bytes after the window's last row are dropped here, but data_byte() has counted them, so
    // end_command() sees the surplus.
    if (s.load_row_bytes == 0 || s.load_row > w.y1 - w.y0) return;
    const int y = w.y0 + s.load_row;
    // A window may reach past the panel. Pixels outside are not stored, but the position still
    // moves on as for the full window, so the data that follows lands where it belongs.
    if (y >= 0 && y < kHeight) {
        uint8_t *row = &s.new_plane[static_cast<std::size_t>(y) * kRowBytes];
        const int px0 = w.x0 + s.load_col * 8;
        for (int i = 0; i < 8; i++) {
            const int x = px0 + i;
            if (x > w.x1) break;
            if (x < 0 || x >= kWidth) continue;
            // A window need not start on a byte boundary. With x0 = 4 the first bit of the load
            // goes to column 4, which is mask 0x08 of row[0].
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
            if (b & (0x80u >> i)) {
                row[x >> 3] |= mask;
            } else {
                row[x >> 3] &= static_cast<uint8_t>(~mask);
            }
        }
    }
    if (++s.load_col == s.load_row_bytes) {
        s.load_col = 0;
        s.load_row++;
    }
}

void register_byte(uint64_t i, uint8_t b);

// Does the same bookkeeping as the fast path in spi_byte(): count, digest, first bytes and record.
// A change to one has to be made in the other, or the result would depend on which path a byte
// took.
void data_byte(uint8_t b) {
    State &s = *g;
    if (!s.cmd_active) {
        if (s.orphan_bytes++ == 0) diag(DiagKind::DataWithoutCommand, "data byte 0x" + hex2(b) + " before any command");
        return;
    }
    const uint64_t i = s.cmd_count++;
    s.cmd_fnv = (s.cmd_fnv ^ b) * kFnvPrime;
    if (i < 12) s.cmd_first[i] = b;
    if (s.cmd_rec) {
        s.cmd_rec->count = s.cmd_count;
        s.cmd_rec->fnv = s.cmd_fnv;
        if (s.rec_room) {
            s.rec_room--;
            s.cmd_rec->data.push_back(b);
            s.stored_data++;
        }
    }
    if (s.plane_sink) {
        // Bytes beyond a frame are not stored, which keeps the write inside the plane; the count
        // still grows, and end_command() reports the load.
        if (i < static_cast<uint64_t>(kFrameBytes)) s.plane_sink[i] = b;
        return;
    }
    register_byte(i, b);
}

// A data byte of any command but a whole-plane load.
void register_byte(uint64_t i, uint8_t b) {
    // Surplus bytes leave the registers as they are, and end_command() reports them. Listed
    // commands without a case here, such as 0x01 and 0x61, have their data counted and recorded
    // but no effect on the picture.
    State &s = *g;
    switch (s.cmd_code) {
        case 0x13:
            if (s.cmd_partial_load) partial_load_byte(b);
            break;
        case 0x00:
            if (i == 0) s.reg00 = b;
            break;
        case 0x50:
            if (i < 2) s.reg50[i] = b;
            break;
        case 0x90:
            if (i < 9) s.win[i] = b;
            break;
        case 0xE0:
            if (i == 0) s.regE0 = b;
            break;
        case 0xE5:
            if (i == 0) s.regE5 = b;
            break;
        case 0x07:
            if (i == 0) {
                if (b == 0xA5) {
                    flush_command_line();
                    // The command stays active while the controller sleeps. Later bytes are
                    // refused before they reach it, and the reset that wakes the controller judges
                    // its count.
                    s.asleep = true;
                    log_now("deep sleep", jevent("deep sleep"));
                } else {
                    diag(DiagKind::BadSleepCode, "deep sleep with check code 0x" + hex2(b) + ", not 0xA5: stays awake");
                }
            }
            break;
        default: break;
    }
}

// RST low: the controller's registers go back to their defaults and it
// stops whatever it was doing; the picture memories and the panel's
// picture stay.
void controller_reset() {
    State &s = *g;
    // Has to run before the registers are put back: judging an open 0x90 reads the window from
    // them. It also places the lines about the old command ahead of the reset's own line.
    end_command();
    end_episodes();
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "cut short by reset");
    s.asleep = false;
    s.powered = false;
    s.partial = false;
    s.reg00 = 0x1F;
    s.reg50[0] = 0x10;
    s.reg50[1] = 0x07;
    s.regE0 = 0x00;
    s.regE5 = 0x00;
    const uint8_t whole[9] = {0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01};
    std::memcpy(s.win, whole, sizeof whole);
}

void print_summary(const char *why) {
    State &s = *g;
    if (s.cfg.verbose < 1) return;
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    std::fprintf(stderr, "epd-sim: %s%s%d screen%s, %.3f s virtual, %llu diagnostic%s%s%s\n", why ? why : "",
                 why ? ": " : "", s.screen_count, s.screen_count == 1 ? "" : "s", static_cast<double>(s.now) / 1e9,
                 static_cast<unsigned long long>(total), total == 1 ? "" : "s",
                 s.cfg.out_dir.empty() || s.io_failed ? "" : ", output in ", s.io_failed ? "" : s.cfg.out_dir.c_str());
    for (int k = 0; k < kDiagKinds; k++) {
        if (s.diag_counts[k])
            std::fprintf(stderr, "epd-sim:   %-24s %llu\n", diag_name(static_cast<DiagKind>(k)),
                         static_cast<unsigned long long>(s.diag_counts[k]));
    }
}

// What the outputs left out, for the run's last line ("" when nothing).
std::string cut_text() {
    const State &s = *g;
    std::string t;
    auto add = [&t](uint64_t n, const std::string &what) {
        if (n) t += (t.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(s.log_file.dropped, "lines of protocol.log");
    add(s.events_file.dropped, "lines of events.jsonl");
    add(s.wire_file.dropped, "bytes taken not in wire.bin");
    add(s.screens_unwritten, "screens not written as PNG");
    add(s.stderr_diags_dropped, "diagnostics not printed on stderr");
    add(s.stderr_lines_dropped, "log lines not printed on stderr");
    return t;
}

// Brings the run to a close: a busy period that is over is settled, the open command judged,
// refused bytes and the waiting sleep reported, and a busy period still running cut short. All of
// this comes before the totals are taken, so that the last line includes it. The exit status is
// returned, and exiting is left to the caller.
int finish_run(const char *why) {
    State &s = *g;
    // From here on a write error only sets io_failed and does not end the process, since this may
    // already be running from output_error() or from the exit handler.
    s.finishing = true;
    settle();
    end_command();
    end_episodes();
    flush_sleep_line();
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "run ended");
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    const std::string cut = cut_text();
    std::string f = jevent("run end") + jnum("screens", static_cast<uint64_t>(s.screen_count)) +
                    jnum("diagnostics", total) + jnum("bytes", s.bytes_taken);
    if (why) f += jtext("why", why);
    f += ",\"cut\":{\"protocol.log\":" + std::to_string(s.log_file.dropped) +
         ",\"events.jsonl\":" + std::to_string(s.events_file.dropped) +
         ",\"wire.bin\":" + std::to_string(s.wire_file.dropped) + ",\"screens\":" + std::to_string(s.screens_unwritten) +
         ",\"stderr\":" + std::to_string(s.stderr_diags_dropped + s.stderr_lines_dropped) + "}";
    raw_log(s.now,
            "run ends" + std::string(why ? std::string(" (") + why + ")" : std::string()) + ": " +
                std::to_string(s.screen_count) + " screens, " + std::to_string(total) + " diagnostics" +
                (cut.empty() ? "" : "; cut: " + cut),
            f, true);
    // Flushed before the status is worked out, so that a write error which shows only now still
    // makes it 1.
    flush_files();
    print_summary(why);
    if (!cut.empty() && s.cfg.verbose >= 1) std::fprintf(stderr, "epd-sim: cut: %s\n", cut.c_str());
    std::fflush(stderr);
    s.finished = true;
    s.finishing = false;
    return total == 0 && !s.io_failed ? 0 : 1;
}

void finish_after_write_error() {
    finish_run("write error");
    std::fflush(nullptr);
    // std::exit() runs at_exit_handler(), which returns at once because finish_run() has set
    // finished.
    std::exit(1);
}

void at_exit_handler() {
    if (!g || g->finished || !g->cfg.summary_at_exit) return;
    const int status = finish_run(nullptr);
    if (status != 0) {
        std::fflush(nullptr);
        // std::exit() must not be called again while exit handlers run, so _exit() sets the
        // status. It does not flush the C streams, hence the fflush() before it. With status 0 the
        // handler just returns and the program's own exit status stands.
        _exit(1);
    }
}

void init_with(const Config &c) {
    if (!g) {
        g = new State();
    } else {
        // State holds plain FILE pointers that no destructor closes, so the files are flushed and
        // closed before the object is overwritten.
        close_files();
        *g = State();
    }
    // The settings go in first, because open_files() takes the folder and the limits from g.
    g->cfg = c;
    open_files();
    if (!g_atexit_registered) {
        g_atexit_registered = true;
        std::atexit(at_exit_handler);
    }
}

// The first call of a process reads the settings; kept out of line so that
// the calls on every byte and every BUSY read stay small.
[[gnu::noinline, gnu::cold]] void first_use() { init_with(config_from_env()); }

inline void ensure() {
    if (__builtin_expect(g == nullptr, 0)) first_use();
}

// The host did something other than sleep: the idle count starts again, and the sleeps merged so
// far come out as one line.
void activity() {
    State &s = *g;
    s.last_activity = s.now;
    if (s.sleep_pending) flush_sleep_line();
}

}  // namespace

const char *diag_name(DiagKind kind) {
    switch (kind) {
        case DiagKind::BytesInReset: return "bytes in reset";
        case DiagKind::BytesAsleep: return "bytes asleep";
        case DiagKind::CommandWhileBusy: return "command while busy";
        case DiagKind::WrongDataCount: return "wrong data count";
        case DiagKind::RefreshPowerOff: return "refresh with power off";
        case DiagKind::BadPlaneLoad: return "bad plane load";
        case DiagKind::WindowOutside: return "window outside";
        case DiagKind::UnknownCommand: return "unknown command";
        case DiagKind::DataWithoutCommand: return "data without command";
        case DiagKind::BadSleepCode: return "bad sleep code";
    }
    return "?";
}

Config in_process_config(const std::string &out_dir) {
    Config c;
    c.out_dir = out_dir;
    c.verbose = 0;
    // 0 turns the idle end off, so that sleep_ns() does not exit the process that uses the
    // emulator.
    c.idle_end_s = 0;
    c.write_png = !out_dir.empty();
    c.summary_at_exit = false;
    return c;
}

Config config_from_env() {
    Config c;
    if (const char *v = std::getenv("EPD_SIM_OUT")) c.out_dir = v;
    if (const char *v = std::getenv("EPD_SIM_VERBOSE")) {
        // Only these exact texts are accepted; "01" is refused. A bad setting ends the process
        // with status 2, which keeps it apart from the 1 of a run with diagnostics.
        if (std::strcmp(v, "0") == 0 || std::strcmp(v, "1") == 0 || std::strcmp(v, "2") == 0) {
            c.verbose = v[0] - '0';
        } else {
            std::fprintf(stderr, "epd-sim: EPD_SIM_VERBOSE=%s is not 0, 1 or 2\n", v);
            std::exit(2);
        }
    }
    if (const char *v = std::getenv("EPD_SIM_IDLE_END_S")) {
        char *end = nullptr;
        errno = 0;
        const double d = std::strtod(v, &end);
        // The test !(d >= 0.0) refuses NaN as well as negative numbers, and *end catches trailing
        // text as in "30s". The upper bound keeps idle_end_s * 1e9 at 10^18 or less, which fits in
        // uint64_t.
        if (end == v || *end != '\0' || errno != 0 || !(d >= 0.0) || d > 1e9) {
            std::fprintf(stderr, "epd-sim: EPD_SIM_IDLE_END_S=%s is not a number of seconds >= 0\n", v);
            std::exit(2);
        }
        c.idle_end_s = d;
    }
    return c;
}

void configure(const Config &c) { init_with(c); }

const Config &config() {
    ensure();
    return g->cfg;
}

uint64_t now_ns() {
    ensure();
    return g->now;
}

static uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void advance_ns(uint64_t ns) {
    ensure();
    g->now = sat_add(g->now, ns);
    settle();
}

void sleep_ns(uint64_t ns) {
    ensure();
    State &s = *g;
    // The command was received before this sleep, so its line goes out first. Data that arrives
    // after the sleep then shows as a continuation.
    flush_command_line();
    if (!s.sleep_pending) {
        s.sleep_pending = true;
        s.sleep_t = s.now;
        s.sleep_total = 0;
        s.sleep_calls = 0;
    }
    s.sleep_total = sat_add(s.sleep_total, ns);
    s.sleep_calls++;
    const uint64_t before = s.now;
    s.now = sat_add(s.now, ns);
    settle();
    // A busy panel is not idle, however long the program sleeps. Once the run is finished, further
    // sleeps only move the clock and do not end the process.
    if (s.cfg.idle_end_s <= 0.0 || s.busy_kind != BusyKind::None || s.finished) return;
    const uint64_t idle_ns = static_cast<uint64_t>(s.cfg.idle_end_s * 1e9);
    const uint64_t rest_from = std::max(s.last_activity, s.last_busy_end);
    if (s.now - rest_from < idle_ns) return;
    // The run ends when the rest reached idle_ns, not at the end of this sleep.
    const uint64_t reached = s.now;
    // With a limit of 30 s, the last activity at 10 s and a sleep of 60 s begun at 12 s, the clock
    // has gone to 72 s and is set back to 40 s; the logged sleep shrinks by 32 s to 28 s. Taking
    // the later of the two values keeps the clock from going back to before this sleep began.
    s.now = std::max(before, sat_add(rest_from, idle_ns));
    s.sleep_total -= reached - s.now;
    const int status = finish_run("idle end");
    std::fflush(nullptr);
    std::exit(status);
}

void set_rst(int level) {
    ensure();
    State &s = *g;
    // Closes a busy period that ended before this edge with its own end time; otherwise the reset
    // would log it as cut short.
    settle();
    const int l = level ? 1 : 0;
    // Only a change of level counts, so driving RST low twice resets the controller once.
    if (l == s.rst) return;
    activity();
    s.rst = l;
    if (l == 0) {
        controller_reset();
        log_now("RST low: controller reset", jevent("rst") + jnum("level", 0));
    } else {
        end_episodes();
        log_now("RST high", jevent("rst") + jnum("level", 1));
    }
}

void set_dc(int level) {
    ensure();
    const int l = level ? 1 : 0;
    if (l == g->dc) return;
    g->dc = l;
    activity();
}

// Like set_dc(), this leaves no line of its own in the log, since the level matters only when a
// byte arrives. The change still counts as activity and puts off the idle end.
void set_cs(int level) {
    ensure();
    const int l = level ? 1 : 0;
    if (l == g->cs) return;
    g->cs = l;
    activity();
}

int busy() {
    ensure();
    settle();
    return g->busy_kind == BusyKind::None ? 1 : 0;
}

namespace {

// Any byte but the common one below: it may need a log line, a diagnostic or
// a busy period settled first.
[[gnu::noinline]] void spi_byte_slow(uint8_t byte) {
    State &s = *g;
    s.last_activity = s.now;
    if (s.sleep_pending) flush_sleep_line();
    // Settled before the byte is looked at, so that a command arriving after the end of a busy
    // period is not reported as sent while busy.
    settle();
    if (s.rst == 0) {
        if (s.reset_bytes++ == 0)
            diag(DiagKind::BytesInReset, std::string(s.dc ? "data" : "command") + " byte 0x" + hex2(byte) +
                                             " while RST low");
        return;
    }
    if (s.asleep) {
        if (s.asleep_bytes++ == 0)
            diag(DiagKind::BytesAsleep, std::string(s.dc ? "data" : "command") + " byte 0x" + hex2(byte) +
                                            " while asleep (only a reset pulse wakes the controller)");
        return;
    }
    // Bytes refused above do not get this far, so bytes_taken, wire and wire.bin hold only what
    // the controller took.
    s.bytes_taken++;
    if (s.wire.size() < kMaxWireKept) s.wire.push_back(static_cast<uint16_t>((s.dc << 8) | byte));
    if (s.wire_file.f) wire_file_byte(static_cast<uint8_t>(s.dc), byte);
    if (s.dc) {
        data_byte(byte);
    } else {
        begin_command(byte);
    }
}

}  // namespace

void spi_byte(uint8_t byte) {
    ensure();
    State &s = *g;
    if (s.cs) return;  // not selected: the byte is for nobody here
    // The test rules out what the slow path is for: refused bytes, a waiting sleep line and a busy
    // period to settle. cmd_active needs no test, since plane_sink is set only while a whole-plane
    // load is active.
    if (!(s.dc && s.plane_sink && s.rst && !s.asleep && !s.sleep_pending && s.busy_kind == BusyKind::None)) {
        spi_byte_slow(byte);
        return;
    }
    // A data byte of a whole-plane load on an idle, awake panel: the bulk of
    // every run, kept to the bookkeeping that every byte needs.
    s.last_activity = s.now;
    s.bytes_taken++;
    // 0x100 is DC at 1 in the wire format, the same entry that the slow path builds from s.dc.
    if (s.wire.size() < kMaxWireKept) s.wire.push_back(static_cast<uint16_t>(0x100 | byte));
    if (s.wire_file.f) wire_file_byte(1, byte);
    const uint64_t i = s.cmd_count++;
    s.cmd_fnv = (s.cmd_fnv ^ byte) * kFnvPrime;
    if (i < 12) s.cmd_first[i] = byte;
    if (Command *rec = s.cmd_rec) {
        rec->count = s.cmd_count;
        rec->fnv = s.cmd_fnv;
        if (s.rec_room) {
            s.rec_room--;
            rec->data.push_back(byte);
            s.stored_data++;
        }
    }
    if (i < static_cast<uint64_t>(kFrameBytes)) s.plane_sink[i] = byte;
}

const std::vector<Command> &commands() {
    // The last record may belong to a command still being received, in which case its count,
    // digest and data go on growing.
    ensure();
    return g->commands;
}

const std::vector<Screen> &screens() {
    ensure();
    settle();
    return g->screens;
}

const std::vector<Diagnostic> &diagnostics() {
    ensure();
    return g->diags;
}

std::size_t diagnostic_count(DiagKind kind) {
    ensure();
    const int k = static_cast<int>(kind);
    // Takes the full totals, so the result can exceed the number of entries in diagnostics(). A
    // value outside the enumeration gives 0.
    return k >= 0 && k < kDiagKinds ? static_cast<std::size_t>(g->diag_counts[k]) : 0;
}

const std::vector<std::string> &log_lines() {
    ensure();
    return g->log;
}

const std::vector<uint16_t> &wire() {
    ensure();
    return g->wire;
}

const std::vector<uint8_t> &shown() {
    ensure();
    settle();
    return g->shown;
}

PanelState panel_state() {
    ensure();
    settle();
    const State &s = *g;
    const Window w = current_window();
    // The values stand in the declared order of PanelState's fields. The first five are all bool,
    // so two of them swapped would still compile.
    return {s.rst == 0, s.asleep, s.powered, s.partial, s.busy_kind != BusyKind::None, s.reg00, s.reg50[0],
            s.regE0, s.regE5, w.x0, w.x1, w.y0, w.y1, s.bytes_taken, s.commands_dropped};
}

void note(const std::string &text) {
    ensure();
    // The log line carries the prefix "note: ", while the event holds the bare text.
    log_now("note: " + text, jevent("note") + jtext("text", text));
}

int finish() {
    ensure();
    // Does not exit. It marks the run as finished, so that the exit handler prints no second
    // summary and sleep_ns() no longer ends the process.
    return finish_run(nullptr);
}

bool output_failed() {
    ensure();
    return g->io_failed;
}

}  // namespace epdsim
