// The panel emulator's record of a run: protocol.log (for people) and
// events.jsonl (for programs) written as the run goes, the diagnostics of
// protocol misuse, and the run's end with its summary.
#include <signal.h>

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

// Cuts to whole microseconds instead of rounding: 1234567890 ns gives "   1.234567", the seconds
// padded to four places so that the columns of protocol.log line up. format_time() builds the same
// text for the signal handler, so a change of format has to be made in both.
std::string fmt_time(uint64_t ns) {
    char b[40];
    std::snprintf(b, sizeof b, "%4llu.%06llu", static_cast<unsigned long long>(ns / 1000000000ull),
                  static_cast<unsigned long long>((ns / 1000ull) % 1000000ull));
    return b;
}

// Rounded to the millisecond, unlike fmt_time(): 1999600000 ns gives "2.000 s".
std::string fmt_secs(uint64_t ns) {
    char b[40];
    std::snprintf(b, sizeof b, "%.3f s", static_cast<double>(ns) / 1e9);
    return b;
}

// Only 1 takes the singular, so nothing left out reads "0 lines".
std::string count_text(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hex2(uint8_t v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

// Length of a well-formed UTF-8 sequence at v[i] (a byte of 0x80 or more),
// or 0.
std::size_t utf8_length(const std::string &v, std::size_t i) {
    // Through unsigned char, since a plain char may be signed and a byte such as 0xE2 would then
    // compare as negative.
    const unsigned char c = static_cast<unsigned char>(v[i]);
    // 0x80..0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
    // and above would pass U+10FFFF, so all of these get 0.
    std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
    // Checked before the loop below reads the bytes that follow: a sequence cut off by the end of
    // the text counts as malformed.
    if (!len || i + len > v.size()) return 0;
    for (std::size_t k = 1; k < len; k++)
        if ((static_cast<unsigned char>(v[i + k]) & 0xC0) != 0x80) return 0;
    const unsigned char c1 = static_cast<unsigned char>(v[i + 1]);
    // The lead bytes with a narrower range for the second byte: 0xE0 and 0xF0 would otherwise
    // allow overlong forms, 0xED the surrogates U+D800..U+DFFF, and 0xF4 code points past
    // U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
        return 0;
    return len;
}

// A line's text as protocol.log and stderr show it: printable, on one line.
// Control bytes (C0, DEL, and C1 written in UTF-8) and bytes that are not
// UTF-8 become \xNN (\n, \r, \t for those three), a backslash \\, so that
// a text can neither forge a line nor send a terminal an escape sequence.
std::string log_text(const std::string &v) {
    std::string o;
    o.reserve(v.size());
    const std::size_t n = v.size();
    auto escape = [&o](unsigned char c) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", c);
        o += b;
    };
    for (std::size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        // Doubled so that a backslash and an n in the text (shown as \\n) stay distinct from a
        // real newline (shown as \n).
        if (c == '\\') {
            o += "\\\\";
        } else if (c == '\n') {
            o += "\\n";
        } else if (c == '\r') {
            o += "\\r";
        } else if (c == '\t') {
            o += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c < 0x80) {
            o += static_cast<char>(c);
        } else if (const std::size_t len = utf8_length(v, i)) {
            // A C1 control is well-formed UTF-8, so it has to be caught here: U+0085, the bytes C2
            // 85, shows as \xC2\x85.
            if (c == 0xC2 && static_cast<unsigned char>(v[i + 1]) < 0xA0) { // U+0080..U+009F
                escape(c);
                escape(static_cast<unsigned char>(v[i + 1]));
            } else {
                o.append(v, i, len);
            }
            // One less than the length, because the loop's own step takes the last byte.
            i += len - 1;
        } else {
            // Takes just the one bad byte, and decoding starts afresh at the next: E2 followed by
            // "A" shows as \xE2A.
            escape(c);
        }
    }
    return o;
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
        } else if (const std::size_t len = utf8_length(v, i)) {
            o.append(v, i, len);
            i += len - 1;
        } else {
            // One U+FFFD for each bad byte, so the event no longer tells which byte it was;
            // protocol.log keeps it as \xNN.
            o += "\\uFFFD";
        }
    }
    return o + "\"";
}

// The j... helpers with a key begin with a comma and so chain after jevent(), which has none. Keys
// go out unescaped and must be plain names; only values pass through jq().
std::string jnum(const char *key, uint64_t v) { return std::string(",\"") + key + "\":" + std::to_string(v); }
std::string jtext(const char *key, const std::string &v) { return std::string(",\"") + key + "\":" + jq(v); }
// The array's order is x0, x1, y0, y1: both column bounds, then both row bounds, not two corners.
std::string jwin(const char *key, const Window &w) {
    return std::string(",\"") + key + "\":[" + std::to_string(w.x0) + "," + std::to_string(w.x1) + "," +
           std::to_string(w.y0) + "," + std::to_string(w.y1) + "]";
}
std::string jevent(const char *name) { return std::string("\"event\":") + jq(name); }

