// The panel emulator's record of a run: protocol.log (for people) and
// events.jsonl (for programs) written as the run goes, the diagnostics of
// protocol misuse, and the run's end with its summary.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epd_sim_state.h"

namespace epdsim {
namespace detail {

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
            std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
            if (len && i + len <= n) {
                for (std::size_t k = 1; k < len; k++)
                    if ((static_cast<unsigned char>(v[i + k]) & 0xC0) != 0x80) len = 0;
                const unsigned char c1 = static_cast<unsigned char>(v[i + 1]);
                if (len && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) ||
                            (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)))
                    len = 0;
            } else {
                len = 0;
            }
            if (len) {
                o.append(v, i, len);
                i += len - 1;
            } else {
                o += "\\uFFFD";
            }
        }
    }
    return o + "\"";
}

std::string jnum(const char *key, uint64_t v) { return std::string(",\"") + key + "\":" + std::to_string(v); }
std::string jtext(const char *key, const std::string &v) { return std::string(",\"") + key + "\":" + jq(v); }
std::string jwin(const char *key, const Window &w) {
    return std::string(",\"") + key + "\":[" + std::to_string(w.x0) + "," + std::to_string(w.x1) + "," +
           std::to_string(w.y0) + "," + std::to_string(w.y1) + "]";
}
std::string jevent(const char *name) { return std::string("\"event\":") + jq(name); }

// ---- output lines ----

