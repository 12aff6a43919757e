// The panel emulator core: the controller behind the wire as a state machine
// on a virtual clock.
//
// Bytes arrive through spi_byte() (or a run of them through spi_bytes()).
// The controller takes a byte only while CS is low, RST is high and it is
// not in deep sleep; DC at that moment makes it a command byte (0) or a data
// byte (1). Data bytes are applied as they arrive (registers latch byte by
// byte, plane loads write straight into the picture memories); the number of
// data bytes a command got is judged when it ends: at the next command byte,
// at a reset or when the run is finished.
//
// A refresh (0x12) takes its picture from the memories when the command
// arrives and shows it when its busy period ends on the virtual clock; the
// screen is recorded and its PNG written at that moment.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epd_sim_state.h"

namespace epdsim {
namespace detail {

// ---- what the controller knows of each command ----

namespace {

constexpr int kAnyCount = -2; // an unknown command: its data is taken and dropped unjudged

struct CommandRow {
    uint8_t code;
    CommandSpec spec;
};

constexpr uint8_t reg(std::size_t offset) { return static_cast<uint8_t>(offset); }

// Every command the controller knows: its name, the data bytes it wants,
// what its byte starts and where its data goes.
constexpr CommandRow kCommands[] = {
    {0x00,
     {"panel setting", 1, 1, Start::Nothing, Takes::Registers, reg(offsetof(Registers, panel)), 1, false,
      true}},
    {0x01, {"power setting", 4, 4, Start::Nothing, Takes::Nothing, 0, 0, false, true}},
    {0x02, {"power off", 0, 0, Start::PowerOff, Takes::Nothing, 0, 0, false, true}},
    {0x04, {"power on", 0, 0, Start::PowerOn, Takes::Nothing, 0, 0, false, true}},
    {0x06, {"booster soft-start", 4, 4, Start::Nothing, Takes::Nothing, 0, 0, false, true}},
    {0x07, {"deep sleep", 1, 1, Start::Nothing, Takes::SleepCode, 0, 0, false, true}},
    {0x10, {"old-data plane", kPlaneCount, kPlaneCount, Start::OldPlane, Takes::Plane, 0, 0, false, true}},
    {0x12, {"refresh", 0, 0, Start::Refresh, Takes::Nothing, 0, 0, false, true}},
    {0x13, {"new-data plane", kPlaneCount, kPlaneCount, Start::NewPlane, Takes::Plane, 0, 0, false, true}},
    {0x15, {"dual SPI", 1, 1, Start::Nothing, Takes::Nothing, 0, 0, false, true}},
    {0x50,
     {"border and polarity", 1, 2, Start::Nothing, Takes::Registers, reg(offsetof(Registers, polarity)), 2,
      false, true}},
    {0x60, {"gate and source timing", 1, 1, Start::Nothing, Takes::Nothing, 0, 0, false, true}},
    {0x61, {"resolution", 4, 4, Start::Nothing, Takes::Nothing, 0, 0, false, true}},
    {0x90,
     {"partial window", 9, 9, Start::Nothing, Takes::Registers, reg(offsetof(Registers, window)), 9, true,
      true}},
    {0x91, {"partial mode in", 0, 0, Start::PartialIn, Takes::Nothing, 0, 0, false, true}},
    {0x92, {"partial mode out", 0, 0, Start::PartialOut, Takes::Nothing, 0, 0, false, true}},
    {0xE0,
     {"cascade setting", 1, 1, Start::Nothing, Takes::Registers, reg(offsetof(Registers, cascade)), 1, false,
      true}},
    {0xE5,
     {"forced temperature", 1, 1, Start::Nothing, Takes::Registers, reg(offsetof(Registers, temperature)), 1,
      false, true}},
};

struct CommandTable {
    CommandSpec by_code[256];
    CommandTable() {
        for (CommandSpec &c : by_code)
            c = {"unknown", kAnyCount, kAnyCount, Start::Nothing, Takes::Nothing, 0, 0, false, false};
        for (const CommandRow &r : kCommands) by_code[r.code] = r.spec;
    }
};
const CommandTable kTable;

} // namespace

const CommandSpec &command_spec(uint8_t code) { return kTable.by_code[code]; }

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

Window current_window() { return decode_window(g->regs.window); }

namespace {

bool window_inside(const Window &w) {
    return w.x0 <= w.x1 && w.y0 <= w.y1 && w.x1 < kWidth && w.y1 < kHeight;
}

} // namespace

// ---- busy periods ----

const char *busy_name(BusyKind k) {
    switch (k) {
    case BusyKind::PowerOn:
        return "power on";
    case BusyKind::PowerOff:
        return "power off";
    case BusyKind::Refresh:
        return "refresh";
    default:
        return "none";
    }
}

[[gnu::noinline]] void complete_busy(uint64_t at, const char *why) {
    State &s = *g;
    if (s.busy_kind == BusyKind::None) return;
    const BusyKind k = s.busy_kind;
    s.busy_kind = BusyKind::None;
    g_clock.busy_level = 1;
    g_clock.next_event = UINT64_MAX;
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
    if (k == BusyKind::Refresh) {
        health_refresh_end(at);
        record_screen(at);
    }
}

namespace {

void start_busy(BusyKind k, uint64_t duration) {
    State &s = *g;
    if (s.busy_kind != BusyKind::None) complete_busy(g_clock.now, "cut short");
    s.busy_kind = k;
    s.busy_start = g_clock.now;
    s.busy_until = sat_add(g_clock.now, duration);
    g_clock.busy_level = 0;
    g_clock.next_event = s.busy_until;
    std::string what = std::string("busy start: ") + busy_name(k);
    std::string f = jevent("busy start") + jtext("busy", busy_name(k));
    if (k == BusyKind::Refresh) {
        what += " " + s.refresh_kind;
        f += jtext("refresh", s.refresh_kind);
    }
    log_now(what + ", " + fmt_secs(duration), f + jnum("duration_ns", duration));
}

// ---- commands ----

std::string refused_fields(const char *why, uint64_t n) {
    return jevent("refused") + jtext("while", why) + jnum("bytes", n);
}

void log_orphans() {
    State &s = *g;
    if (s.orphan_bytes > 1)
        log_now(std::to_string(s.orphan_bytes) + " data bytes in all without a command",
                refused_fields("no command", s.orphan_bytes));
}

} // namespace

void end_episodes() {
    State &s = *g;
    if (s.reset_bytes > 1)
        log_now(std::to_string(s.reset_bytes) + " bytes in all while RST low",
                refused_fields("reset", s.reset_bytes));
    if (s.asleep_bytes > 1)
        log_now(std::to_string(s.asleep_bytes) + " bytes in all while asleep",
                refused_fields("asleep", s.asleep_bytes));
    log_orphans();
    s.reset_bytes = s.asleep_bytes = s.orphan_bytes = 0;
}

// Ends the command being received and judges its data count.
void end_command() {
    State &s = *g;
    log_orphans();
    s.orphan_bytes = 0;
    if (!s.cmd_active) return;
    flush_command_line();
    const CommandSpec &spec = *s.cmd_spec;
    const uint64_t n = s.cmd_count;
    char b[160];
    if (spec.min_count >= 0 &&
        (n < static_cast<uint64_t>(spec.min_count) || n > static_cast<uint64_t>(spec.max_count))) {
        if (spec.min_count == spec.max_count) {
            std::snprintf(b, sizeof b, "cmd 0x%02X %s got %llu data %s, wants %d", s.cmd_code, spec.name,
                          static_cast<unsigned long long>(n), n == 1 ? "byte" : "bytes", spec.max_count);
        } else {
            std::snprintf(b, sizeof b, "cmd 0x%02X %s got %llu data %s, wants %d (or %d)", s.cmd_code,
                          spec.name, static_cast<unsigned long long>(n), n == 1 ? "byte" : "bytes",
                          spec.max_count, spec.min_count);
        }
        diag(DiagKind::WrongDataCount, b);
    } else if (spec.min_count == kPlaneCount) {
        if (s.cmd_partial_load) {
            const uint64_t want = static_cast<uint64_t>(s.load_row_bytes) *
                                  static_cast<uint64_t>(std::max(0, s.load_win.y1 - s.load_win.y0 + 1));
            if (n != want) {
                std::snprintf(
                    b, sizeof b, "cmd 0x13 partial load of %llu %s, the window %d..%d x %d..%d takes %llu",
                    static_cast<unsigned long long>(n), n == 1 ? "byte" : "bytes", s.load_win.x0,
                    s.load_win.x1, s.load_win.y0, s.load_win.y1, static_cast<unsigned long long>(want));
                diag(DiagKind::BadPlaneLoad, b);
            }
        } else if (n != static_cast<uint64_t>(kFrameBytes)) {
            std::snprintf(b, sizeof b, "cmd 0x%02X %s of %llu %s, a frame is %d", s.cmd_code, spec.name,
                          static_cast<unsigned long long>(n), n == 1 ? "byte" : "bytes", kFrameBytes);
            diag(DiagKind::BadPlaneLoad, b);
        } else {
            health_plane_loaded(s.cmd_code);
        }
    }
    if (spec.window && n >= 8) {
        const Window w = current_window();
        if (!window_inside(w)) {
            std::snprintf(b, sizeof b, "window columns %d..%d, rows %d..%d is not inside the panel", w.x0,
                          w.x1, w.y0, w.y1);
            diag(DiagKind::WindowOutside, b);
        }
    }
    s.cmd_active = false;
    s.cmd_rec = nullptr;
    s.plane_sink = nullptr;
}

namespace {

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
    } else if (s.regs.cascade == 0x02 && s.regs.temperature == 0x5A) {
        s.refresh_kind = "fast";
        duration = kFastRefreshNs;
    } else {
        s.refresh_kind = "full";
    }
    if (s.busy_kind != BusyKind::None) complete_busy(g_clock.now, "cut short");
    s.refresh_start = g_clock.now;
    s.refresh_win = {0, kWidth - 1, 0, kHeight - 1};
    if (s.partial) {
        const Window w = current_window();
        s.refresh_win = {std::max(w.x0, 0), std::min(w.x1, kWidth - 1), std::max(w.y0, 0),
                         std::min(w.y1, kHeight - 1)};
    }
    compose_refresh(s.pending_ink);
    health_refresh(s.pending_ink);
    start_busy(BusyKind::Refresh, duration);
}

// 0x13 in partial mode: the window's bytes, row by row.
void start_partial_load() {
    State &s = *g;
    s.cmd_partial_load = true;
    s.load_win = current_window();
    const int w = s.load_win.x1 - s.load_win.x0 + 1;
    s.load_row_bytes = w > 0 ? (w + 7) / 8 : 0;
    s.load_row = s.load_col = 0;
}

[[gnu::noinline]] void begin_command(uint8_t code) {
    State &s = *g;
    end_command();
    const CommandSpec &spec = command_spec(code);
    if (s.busy_kind != BusyKind::None) {
        char b[96];
        std::snprintf(b, sizeof b, "cmd 0x%02X %s while BUSY low (%s until %s)", code, spec.name,
                      busy_name(s.busy_kind), fmt_time(s.busy_until).c_str());
        diag(DiagKind::CommandWhileBusy, b);
    }
    s.cmd_active = true;
    s.cmd_code = code;
    s.cmd_spec = &spec;
    s.cmd_t = g_clock.now;
    s.cmd_count = 0;
    s.cmd_fnv = kFnvBasis;
    s.cmd_logged = false;
    s.cmd_logged_count = 0;
    s.cmd_partial_load = false;
    s.cmd_rec = nullptr;
    s.rec_room = 0;
    // Whole-plane loads go straight into their picture memory.
    s.plane_sink = spec.start == Start::OldPlane                 ? s.old_plane.data()
                   : spec.start == Start::NewPlane && !s.partial ? s.new_plane.data()
                                                                 : nullptr;
    if (s.commands.size() < kMaxCommandsKept) {
        if (s.commands.empty()) s.commands.reserve(1024);
        s.commands.push_back(Command{g_clock.now, code, {}, 0, kFnvBasis});
        s.cmd_rec = &s.commands.back();
        s.rec_room = std::min(kMaxCommandData, kMaxStoredData - s.stored_data);
    } else {
        s.commands_dropped++;
    }

    switch (spec.start) {
    case Start::PowerOff:
        health_power_off();
        s.powered = false;
        start_busy(BusyKind::PowerOff, kPowerOffNs);
        break;
    case Start::PowerOn:
        health_power_on();
        s.powered = true;
        start_busy(BusyKind::PowerOn, kPowerOnNs);
        break;
    case Start::Refresh:
        refresh();
        break;
    case Start::PartialIn:
        s.partial = true;
        break;
    case Start::PartialOut:
        s.partial = false;
        break;
    case Start::NewPlane:
        if (s.partial) start_partial_load();
        break;
    case Start::OldPlane:
    case Start::Nothing:
        break;
    }
    // A plane's record takes what the load carries (a frame, or the
    // window's bytes) in one allocation, not a dozen.
    if (s.cmd_rec && spec.takes == Takes::Plane) {
        const uint64_t carries =
            s.cmd_partial_load ? static_cast<uint64_t>(s.load_row_bytes) *
                                     static_cast<uint64_t>(std::max(0, s.load_win.y1 - s.load_win.y0 + 1))
                               : static_cast<uint64_t>(kFrameBytes);
        s.cmd_rec->data.reserve(static_cast<std::size_t>(std::min<uint64_t>(s.rec_room, carries)));
    }
    if (!spec.known) {
        char b[48];
        std::snprintf(b, sizeof b, "cmd 0x%02X", code);
        diag(DiagKind::UnknownCommand, b);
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

// Data byte `i` of any command but a whole-plane load, where its command
// sends it.
void take_data(uint64_t i, uint8_t b) {
    State &s = *g;
    const CommandSpec &spec = *s.cmd_spec;
    switch (spec.takes) {
    case Takes::Plane:
        if (s.cmd_partial_load) partial_load_byte(b);
        break;
    case Takes::Registers:
        if (i < spec.latch_len) reinterpret_cast<uint8_t *>(&s.regs)[spec.latch_at + i] = b;
        break;
    case Takes::SleepCode:
        if (i != 0) break;
        if (b == 0xA5) {
            flush_command_line();
            s.asleep = true;
            health_deep_sleep();
            log_now("deep sleep", jevent("deep sleep"));
        } else {
            diag(DiagKind::BadSleepCode,
                 "deep sleep with check code 0x" + hex2(b) + ", not 0xA5: stays awake");
        }
        break;
    case Takes::Nothing:
        break;
    }
}

void data_byte(uint8_t b) {
    State &s = *g;
    if (!s.cmd_active) {
        if (s.orphan_bytes++ == 0)
            diag(DiagKind::DataWithoutCommand, "data byte 0x" + hex2(b) + " before any command");
        return;
    }
    const uint64_t i = s.cmd_count++;
    s.cmd_fnv = (s.cmd_fnv ^ b) * kFnvPrime;
    if (i < kFirstBytes) s.cmd_first[i] = b;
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
        if (i < static_cast<uint64_t>(kFrameBytes)) s.plane_sink[i] = b;
        return;
    }
    take_data(i, b);
}

// A run of data bytes of the whole-plane load being received: the command's
// count, digest, first bytes, record and picture memory, as data_byte() for
// each of them.
void plane_run(const uint8_t *b, std::size_t n) {
    State &s = *g;
    const uint64_t i0 = s.cmd_count;
    s.cmd_count += n;
    uint32_t fnv = s.cmd_fnv;
    for (std::size_t k = 0; k < n; k++) fnv = (fnv ^ b[k]) * kFnvPrime;
    s.cmd_fnv = fnv;
    for (uint64_t i = i0; i < kFirstBytes && i < i0 + n; i++) s.cmd_first[i] = b[i - i0];
    if (Command *rec = s.cmd_rec) {
        rec->count = s.cmd_count;
        rec->fnv = s.cmd_fnv;
        const std::size_t kept = std::min(s.rec_room, n);
        if (kept) {
            rec->data.insert(rec->data.end(), b, b + kept);
            s.rec_room -= kept;
            s.stored_data += kept;
        }
    }
    if (i0 < static_cast<uint64_t>(kFrameBytes)) {
        const std::size_t m = std::min<uint64_t>(n, static_cast<uint64_t>(kFrameBytes) - i0);
        std::memcpy(s.plane_sink + i0, b, m);
    }
}

// RST low: the controller's registers go back to their defaults and it
// stops whatever it was doing; the picture memories and the panel's
// picture stay.
void controller_reset() {
    State &s = *g;
    end_command();
    end_episodes();
    if (s.busy_kind != BusyKind::None) complete_busy(g_clock.now, "cut short by reset");
    health_power_off();
    s.asleep = false;
    s.powered = false;
    s.partial = false;
    s.regs = kResetRegisters;
}

void activity() {
    State &s = *g;
    s.last_activity = g_clock.now;
    if (s.sleep_pending) flush_sleep_line();
}

} // namespace
} // namespace detail