// ---- output lines ----

// One line of a text output, cut at its limit with a line saying so; `force`
// writes past the limit (the run's last line, which says what was cut).
void put_line(OutFile &o, const std::string &line, const std::string &cut_line, bool force) {
    if (!o.open) return;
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
    // Only the text is escaped here. `fields` goes into the event as it comes, so callers must
    // build it from the j... helpers or as valid JSON.
    std::string line = fmt_time(t) + "  " + log_text(text);
    if (s.log_file.open) {
        put_line(s.log_file, line,
                 fmt_time(t) + "  cut: protocol.log stops at its limit of " +
                     count_text(s.cfg.limits.log_lines, "line", "lines") +
                     "; the run's last line says how many were left out",
                 last);
    }
    if (s.events_file.open) {
        put_line(s.events_file, "{\"t\":" + std::to_string(t) + "," + fields + "}",
                 "{\"t\":" + std::to_string(t) + ",\"event\":\"cut\",\"output\":\"events.jsonl\"" +
                     jnum("limit", s.cfg.limits.log_lines) + "}",
                 last);
    }
    // At level 2 stderr gets every entry up to a limit of its own, counted apart from the files'
    // limits; the run's last line passes it.
    if (s.cfg.verbose >= 2) {
        if (s.stderr_lines < s.cfg.limits.stderr_log_lines || last) {
            s.stderr_lines++;
            std::fprintf(stderr, "epd-sim %s\n", line.c_str());
        } else if (s.stderr_lines_dropped++ == 0) {
            std::fprintf(stderr, "epd-sim: cut: no more log lines here (limit %llu); protocol.log has them\n",
                         static_cast<unsigned long long>(s.cfg.limits.stderr_log_lines));
        }
    }
    // Memory keeps the first kMaxLogKept lines, not the latest. This comes last because the line
    // is moved away and stderr above still needs it.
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
    // Reads cmd_spec, so a command must have been taken; flush_command_line() checks cmd_active
    // before it calls.
    const State &s = *g;
    std::string f = jevent("command") + jnum("code", s.cmd_code) + jtext("name", s.cmd_spec->name) +
                    jnum("count", s.cmd_count) +
                    jtext("data", hex_bytes(s.cmd_first, std::min<uint64_t>(s.cmd_count, kFirstBytes))) +
                    jtext("fnv", fnv_text(s.cmd_fnv));
    if (s.cmd_partial_load) f += jwin("load_window", s.load_win);
    // A window is decoded from the first 8 data bytes; a command cut short of them gets no
    // "window" field.
    if (s.cmd_spec->window && s.cmd_count >= 8) f += jwin("window", decode_window(s.cmd_first));
    // A continuation is stamped with the current time, so "start" carries the command's own time
    // and ties the two events together.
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
    // With kFirstBytes or fewer the line shows all the data; beyond that the digest, which covers
    // the bytes not shown, tells two loads apart.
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

// A command's line waits until something else is to be logged or the command ends, so that it can
// show its data. It bears the time the command began, which may lie well before the moment it is
// written.
void flush_command_line() {
    State &s = *g;
    if (!s.cmd_active) return;
    if (!s.cmd_logged) {
        s.cmd_logged = true;
        s.cmd_logged_count = s.cmd_count;
        raw_log(s.cmd_t, command_line_text(), command_fields(false));
    } else if (s.cmd_count != s.cmd_logged_count) {
        char b[96];
        const uint64_t more = s.cmd_count - s.cmd_logged_count;
        std::snprintf(b, sizeof b, "cmd 0x%02X continued: %llu more data %s, %llu in all, fnv1a %08X",
                      s.cmd_code, static_cast<unsigned long long>(more), more == 1 ? "byte" : "bytes",
                      static_cast<unsigned long long>(s.cmd_count), s.cmd_fnv);
        s.cmd_logged_count = s.cmd_count;
        raw_log(g_clock.now, b, command_fields(true));
    }
}

// Sleeps in a row are gathered in sleep_total and sleep_calls and come out as one line, stamped
// with sleep_t; the number of sleeps shows only when there was more than one.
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
    // Both flushes write through raw_log(), not log_at(), which would come back here.
    flush_command_line();
    flush_sleep_line();
    raw_log(t, text, fields);
}

void log_now(const std::string &text, const std::string &fields) { log_at(g_clock.now, text, fields); }

