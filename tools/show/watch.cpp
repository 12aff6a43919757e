// epd_show --watch.
//
// The file's folder is watched with inotify (a rename into it, or a writer
// closing the file): no polling. Each version of the file is decoded whole
// before anything reaches the panel; one that cannot be read or decoded
// gives one line and leaves the panel as it is.
//
// Signals: SIGTERM, SIGINT and SIGHUP are blocked except while the program
// waits in ppoll(), and blocked before the panel link is set up, so that
// the threads lgpio starts inherit the block and every signal comes to the
// waiting thread. A refresh is therefore never cut by one: SIGTERM or SIGINT
// is taken after the update in progress (then deep sleep, exit 0), SIGHUP
// makes the next update a full refresh. A signal that came before a file's
// news is taken before that news.
#include "watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_update.h"
#include "picture.h"

namespace epd_watch {

namespace {

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_full_asked = 0;

void on_stop(int sig) { g_stop_signal = sig; }
void on_hup(int) { g_full_asked = 1; }

// The one clock of the watch's timers (--clean-every, --sleep-after) and of
// the durations it prints: seconds on CLOCK_MONOTONIC, which no setting of
// the wall clock moves.
double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void say(const std::string &line) {
    std::fprintf(stderr, "epd_show: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string fixed(double v, int decimals) {
    char b[48];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// A number as the user wrote it: 0.5, 60, 1.25 (no sign, exponent or space).
bool parse_decimal(const std::string &s, double max, double &out) {
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos || s == ".") return false;
    if (s.find('.') != s.rfind('.')) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v > max) return false;
    out = v;
    return true;
}

std::string window_text(const epd_update_window &w) {
    return "columns " + std::to_string(w.x) + ".." + std::to_string(w.x + w.width - 1) + ", rows " +
           std::to_string(w.y) + ".." + std::to_string(w.y + w.height - 1);
}

std::string ordinal(unsigned n) {
    const unsigned t = n % 100, u = n % 10;
    const char *suffix = (t >= 11 && t <= 13) ? "th" : u == 1 ? "st" : u == 2 ? "nd" : u == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

std::string why(const epd_update_decision &d, const epd_update_settings &s) {
    switch (d.reason) {
    case EPD_UPDATE_CLEAN_EVERY:
        return fixed(s.clean_every_s / 60.0, s.clean_every_s < 600 ? 2 : 0) +
               " minutes since the last full refresh (--clean-every)";
    case EPD_UPDATE_FULL_EVERY:
        return "it would be the " + ordinal(s.full_every) +
               " partial refresh since the last full one (--full-every)";
    case EPD_UPDATE_LARGE_CHANGE:
        return "large change (windows over " + std::to_string(s.large_percent) + "% of the panel)";
    case EPD_UPDATE_REQUESTED:
        return "asked for by SIGHUP";
    default:
        return epd_update_reason_text(d.reason);
    }
}

// One line for an update: what changed, which refresh, why, how long.
std::string describe(const epd_update_decision &d, const epd_update_settings &s, double seconds) {
    if (d.refresh == EPD_UPDATE_NOTHING) return "unchanged: nothing sent";
    std::string t = std::string(epd_update_refresh_name(d.refresh)) + " refresh of ";
    if (d.refresh == EPD_UPDATE_PARTIAL) {
        if (d.windows > 1) t += std::to_string(d.windows) + " windows, ";
        for (uint32_t i = 0; i < d.windows; i++) t += (i ? "; " : "") + window_text(d.window[i]);
        t += " (" + std::to_string(d.picture_bytes) + " bytes)";
    } else if (d.reason == EPD_UPDATE_FIRST) {
        t += "the whole panel";
    } else {
        t += "the whole panel (" +
             fixed(100.0 * d.changed_pixels / (EPD_UPDATE_WIDTH * EPD_UPDATE_HEIGHT), 1) + "% changed)";
    }
    return t + ", " + why(d, s) + ", " + fixed(seconds, 3) + " s";
}

struct Watch {
    std::string path, folder, name;
    Picture picture{};
    epd_update *u = nullptr;
    epd_update_settings settings{};

    // Shows the file's present version. False when the panel link failed.
    bool update() {
        const double t0 = now_s();
        std::vector<std::uint8_t> frame;
        std::string err;
        if (!load_frame(path, picture, frame, err)) {
            say(err + "; the panel keeps its picture");
            return true;
        }
        if (g_full_asked) {
            g_full_asked = 0;
            epd_update_request_full(u);
        }
        epd_update_decision d;
        epd_update_decide(u, frame.data(), t0, &d);
        epd_update_apply(u, frame.data(), &d, t0);
        say(describe(d, settings, now_s() - t0));
        return EPD_GPIO_Check("epd_show") == 0;
    }

    // Deep sleep unless nothing was shown or the panel sleeps already.
    bool sleep_now() {
        epd_update_counters c;
        epd_update_get_counters(u, &c);
        if (!c.shown || c.asleep) return false;
        epd_update_sleep(u);
        return true;
    }
};

// Reads what the folder's watch has to say: true when the file may have a
// new version; `gone` when the folder went away.
bool read_events(int fd, const std::string &name, bool &gone) {
    alignas(inotify_event) char buf[16384];
    bool changed = false;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (e->mask & IN_Q_OVERFLOW) changed = true;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) gone = true;
            if (e->len > 0 && name == e->name && (e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE))) changed = true;
            at += ssize_t(sizeof(inotify_event)) + ssize_t(e->len);
        }
    }
    return changed;
}

} // namespace

