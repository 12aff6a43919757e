// The run's end when the process is told to stop (SIGHUP, SIGINT, SIGPIPE,
// SIGTERM), and the text of the run's end, which the normal end uses too.
//
// The handler is the emulator's only where the program left the signal at
// its default: a program with a handler of its own keeps it, and its files
// are closed at its normal exit. The handler does only async-signal-safe
// work: it writes out what the buffers hold (whole lines), removes a
// picture's temporary file, writes the run's last line to protocol.log and
// events.jsonl saying which signal stopped it, closes the files (which
// releases the folder's lock), prints the summary and dies of the same
// signal, so that whoever waits for the process sees why it ended.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "epd_sim_state.h"

namespace epdsim {
namespace detail {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

const char *signal_name(int sig) {
    switch (sig) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

// Default disposition again, the signal once more, and nothing holding it
// back: the process ends as the signal ends it.
[[noreturn]] void die_of(int sig) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
}

template <std::size_t N>
void write_fd(int fd, const FixedText<N> &t) {
    for (std::size_t at = 0; at < t.n;) {
        const ssize_t w = ::write(fd, t.b + at, t.n - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        at += static_cast<std::size_t>(w);
    }
}

void end_run_on_signal(int sig) {
    State &s = *g;
    remove_temp_file_now();
    if (s.finished) {
        close_files_now();
        return;
    }
    write_out_buffers_now();
    static FixedText<40> why;
    why.n = 0;
    why.add("stopped by ").add(signal_name(sig)).ch('\0');
    static RunEndText end;
    end.text.n = end.fields.n = end.summary.n = 0;
    format_run_end(end, why.b, sig);
    static FixedText<32> time;
    time.n = 0;
    format_time(time, g_clock.now);
    static FixedText<600> line;
    line.n = 0;
    line.add(time.b, time.n).add("  ").add(end.text.b, end.text.n).ch('\n');
    write_line_now(kLogSlot, line.b, line.n);
    static FixedText<900> event;
    event.n = 0;
    event.add("{\"t\":").num(g_clock.now).ch(',').add(end.fields.b, end.fields.n).add("}\n");
    write_line_now(kEventsSlot, event.b, event.n);
    close_files_now();
    s.finished = true;
    if (s.cfg.verbose >= 1) write_fd(2, end.summary);
}

// The process whose run it is: a child forked from it (before its exec)
// shares the files' descriptors but not the run, and just dies.
std::atomic<pid_t> g_run_pid{0};

void on_stop_signal(int sig) {
    if (g != nullptr && getpid() == g_run_pid.load() && take_files_for_handler()) end_run_on_signal(sig);
    die_of(sig);
}

bool g_installed = false;

} // namespace

void install_stop_handlers() {
    g_run_pid.store(getpid());
    if (g_installed) return;
    g_installed = true;
    for (int sig : kStopSignals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        // A handler of the program's own, or an ignored signal (nohup), stays.
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa = {};
        sa.sa_handler = on_stop_signal;
        sa.sa_mask = stop_set();
        sigaction(sig, &sa, nullptr);
    }
}

void block_stop_signals(sigset_t *old_mask) {
    const sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, old_mask);
}

void restore_signal_mask(const sigset_t *old_mask) { pthread_sigmask(SIG_SETMASK, old_mask, nullptr); }

// "   1.234567", as fmt_time().
void format_time(FixedText<32> &out, uint64_t ns) {
    out.num(ns / 1000000000ull, 4).ch('.').num((ns / 1000ull) % 1000000ull, 6, '0');
}

void format_run_end(RunEndText &out, const char *why, int signal) {
    const State &s = *g;
    uint64_t total = 0;
    for (uint64_t c : s.diag_counts) total += c;
    const uint64_t screens = static_cast<uint64_t>(s.screen_count);

    // What the outputs left out ("" when nothing).
    FixedText<400> cut;
    auto add = [&cut](uint64_t n, const char *one, const char *many, const char *what) {
        if (!n) return;
        if (cut.n) cut.add(", ");
        cut.count(n, one, many).add(what);
    };
    add(s.log_file.dropped, "line", "lines", " of protocol.log");
    add(s.events_file.dropped, "line", "lines", " of events.jsonl");
    add(s.wire_file.dropped, "byte", "bytes", " taken not in wire.bin");
    add(s.screens_unwritten, "screen", "screens", " not written as PNG");
    add(s.stderr_diags_dropped, "diagnostic", "diagnostics", " not printed on stderr");
    add(s.stderr_lines_dropped, "log line", "log lines", " not printed on stderr");

    out.text.add("run ends");
    if (why) out.text.add(" (").add(why).ch(')');
    out.text.add(": ")
        .count(screens, "screen", "screens")
        .add(", ")
        .count(total, "diagnostic", "diagnostics");
    if (cut.n) out.text.add("; cut: ").add(cut.b, cut.n);

    out.fields.add("\"event\":\"run end\",\"screens\":")
        .num(screens)
        .add(",\"diagnostics\":")
        .num(total)
        .add(",\"bytes\":")
        .num(s.bytes_taken);
    if (why) {
        out.fields.add(",\"why\":\"");
        for (const char *p = why; *p; p++) {
            if (*p == '"' || *p == '\\') out.fields.ch('\\');
            out.fields.ch(*p);
        }
        out.fields.ch('"');
    }
    if (signal) out.fields.add(",\"signal\":").num(static_cast<uint64_t>(signal));
    out.fields.add(",\"cut\":{\"protocol.log\":")
        .num(s.log_file.dropped)
        .add(",\"events.jsonl\":")
        .num(s.events_file.dropped)
        .add(",\"wire.bin\":")
        .num(s.wire_file.dropped)
        .add(",\"screens\":")
        .num(s.screens_unwritten)
        .add(",\"stderr\":")
        .num(s.stderr_diags_dropped + s.stderr_lines_dropped)
        .add("}");

    // The summary: a line, one per kind of diagnostic seen, what was cut.
    auto &m = out.summary;
    const uint64_t ms = g_clock.now / 1000000ull + (g_clock.now % 1000000ull >= 500000ull ? 1 : 0);
    m.add("epd-sim: ");
    if (why) m.add(why).add(": ");
    m.count(screens, "screen", "screens").add(", ").num(ms / 1000).ch('.').num(ms % 1000, 3, '0');
    m.add(" s virtual, ").count(total, "diagnostic", "diagnostics");
    if (!s.io_failed && !s.cfg.out_dir.empty()) m.add(", output in ").add(s.cfg.out_dir.c_str());
    m.ch('\n');
    for (int k = 0; k < kDiagKinds; k++) {
        if (!s.diag_counts[k]) continue;
        m.add("epd-sim:   ")
            .left(diag_name(static_cast<DiagKind>(k)), 24)
            .ch(' ')
            .num(s.diag_counts[k])
            .ch('\n');
    }
    if (cut.n) m.add("epd-sim: cut: ").add(cut.b, cut.n).ch('\n');
}

} // namespace detail
} // namespace epdsim
