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
constexpr uint64_t kPowerOnNs = 150 * kMs;
constexpr uint64_t kPowerOffNs = 40 * kMs;
constexpr uint64_t kFullRefreshNs = 3500 * kMs;
constexpr uint64_t kFastRefreshNs = 1500 * kMs;
constexpr uint64_t kPartialRefreshNs = 600 * kMs;

// ---- limits on what is kept in memory ----
constexpr std::size_t kMaxCommandData = 64 * 1024;         // data bytes kept per command
constexpr std::size_t kMaxCommandsKept = 200000;           // commands kept
constexpr std::size_t kMaxStoredData = 64u * 1024 * 1024;  // data bytes kept over all commands
constexpr std::size_t kMaxWireKept = 16u * 1024 * 1024;    // wire entries kept in memory
constexpr std::size_t kMaxLogKept = 200000;                // log lines kept in memory
constexpr uint64_t kMaxLogFileLines = 2000000;             // lines written to protocol.log
constexpr std::size_t kMaxDiagKept = 10000;                // diagnostics kept
constexpr std::size_t kMaxScreensKept = 10000;             // screen records kept
constexpr std::size_t kMaxScreenInk = 100;                 // screens whose pixels are kept
#if EPDSIM_NO_PNG
constexpr int kMaxPngFiles = 0;  // built without libpng: screens stay in memory
#else
constexpr int kMaxPngFiles = 9999;
#endif

constexpr int kRowBytes = kWidth / 8;
constexpr int kPixels = kWidth * kHeight;
constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// Expected data counts: >= 0 exact, kPlane a picture load, kPolarity one or
// two bytes, kUnknown a command the controller does not know.
constexpr int kUnknown = -1;
constexpr int kPlane = -2;
constexpr int kPolarity = -3;

struct CommandInfo {
    int expected;
    const char *name;
};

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

enum class BusyKind { None, PowerOn, PowerOff, Refresh };

struct Window {
    int x0, x1, y0, y1;  // first and last column and row, inclusive
};

struct State {
    Config cfg;
    bool finished = false;
    FILE *log_file = nullptr;
    FILE *wire_file = nullptr;
    uint64_t log_file_lines = 0;
    std::vector<uint8_t> wire_buf;  // pending bytes for wire.bin

    uint64_t now = 0;
    uint64_t last_activity = 0;  // last byte taken or line change
    uint64_t last_busy_end = 0;

    int rst = 1, dc = 0, cs = 1;

    // controller
    bool asleep = false;
    bool powered = false;
    bool partial = false;
    uint8_t reg00 = 0x1F;
    uint8_t reg50[2] = {0x10, 0x07};
    uint8_t regE0 = 0x00;
    uint8_t regE5 = 0x00;
    uint8_t win[9] = {0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01};
    std::vector<uint8_t> old_plane = std::vector<uint8_t>(kFrameBytes, 0x00);
    std::vector<uint8_t> new_plane = std::vector<uint8_t>(kFrameBytes, 0x00);