bool is_setting(const std::string &o) {
    return o == "--full-every" || o == "--clean-every" || o == "--sleep-after";
}

std::string parse_setting(const std::string &o, const std::string &value, Settings &s) {
    if (o == "--full-every") {
        if (!epdpic::parse_uint(value, 100000, s.full_every))
            return "--full-every takes a count of updates, 0 (no limit) to 100000, got '" + value + "'";
    } else if (o == "--clean-every") {
        if (!parse_decimal(value, 1e6, s.clean_every_min))
            return "--clean-every takes minutes, 0 (never) or more, got '" + value + "'";
    } else if (o == "--sleep-after") {
        if (!parse_decimal(value, 1e8, s.sleep_after_s))
            return "--sleep-after takes seconds, 0 or more, got '" + value + "'";
    } else {
        return "unknown option " + o;
    }
    return "";
}

// A whole-panel picture through the picture library, as epd_show converts
// every picture it shows: read (bounded), decode, turn, place, tones, pack.
bool load_frame(const std::string &path, const Picture &p, std::vector<std::uint8_t> &frame,
                std::string &err) {
    Picture o = p;
    o.width = epdpic::kFrameWidth;
    o.height = epdpic::kFrameHeight;
    o.polarity = EPD_PICTURE_INK;
    frame.assign(epd_picture_output_size(&o), 0);
    epd_picture_result r;
    if (epd_picture_convert_file(path.c_str(), &o, frame.data(), frame.size(), &r) != EPD_PICTURE_OK) {
        err = r.error; // names the file
        return false;
    }
    return true;
}

int run(const std::string &file, const Picture &p, bool fast, bool byte_transfers, const Settings &s) {
    Watch w;
    w.path = file;
    const std::size_t slash = file.find_last_of('/');
    w.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    w.name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (w.name.empty() || w.name == "." || w.name == "..") {
        say("--watch takes a file, got '" + file + "'; see epd_show --help");
        return 2;
    }
    w.picture = p;
    epd_update_default_settings(&w.settings);
    w.settings.full_every = s.full_every;
    w.settings.clean_every_s = s.clean_every_min * 60.0;
    w.settings.sleep_after_s = s.sleep_after_s;
    w.settings.fast = fast ? 1 : 0;

    sigset_t handled, waiting;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    sigprocmask(SIG_BLOCK, &handled, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGHUP);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_hup;
    sigaction(SIGHUP, &sa, nullptr);

    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        say(std::string("cannot watch files: ") + std::strerror(errno));
        return 1;
    }
    if (inotify_add_watch(fd, w.folder.c_str(),
                          IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        const int e = errno;
        say("cannot watch the folder " + w.folder + ": " + std::strerror(e));
        close(fd);
        return e == ENOSPC || e == ENOMEM ? 1 : 2;
    }

    EPD_GPIO_Init();
    std::fflush(stdout);
    if (EPD_GPIO_Check("epd_show") != 0) {
        close(fd);
        return 1;
    }
    EPD_Set_Block_Transfers(byte_transfers ? 0 : 1);
    w.u = epd_update_new(&w.settings);
    if (!w.u) {
        say("out of memory");
        close(fd);
        return 1;
    }

    int status = 0;
    bool link = w.update();
    while (link && !g_stop_signal) {
        const double sleep_at = epd_update_sleep_at(w.u);
        timespec timeout{};
        timespec *tp = nullptr;
        if (sleep_at >= 0.0) {
            const double left = std::max(0.0, sleep_at - now_s());
            timeout.tv_sec = time_t(left);
            timeout.tv_nsec = long((left - double(timeout.tv_sec)) * 1e9);
            tp = &timeout;
        }
        pollfd pfd{fd, POLLIN, 0};
        const int r = ppoll(&pfd, 1, tp, &waiting);
        // ppoll() that finds the folder's news leaves a signal that came
        // before it pending: take it now, so that a SIGHUP sent before a
        // rename counts for that rename's update.
        const timespec zero{};
        if (r > 0) ppoll(nullptr, 0, &zero, &waiting);
        if (g_stop_signal) break;
        if (r < 0 && errno != EINTR) {
            say(std::string("cannot wait for the file: ") + std::strerror(errno));
            status = 1;
            break;
        }
        bool gone = false;
        const bool changed = r > 0 && read_events(fd, w.name, gone);
        if (gone) {
            say("the folder " + w.folder + " is gone; stopping");
            status = 1;
            break;
        }
        if (changed) {
            link = w.update();
        } else if (epd_update_sleep_due(w.u, now_s()) && w.sleep_now()) {
            say("deep sleep after " + fixed(w.settings.sleep_after_s, w.settings.sleep_after_s < 10 ? 1 : 0) +
                " s without a change; the next change is shown by a full refresh");
        }
    }
    if (!link) status = 1;
    if (link) {
        w.sleep_now();
        epd_update_counters c;
        epd_update_get_counters(w.u, &c);
        const char *sig = g_stop_signal == SIGINT ? "SIGINT" : g_stop_signal == SIGTERM ? "SIGTERM" : nullptr;
        if (sig) say(std::string(sig) + (c.asleep ? ": panel in deep sleep, stopping" : ": stopping"));
    }
    epd_update_free(w.u);
    close(fd);
    return status;
}

} // namespace epd_watch