using namespace detail;

// ---- the clock ----

uint64_t now_ns_slow() {
    ensure();
    return g_clock.now;
}

void advance_ns_slow(uint64_t ns) {
    ensure();
    g_clock.now = sat_add(g_clock.now, ns);
    settle();
}

int busy_slow() {
    ensure();
    settle();
    return g->busy_kind == BusyKind::None ? 1 : 0;
}

void sleep_ns(uint64_t ns) {
    ensure();
    State &s = *g;
    flush_command_line();
    if (!s.sleep_pending) {
        s.sleep_pending = true;
        s.sleep_t = g_clock.now;
        s.sleep_total = 0;
        s.sleep_calls = 0;
    }
    s.sleep_total = sat_add(s.sleep_total, ns);
    s.sleep_calls++;
    // What happened before the program rests is on disk while it rests.
    if (files_pending()) flush_files();
    const uint64_t before = g_clock.now;
    g_clock.now = sat_add(g_clock.now, ns);
    settle();
    health_rest();
    if (s.cfg.idle_end_s <= 0.0 || s.busy_kind != BusyKind::None || s.finished) return;
    const uint64_t idle_ns = static_cast<uint64_t>(s.cfg.idle_end_s * 1e9);
    const uint64_t rest_from = std::max(s.last_activity, s.last_busy_end);
    if (g_clock.now - rest_from < idle_ns) return;
    // The run ends when the rest reached idle_ns, not at the end of this sleep.
    const uint64_t reached = g_clock.now;
    g_clock.now = std::max(before, sat_add(rest_from, idle_ns));
    s.sleep_total -= reached - g_clock.now;
    const int status = finish_run("idle end");
    std::fflush(nullptr);
    std::exit(status);
}