[[gnu::noinline]] void diag(DiagKind kind, const std::string &text) {
    State &s = *g;
    const int k = static_cast<int>(kind);
    // Counted before any limit applies: the summary and the run's exit status rest on these
    // counts, while the kept list and stderr stop at their limits.
    s.diag_counts[k]++;
    const std::string line = std::string("DIAG ") + diag_name(kind) + ": " + text;
    if (s.diags.size() < kMaxDiagKept) s.diags.push_back({kind, g_clock.now, line});
    log_now(line, jevent("diagnostic") + jtext("kind", diag_name(kind)) + jtext("text", text));
    // Level 1 only: at level 2 raw_log() has already sent this line to stderr, and at level 0
    // nothing goes there.
    if (s.cfg.verbose != 1) return;
    if (s.stderr_diags < s.cfg.limits.stderr_diagnostics) {
        s.stderr_diags++;
        std::fprintf(stderr, "epd-sim %s  %s\n", fmt_time(g_clock.now).c_str(), log_text(line).c_str());
    } else if (s.stderr_diags_dropped++ == 0) {
        std::fprintf(
            stderr,
            "epd-sim: cut: no more diagnostics here (limit %llu); protocol.log has them, the summary "
            "counts them\n",
            static_cast<unsigned long long>(s.cfg.limits.stderr_diagnostics));
    }
}

int finish_run(const char *why) {
    State &s = *g;
    // A stop signal now would find the files half closed: it waits for the end.
    sigset_t old_mask;
    block_stop_signals(&old_mask);
    // From here the order matters: what is still open (a command, episodes, a pending sleep, a
    // busy period) is closed and logged first, then the diagnostics are counted, so that any
    // raised by the closing steps are in the total and the "run ends" line stays the last.
    s.finishing = true;
    settle();
    end_command();
    end_episodes();
    flush_sleep_line();
    if (s.busy_kind != BusyKind::None) complete_busy(g_clock.now, "run ended");
    health_finish();
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    RunEndText end;
    // The same text the signal handler writes; the 0 means that no signal ended the run and leaves
    // out the "signal" field.
    format_run_end(end, why, 0);
    raw_log(g_clock.now, end.text.str(), end.fields.str(), true);
    flush_files();
    if (s.cfg.verbose >= 1) {
        std::fputs(end.summary.str().c_str(), stderr);
        print_health_summary();
    }
    std::fflush(stderr);
    // Tells at_exit_handler() not to end the run again, and the signal handler to close the files
    // without a second last line. Set before the signals are let through, as one held back is
    // delivered at once.
    s.finished = true;
    s.finishing = false;
    restore_signal_mask(&old_mask);
    // 0 only for a run with no diagnostics and no failed output; at_exit_handler() turns a 1 into
    // the process's exit status.
    return total == 0 && !s.io_failed ? 0 : 1;
}

// Does not return. std::exit() runs at_exit_handler(), which finds the run finished and leaves it
// alone, so the status stays 1.
void finish_after_write_error() {
    finish_run("write error");
    std::fflush(nullptr);
    std::exit(1);
}

} // namespace detail

using namespace detail;

// These names are output, not just labels: they stand in protocol.log, in the "kind" field of
// events.jsonl and in the summary, so renaming one changes what programs reading the events must
// match.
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

// As with the accessors below, the reference leads into the live state: it grows as the run goes,
// and configure() replaces its contents. Copy what must outlast that.
const std::vector<Command> &commands() {
    ensure();
    return g->commands;
}

// The first kMaxDiagKept only, with their text unescaped; diagnostic_count() gives the full
// number.
const std::vector<Diagnostic> &diagnostics() {
    ensure();
    return g->diags;
}

std::size_t diagnostic_count(DiagKind kind) {
    ensure();
    const int k = static_cast<int>(kind);
    // A value cast from outside the enum gives 0 instead of reading past the array.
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
    if (text.size() <= kMaxNoteBytes) {
        log_now("note: " + text, jevent("note") + jtext("text", text));
        return;
    }
    // A note as long as a file would make a line no reader takes: its start,
    // cut where a character ends, and how long it was.
    std::size_t keep = kMaxNoteBytes;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) keep--;
    // text[keep] is the first byte left out. Had the limit fallen on the A9 of an "é" (C3 A9), the
    // loop has stepped back to the C3, so both bytes go and no half character is left to turn into
    // U+FFFD.
    const std::string t =
        text.substr(0, keep) + " ... (note cut: " + count_text(text.size(), "byte", "bytes") + " in all)";
    // "note_bytes" is the full length before the cut and appears only on cut notes, so its
    // presence marks one.
    log_now("note: " + t, jevent("note") + jtext("text", t) + jnum("note_bytes", text.size()));
}

int finish() {
    ensure();
    // No reason is passed, so the last line reads "run ends:" without brackets and the event has
    // no "why".
    return finish_run(nullptr);
}

bool output_failed() {
    ensure();
    return g->io_failed;
}

} // namespace epdsim