// One line of a text output, cut at its limit with a line saying so; `force`
// writes past the limit (the run's last line, which says what was cut).
void put_line(OutFile &o, const std::string &line, const std::string &cut_line, bool force) {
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

// One entry of the protocol: a line of protocol.log and an event of
// events.jsonl ("t" first, then `fields`, which start with the event's name).
void raw_log(uint64_t t, const std::string &text, const std::string &fields, bool last) {
    State &s = *g;
    std::string line = fmt_time(t) + "  " + text;
    if (s.log_file.f) {
        put_line(s.log_file, line,
                 fmt_time(t) + "  cut: protocol.log stops at its limit of " +
                     std::to_string(s.cfg.limits.log_lines) +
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
    std::string f = jevent("command") + jnum("code", s.cmd_code) + jtext("name", s.cmd_spec->name) +
                    jnum("count", s.cmd_count) +
                    jtext("data", hex_bytes(s.cmd_first, std::min<uint64_t>(s.cmd_count, kFirstBytes))) +
                    jtext("fnv", fnv_text(s.cmd_fnv));
    if (s.cmd_partial_load) f += jwin("load_window", s.load_win);
    if (s.cmd_spec->window && s.cmd_count >= 8) f += jwin("window", decode_window(s.cmd_first));
    if (continued) f += jnum("start", s.cmd_t) + ",\"continued\":true";
    return f;
}

std::string command_line_text() {
    const State &s = *g;
    std::string t = "cmd 0x" + hex2(s.cmd_code) + " " + s.cmd_spec->name;
    if (s.cmd_partial_load) t += " (window)";
    if (s.cmd_count == 0) return t;
    t += ", " + std::to_string(s.cmd_count) + (s.cmd_count == 1 ? " byte:" : " bytes:");
    const uint64_t shown_bytes = std::min<uint64_t>(s.cmd_count, kFirstBytes);
    for (uint64_t i = 0; i < shown_bytes; i++) t += " " + hex2(s.cmd_first[i]);
    char b[96];
    if (s.cmd_count > kFirstBytes) {
        std::snprintf(b, sizeof b, " ... fnv1a %08X", s.cmd_fnv);
        t += b;
    }
    if (s.cmd_spec->window && s.cmd_count >= 8) {
        const Window w = decode_window(s.cmd_first);
        std::snprintf(b, sizeof b, " = columns %d..%d, rows %d..%d", w.x0, w.x1, w.y0, w.y1);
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
        raw_log(s.cmd_t, command_line_text(), command_fields(false));
    } else if (s.cmd_count != s.cmd_logged_count) {
        char b[96];
        std::snprintf(b, sizeof b, "cmd 0x%02X continued: %llu more data bytes, %llu in all, fnv1a %08X",
                      s.cmd_code, static_cast<unsigned long long>(s.cmd_count - s.cmd_logged_count),
                      static_cast<unsigned long long>(s.cmd_count), s.cmd_fnv);
        s.cmd_logged_count = s.cmd_count;
        raw_log(g_clock.now, b, command_fields(true));
    }
}

[[gnu::noinline]] void flush_sleep_line() {
    State &s = *g;
    if (!s.sleep_pending) return;
    s.sleep_pending = false;
    std::string t = "program sleeps " + fmt_secs(s.sleep_total);
    if (s.sleep_calls > 1) t += " (" + std::to_string(s.sleep_calls) + " sleeps)";
    raw_log(s.sleep_t, t,
            jevent("sleep") + jnum("duration_ns", s.sleep_total) + jnum("calls", s.sleep_calls));
}

// Every line goes out after the lines of what came before it.
void log_at(uint64_t t, const std::string &text, const std::string &fields) {
    flush_command_line();
    flush_sleep_line();
    raw_log(t, text, fields);
}

void log_now(const std::string &text, const std::string &fields) { log_at(g_clock.now, text, fields); }

[[gnu::noinline]] void diag(DiagKind kind, const std::string &text) {
    State &s = *g;
    const int k = static_cast<int>(kind);
    s.diag_counts[k]++;
    const std::string line = std::string("DIAG ") + diag_name(kind) + ": " + text;
    if (s.diags.size() < kMaxDiagKept) s.diags.push_back({kind, g_clock.now, line});
    log_now(line, jevent("diagnostic") + jtext("kind", diag_name(kind)) + jtext("text", text));
    if (s.cfg.verbose != 1) return;
    if (s.stderr_diags < s.cfg.limits.stderr_diagnostics) {
        s.stderr_diags++;
        std::fprintf(stderr, "epd-sim %s  %s\n", fmt_time(g_clock.now).c_str(), line.c_str());
    } else if (s.stderr_diags_dropped++ == 0) {
        std::fprintf(
            stderr,
            "epd-sim: cut: no more diagnostics here (limit %llu); protocol.log has them, the summary "
            "counts them\n",
            static_cast<unsigned long long>(s.cfg.limits.stderr_diagnostics));
    }
}

void print_summary(const char *why) {
    State &s = *g;
    if (s.cfg.verbose < 1) return;
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    std::fprintf(stderr, "epd-sim: %s%s%d screen%s, %.3f s virtual, %llu diagnostic%s%s%s\n", why ? why : "",
                 why ? ": " : "", s.screen_count, s.screen_count == 1 ? "" : "s",
                 static_cast<double>(g_clock.now) / 1e9, static_cast<unsigned long long>(total),
                 total == 1 ? "" : "s", s.cfg.out_dir.empty() || s.io_failed ? "" : ", output in ",
                 s.io_failed ? "" : s.cfg.out_dir.c_str());
    for (int k = 0; k < kDiagKinds; k++) {
        if (s.diag_counts[k])
            std::fprintf(stderr, "epd-sim:   %-24s %llu\n", diag_name(static_cast<DiagKind>(k)),
                         static_cast<unsigned long long>(s.diag_counts[k]));
    }
    print_health_summary();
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

int finish_run(const char *why) {
    State &s = *g;
    s.finishing = true;
    settle();
    end_command();
    end_episodes();
    flush_sleep_line();
    if (s.busy_kind != BusyKind::None) complete_busy(g_clock.now, "run ended");
    health_finish();
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    const std::string cut = cut_text();
    std::string f = jevent("run end") + jnum("screens", static_cast<uint64_t>(s.screen_count)) +
                    jnum("diagnostics", total) + jnum("bytes", s.bytes_taken);
    if (why) f += jtext("why", why);
    f += ",\"cut\":{\"protocol.log\":" + std::to_string(s.log_file.dropped) +
         ",\"events.jsonl\":" + std::to_string(s.events_file.dropped) +
         ",\"wire.bin\":" + std::to_string(s.wire_file.dropped) +
         ",\"screens\":" + std::to_string(s.screens_unwritten) +
         ",\"stderr\":" + std::to_string(s.stderr_diags_dropped + s.stderr_lines_dropped) + "}";
    raw_log(g_clock.now,
            "run ends" + std::string(why ? std::string(" (") + why + ")" : std::string()) + ": " +
                std::to_string(s.screen_count) + " screens, " + std::to_string(total) + " diagnostics" +
                (cut.empty() ? "" : "; cut: " + cut),
            f, true);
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
    std::exit(1);
}

} // namespace detail

using namespace detail;

const char *diag_name(DiagKind kind) {
    switch (kind) {
    case DiagKind::BytesInReset:
        return "bytes in reset";
    case DiagKind::BytesAsleep:
        return "bytes asleep";
    case DiagKind::CommandWhileBusy:
        return "command while busy";
    case DiagKind::WrongDataCount:
        return "wrong data count";
    case DiagKind::RefreshPowerOff:
        return "refresh with power off";
    case DiagKind::BadPlaneLoad:
        return "bad plane load";
    case DiagKind::WindowOutside:
        return "window outside";
    case DiagKind::UnknownCommand:
        return "unknown command";
    case DiagKind::DataWithoutCommand:
        return "data without command";
    case DiagKind::BadSleepCode:
        return "bad sleep code";
    }
    return "?";
}

const std::vector<Command> &commands() {
    ensure();
    return g->commands;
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

void note(const std::string &text) {
    ensure();
    log_now("note: " + text, jevent("note") + jtext("text", text));
}

int finish() {
    ensure();
    return finish_run(nullptr);
}

bool output_failed() {
    ensure();
    return g->io_failed;
}

} // namespace epdsim