    // the command being received
    bool cmd_active = false;
    uint8_t cmd_code = 0;
    uint64_t cmd_t = 0;
    uint64_t cmd_count = 0;
    uint32_t cmd_fnv = kFnvBasis;
    uint8_t cmd_first[12] = {};
    bool cmd_logged = false;        // its log line is out
    uint64_t cmd_logged_count = 0;  // data count in that line
    Command *cmd_rec = nullptr;     // its record in commands, if kept
    bool cmd_partial_load = false;  // 0x13 in partial mode
    Window load_win{};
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

State *g = nullptr;  // never freed: the atexit handler and late callers may still need it
bool g_atexit_registered = false;

void ensure();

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

// ---- log ----

void raw_log(uint64_t t, const std::string &text) {
    State &s = *g;
    std::string line = fmt_time(t) + "  " + text;
    if (s.log.size() < kMaxLogKept) {
        s.log.push_back(line);
    } else {
        s.log_dropped++;
    }
    if (s.log_file) {
        if (s.log_file_lines < kMaxLogFileLines) {
            std::fputs(line.c_str(), s.log_file);
            std::fputc('\n', s.log_file);
        } else if (s.log_file_lines == kMaxLogFileLines) {
            std::fputs("(log file full: further lines are not written)\n", s.log_file);
        }
        s.log_file_lines++;
    }
    if (s.cfg.verbose >= 2) std::fprintf(stderr, "epd-sim %s\n", line.c_str());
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

void flush_command_line() {
    State &s = *g;
    if (!s.cmd_active) return;
    if (!s.cmd_logged) {
        s.cmd_logged = true;
        s.cmd_logged_count = s.cmd_count;
        raw_log(s.cmd_t, command_line_text());
    } else if (s.cmd_count != s.cmd_logged_count) {
        char b[96];
        std::snprintf(b, sizeof b, "cmd 0x%02X continued: %llu more data bytes, %llu in all, fnv1a %08X",
                      s.cmd_code, static_cast<unsigned long long>(s.cmd_count - s.cmd_logged_count),
                      static_cast<unsigned long long>(s.cmd_count), s.cmd_fnv);
        s.cmd_logged_count = s.cmd_count;
        raw_log(s.now, b);
    }
}

[[gnu::noinline]] void flush_sleep_line() {
    State &s = *g;
    if (!s.sleep_pending) return;
    s.sleep_pending = false;
    std::string t = "program sleeps " + fmt_secs(s.sleep_total);
    if (s.sleep_calls > 1) t += " (" + std::to_string(s.sleep_calls) + " sleeps)";
    raw_log(s.sleep_t, t);
}

// Every line goes out after the lines of what came before it.
void log_at(uint64_t t, const std::string &text) {
    flush_command_line();
    flush_sleep_line();
    raw_log(t, text);
}

void log_now(const std::string &text) { log_at(g->now, text); }

[[gnu::noinline]] void diag(DiagKind kind, const std::string &text) {
    State &s = *g;
    const int k = static_cast<int>(kind);
    s.diag_counts[k]++;
    const std::string line = std::string("DIAG ") + diag_name(kind) + ": " + text;
    if (s.diags.size() < kMaxDiagKept) s.diags.push_back({kind, s.now, line});
    log_now(line);
    if (s.cfg.verbose == 1) std::fprintf(stderr, "epd-sim %s  %s\n", fmt_time(s.now).c_str(), line.c_str());
}

// ---- files ----

bool make_dirs(const std::string &path) {
    if (path.empty()) return false;
    std::string cur;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty()) continue;
        if (mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Pictures of an earlier run in the same folder would mix with this run's.
void remove_old_screens(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        std::size_t i = 0;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') i++;
        if (i < 2) continue;
        const std::string rest = n.substr(i);
        if (rest == "-full.png" || rest == "-fast.png" || rest == "-partial.png") doomed.push_back(n);
    }
    closedir(d);
    for (const std::string &n : doomed) std::remove((dir + "/" + n).c_str());
}

void flush_wire_file() {
    State &s = *g;
    if (s.wire_file && !s.wire_buf.empty()) std::fwrite(s.wire_buf.data(), 1, s.wire_buf.size(), s.wire_file);
    s.wire_buf.clear();
}

void flush_files() {
    State &s = *g;
    flush_wire_file();
    if (s.wire_file) std::fflush(s.wire_file);
    if (s.log_file) std::fflush(s.log_file);
}

void close_files() {
    State &s = *g;
    flush_files();
    if (s.log_file) std::fclose(s.log_file);
    if (s.wire_file) std::fclose(s.wire_file);
    s.log_file = nullptr;
    s.wire_file = nullptr;
}

void open_files() {
    State &s = *g;
    if (s.cfg.out_dir.empty()) return;
    if (!make_dirs(s.cfg.out_dir)) {
        if (s.cfg.verbose >= 1)
            std::fprintf(stderr, "epd-sim: cannot create output folder %s: %s; writing no files\n",
                         s.cfg.out_dir.c_str(), std::strerror(errno));
        s.cfg.out_dir.clear();
        return;
    }
    remove_old_screens(s.cfg.out_dir);
    s.log_file = std::fopen((s.cfg.out_dir + "/protocol.log").c_str(), "w");
    s.wire_file = std::fopen((s.cfg.out_dir + "/wire.bin").c_str(), "wb");
    if ((!s.log_file || !s.wire_file) && s.cfg.verbose >= 1)
        std::fprintf(stderr, "epd-sim: cannot write the logs in %s: %s\n", s.cfg.out_dir.c_str(),
                     std::strerror(errno));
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

// The picture the panel would show after a refresh starting now.
void compose_refresh(std::vector<uint8_t> &out) {
    State &s = *g;
    int x0 = 0, x1 = kWidth - 1, y0 = 0, y1 = kHeight - 1;
    if (s.partial) {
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
        if (normal && !s.partial) {
            // Whole rows, eight pixels a byte.
            for (; c + 7 <= x1; c += 8) {
                const uint8_t v = row[c >> 3];
                for (int i = 0; i < 8; i++) dst[c + i] = static_cast<uint8_t>(((v >> (7 - i)) & 1u) ^ flip);
            }
        }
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

[[gnu::noinline]] void complete_busy(uint64_t at, const char *why) {
    State &s = *g;
    if (s.busy_kind == BusyKind::None) return;
    const BusyKind k = s.busy_kind;
    s.busy_kind = BusyKind::None;
    s.last_busy_end = at;
    std::string what = std::string("busy end: ") + busy_name(k);
    if (k == BusyKind::Refresh) what += " " + s.refresh_kind;
    what += " after " + fmt_secs(at - s.busy_start);
    if (why) what += std::string(" (") + why + ")";
    log_at(at, what);
    if (k != BusyKind::Refresh) return;

    s.shown.swap(s.pending_ink);
    s.screen_count++;
    Screen scr;
    scr.index = s.screen_count;
    scr.kind = s.refresh_kind;
    scr.t_ns = at;
    if (s.screens.size() < kMaxScreenInk) scr.ink = s.shown;
    if (s.cfg.write_png && !s.cfg.out_dir.empty() && s.screen_count <= kMaxPngFiles) {
        char name[48];
        std::snprintf(name, sizeof name, "%02d-%s.png", s.screen_count, s.refresh_kind.c_str());
        const std::string path = s.cfg.out_dir + "/" + name;
        if (write_png(path, s.shown, kWidth, kHeight)) {
            scr.png_path = path;
            log_at(at, "screen " + std::to_string(s.screen_count) + " " + s.refresh_kind + " written: " + path);
        } else {
            log_at(at, "screen " + std::to_string(s.screen_count) + " " + s.refresh_kind +
                           ": cannot write " + path);
            if (s.cfg.verbose >= 1) std::fprintf(stderr, "epd-sim: cannot write %s\n", path.c_str());
        }
    } else {
        log_at(at, "screen " + std::to_string(s.screen_count) + " " + s.refresh_kind);
    }
    if (s.screens.size() < kMaxScreensKept) s.screens.push_back(std::move(scr));
}

inline void settle() {
    State &s = *g;
    if (s.busy_kind != BusyKind::None && s.now >= s.busy_until) complete_busy(s.busy_until, nullptr);
}

void start_busy(BusyKind k, uint64_t duration) {
    State &s = *g;
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "cut short");
    s.busy_kind = k;
    s.busy_start = s.now;
    s.busy_until = s.now + duration;
    std::string what = std::string("busy start: ") + busy_name(k);
    if (k == BusyKind::Refresh) what += " " + s.refresh_kind;
    log_now(what + ", " + fmt_secs(duration));
}

// ---- commands ----

void end_episodes() {
    State &s = *g;
    if (s.reset_bytes > 1) log_now(std::to_string(s.reset_bytes) + " bytes in all while RST low");
    if (s.asleep_bytes > 1) log_now(std::to_string(s.asleep_bytes) + " bytes in all while asleep");
    if (s.orphan_bytes > 1) log_now(std::to_string(s.orphan_bytes) + " data bytes in all without a command");
    s.reset_bytes = s.asleep_bytes = s.orphan_bytes = 0;
}

// Ends the command being received and judges its data count.
void end_command() {
    State &s = *g;
    if (s.orphan_bytes > 1) log_now(std::to_string(s.orphan_bytes) + " data bytes in all without a command");
    s.orphan_bytes = 0;
    if (!s.cmd_active) return;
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
    if (s.cmd_code == 0x90 && n >= 8) {
        const Window w = current_window();
        if (!window_inside(w)) {
            std::snprintf(b, sizeof b, "window columns %d..%d, rows %d..%d is not inside the panel", w.x0,
                          w.x1, w.y0, w.y1);
            diag(DiagKind::WindowOutside, b);
        }
    }
    s.cmd_active = false;
    s.cmd_rec = nullptr;
}

[[gnu::noinline]] void refresh() {
    State &s = *g;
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
    compose_refresh(s.pending_ink);
    start_busy(BusyKind::Refresh, duration);
}

[[gnu::noinline]] void begin_command(uint8_t code) {
    State &s = *g;
    end_command();
    const CommandInfo info = command_info(code);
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
    if (s.commands.size() < kMaxCommandsKept) {
        s.commands.push_back(Command{s.now, code, {}, 0, kFnvBasis});
        s.cmd_rec = &s.commands.back();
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
    if (s.load_row_bytes == 0 || s.load_row > w.y1 - w.y0) return;
    const int y = w.y0 + s.load_row;
    if (y >= 0 && y < kHeight) {
        uint8_t *row = &s.new_plane[static_cast<std::size_t>(y) * kRowBytes];
        const int px0 = w.x0 + s.load_col * 8;
        for (int i = 0; i < 8; i++) {
            const int x = px0 + i;
            if (x > w.x1) break;
            if (x < 0 || x >= kWidth) continue;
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
        if (i < kMaxCommandData && s.stored_data < kMaxStoredData) {
            s.cmd_rec->data.push_back(b);
            s.stored_data++;
        }
    }
    switch (s.cmd_code) {
        case 0x13:
            if (s.cmd_partial_load) {
                partial_load_byte(b);
            } else if (i < static_cast<uint64_t>(kFrameBytes)) {
                s.new_plane[i] = b;
            }
            break;
        case 0x10:
            if (i < static_cast<uint64_t>(kFrameBytes)) s.old_plane[i] = b;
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
                    s.asleep = true;
                    log_now("deep sleep");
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
                 s.cfg.out_dir.empty() ? "" : ", output in ", s.cfg.out_dir.c_str());
    for (int k = 0; k < kDiagKinds; k++) {
        if (s.diag_counts[k])
            std::fprintf(stderr, "epd-sim:   %-24s %llu\n", diag_name(static_cast<DiagKind>(k)),
                         static_cast<unsigned long long>(s.diag_counts[k]));
    }
}

int finish_run(const char *why) {
    State &s = *g;
    settle();
    end_command();
    end_episodes();
    flush_sleep_line();
    if (s.busy_kind != BusyKind::None) complete_busy(s.now, "run ended");
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    raw_log(s.now, "run ends" + std::string(why ? std::string(" (") + why + ")" : std::string()) + ": " +
                       std::to_string(s.screen_count) + " screens, " + std::to_string(total) + " diagnostics");
    flush_files();
    print_summary(why);
    std::fflush(stderr);
    s.finished = true;
    return total == 0 ? 0 : 1;
}

void at_exit_handler() {
    if (!g || g->finished || !g->cfg.summary_at_exit) return;
    const int status = finish_run(nullptr);
    if (status != 0) {
        std::fflush(nullptr);
        _exit(1);
    }
}

void init_with(const Config &c) {
    if (!g) {
        g = new State();
    } else {
        close_files();
        *g = State();
    }
    g->cfg = c;
    open_files();
    if (!g_atexit_registered) {
        g_atexit_registered = true;
        std::atexit(at_exit_handler);
    }
}

inline void ensure() {
    if (!g) init_with(config_from_env());
}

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
    c.idle_end_s = 0;
    c.write_png = !out_dir.empty();
    c.summary_at_exit = false;
    return c;
}

Config config_from_env() {
    Config c;
    if (const char *v = std::getenv("EPD_SIM_OUT")) c.out_dir = v;
    if (const char *v = std::getenv("EPD_SIM_VERBOSE")) {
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

void advance_ns(uint64_t ns) {
    ensure();
    g->now += ns;
    settle();
}

void sleep_ns(uint64_t ns) {
    ensure();
    State &s = *g;
    flush_command_line();
    if (!s.sleep_pending) {
        s.sleep_pending = true;
        s.sleep_t = s.now;
        s.sleep_total = 0;
        s.sleep_calls = 0;
    }
    s.sleep_total += ns;
    s.sleep_calls++;
    const uint64_t before = s.now;
    s.now += ns;
    settle();
    if (s.cfg.idle_end_s <= 0.0 || s.busy_kind != BusyKind::None || s.finished) return;
    const uint64_t idle_ns = static_cast<uint64_t>(s.cfg.idle_end_s * 1e9);
    const uint64_t rest_from = std::max(s.last_activity, s.last_busy_end);
    if (s.now - rest_from < idle_ns) return;
    s.now = std::max(before, rest_from + idle_ns);
    s.sleep_total -= (before + ns) - s.now;
    const int status = finish_run("idle end");
    std::fflush(nullptr);
    std::exit(status);
}

void set_rst(int level) {
    ensure();
    State &s = *g;
    settle();
    const int l = level ? 1 : 0;
    if (l == s.rst) return;
    activity();
    s.rst = l;
    if (l == 0) {
        controller_reset();
        log_now("RST low: controller reset");
    } else {
        end_episodes();
        log_now("RST high");
    }
}

void set_dc(int level) {
    ensure();
    const int l = level ? 1 : 0;
    if (l == g->dc) return;
    g->dc = l;
    activity();
}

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

void spi_byte(uint8_t byte) {
    ensure();
    State &s = *g;
    if (s.cs) return;  // not selected: the byte is for nobody here
    s.last_activity = s.now;
    if (s.sleep_pending) flush_sleep_line();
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
    s.bytes_taken++;
    if (s.wire.size() < kMaxWireKept) s.wire.push_back(static_cast<uint16_t>((s.dc << 8) | byte));
    if (s.wire_file) {
        s.wire_buf.push_back(static_cast<uint8_t>(s.dc));
        s.wire_buf.push_back(byte);
        if (s.wire_buf.size() >= 65536) flush_wire_file();
    }
    if (s.dc) {
        data_byte(byte);
    } else {
        begin_command(byte);
    }
}

const std::vector<Command> &commands() {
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
    return {s.rst == 0, s.asleep, s.powered, s.partial, s.busy_kind != BusyKind::None, s.reg00, s.reg50[0],
            s.regE0, s.regE5, w.x0, w.x1, w.y0, w.y1, s.bytes_taken, s.commands_dropped};
}

void note(const std::string &text) {
    ensure();
    log_now("note: " + text);
}

int finish() {
    ensure();
    return finish_run(nullptr);
}

}  // namespace epdsim