// ---- the lines ----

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

void set_cs(int level) {
    ensure();
    const int l = level ? 1 : 0;
    if (l == g->cs) return;
    g->cs = l;
    activity();
}

// ---- bytes ----

namespace {

// Any byte but the common one below: it may need a log line, a diagnostic or
// a busy period settled first.
[[gnu::noinline]] void spi_byte_slow(uint8_t byte) {
    State &s = *g;
    s.last_activity = g_clock.now;
    if (s.sleep_pending) flush_sleep_line();
    settle();
    if (s.rst == 0) {
        if (s.reset_bytes++ == 0)
            diag(DiagKind::BytesInReset,
                 std::string(s.dc ? "data" : "command") + " byte 0x" + hex2(byte) + " while RST low");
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
    if (s.wire_file.open) wire_file_byte(static_cast<uint8_t>(s.dc), byte);
    if (s.dc) {
        data_byte(byte);
    } else {
        begin_command(byte);
    }
}

// A data byte of a whole-plane load on an idle, awake panel: the bulk of
// every run, kept to the bookkeeping that every byte needs. Nothing a byte
// of it does changes this.
inline bool plane_data_now(const State &s) {
    return s.dc && s.plane_sink && s.rst && !s.asleep && !s.sleep_pending && s.busy_kind == BusyKind::None;
}

// Every byte taken is on the wire record.
void wire_run(const uint8_t *b, std::size_t n) {
    State &s = *g;
    s.bytes_taken += n;
    const std::size_t at = s.wire.size();
    const std::size_t kept = std::min(n, kMaxWireKept - std::min(kMaxWireKept, at));
    if (kept == 0) return;
    s.wire.resize(at + kept);
    uint16_t *w = s.wire.data() + at;
    for (std::size_t i = 0; i < kept; i++) w[i] = static_cast<uint16_t>(0x100 | b[i]);
}

// A run of plane data bytes (plane_data_now() holds), in pieces cut where
// wire.bin does more than buffer a byte (a write, the cut), so that what the
// records say if that write fails is what they would say byte by byte.
void plane_bytes(const uint8_t *b, std::size_t n) {
    State &s = *g;
    s.last_activity = g_clock.now;
    while (n > 0) {
        const std::size_t k = s.wire_file.open ? wire_file_span(n) : n;
        wire_run(b, k);
        if (s.wire_file.open) {
            plane_run(b, k - 1);
            wire_file_run(b, k);
            plane_run(b + k - 1, 1);
        } else {
            plane_run(b, k);
        }
        b += k;
        n -= k;
    }
}

// One byte clocked in while the panel is selected.
inline void take_byte(State &s, uint8_t byte) {
    if (!plane_data_now(s)) {
        spi_byte_slow(byte);
        return;
    }
    s.last_activity = g_clock.now;
    s.bytes_taken++;
    if (s.wire.size() < kMaxWireKept) s.wire.push_back(static_cast<uint16_t>(0x100 | byte));
    if (s.wire_file.open) wire_file_byte(1, byte);
    const uint64_t i = s.cmd_count++;
    s.cmd_fnv = (s.cmd_fnv ^ byte) * kFnvPrime;
    if (i < kFirstBytes) s.cmd_first[i] = byte;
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

} // namespace

void spi_byte(uint8_t byte) {
    ensure();
    State &s = *g;
    if (s.cs) return; // not selected: the byte is for nobody here
    take_byte(s, byte);
}

void spi_bytes(const uint8_t *bytes, std::size_t count) {
    ensure();
    State &s = *g;
    if (s.cs) return;
    if (count == 1) { // a byte-by-byte transfer: the short way of spi_byte()
        take_byte(s, *bytes);
        return;
    }
    for (; count > 0; bytes++, count--) {
        if (plane_data_now(s)) {
            plane_bytes(bytes, count);
            return;
        }
        spi_byte_slow(*bytes);
    }
}

PanelState panel_state() {
    ensure();
    settle();
    const State &s = *g;
    const Window w = current_window();
    return {s.rst == 0,
            s.asleep,
            s.powered,
            s.partial,
            s.busy_kind != BusyKind::None,
            s.regs.panel,
            s.regs.polarity[0],
            s.regs.cascade,
            s.regs.temperature,
            w.x0,
            w.x1,
            w.y0,
            w.y1,
            s.bytes_taken,
            s.commands_dropped};
}

} // namespace epdsim
