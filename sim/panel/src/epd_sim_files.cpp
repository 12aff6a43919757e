// The panel emulator's output folder and its files: the folder made and
// checked, a lock so that one run at a time writes into it, protocol.log,
// events.jsonl and wire.bin created afresh without following a link, and
// their bytes held in whole lines on their way to the kernel.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

FileBuffer g_file_buffers[kFileSlots];

namespace {

constexpr const char *kLockName = "epd-sim.lock";

// Who writes the files now: 0 nobody, n > 0 that many WriteGuards of the
// run, -1 the signal handler, for good.
std::atomic<int> g_writers{0};
std::atomic<int> g_lock_fd{-1};

// The temporary file being written, for the handler to remove.
char g_temp_path[4096];
std::atomic<bool> g_temp_live{false};

// write(2) until all is out; 0 or the errno. Async-signal-safe.
int write_all(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

std::vector<OutFile *> all_files(State &s) { return {&s.log_file, &s.events_file, &s.wire_file}; }

// Writes out what a file's buffer holds; false when it failed (said) or the
// handler has the files.
bool flush_buffer(OutFile &o) {
    if (!o.open) return false;
    FileBuffer &b = *o.buf;
    const std::size_t n = b.used.load(std::memory_order_acquire);
    if (n == 0) return true;
    int err = 0;
    {
        WriteGuard guard;
        if (!guard.owns()) return false;
        err = write_all(b.fd.load(std::memory_order_relaxed), b.bytes, n);
        b.used.store(0, std::memory_order_release);
    }
    if (err) {
        file_error(o, err);
        return false;
    }
    return true;
}

// ---- the output folder ----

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

// The run cannot have the folder: one line, exit status 1, nothing written
// (no summary either: there was no run).
[[noreturn]] void refuse(const std::string &line) {
    std::fprintf(stderr, "epd-sim: %s\n", line.c_str());
    g->finished = true;
    std::fflush(nullptr);
    std::exit(1);
}

// One run at a time in a folder: a write lock on its lock file, held until
// the run's files are closed (or the process ends). A second run says who
// holds it and stops before its first byte.
bool take_lock(int dir_fd) {
    const std::string &dir = g->cfg.out_dir;
    const int fd = openat(dir_fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0) ::close(fd);
        output_error(dir + "/" + kLockName, err);
        return false;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        const int err = errno;
        if (err == EACCES || err == EAGAIN) {
            struct flock holder = lock;
            const bool known = fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
            ::close(fd);
            refuse("the output folder " + dir + " is in use by another run (" +
                   (known ? "process " + std::to_string(static_cast<long>(holder.l_pid)) : "a process") +
                   "); wait for it to end or choose another EPD_SIM_OUT");
        }
        // A file system without record locks: the run goes on unlocked.
        if (err != ENOLCK && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
            ::close(fd);
            output_error(dir + "/" + kLockName, err);
            return false;
        }
    }
    g_lock_fd.store(fd);
    return true;
}

bool screen_or_temp_name(const std::string &n) {
    std::size_t i = 0;
    while (i < n.size() && n[i] >= '0' && n[i] <= '9') i++;
    if (i < 2) return false;
    for (const char *kind : {"-full.png", "-fast.png", "-partial.png"}) {
        const std::size_t len = std::strlen(kind);
        if (n.compare(i, len, kind) != 0) continue;
        const std::string rest = n.substr(i + len);
        return rest.empty() || rest.compare(0, 4, ".tmp") == 0;
    }
    return false;
}

// Pictures of an earlier run in the same folder would mix with this run's,
// and its temporary files (a run stopped while writing a picture) would
// stay for good.
void remove_old_screens(int dir_fd) {
    const int fd = dup(dir_fd);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return;
    }
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d))
        if (screen_or_temp_name(e->d_name)) doomed.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : doomed) unlinkat(dir_fd, n.c_str(), 0);
}

// A file of the run, new: whatever had its name (an earlier run's file, or
// a link planted there) is removed, not written through.
int create_fresh(int dir_fd, const char *name) {
    if (unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return -1;
    return openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

} // namespace

// ---- who writes ----

WriteGuard::WriteGuard() {
    block_stop_signals(&old_mask_);
    int v = g_writers.load();
    while (v >= 0 && !g_writers.compare_exchange_weak(v, v + 1)) {
    }
    owns_ = v >= 0;
}

WriteGuard::~WriteGuard() {
    if (owns_) g_writers.fetch_sub(1);
    restore_signal_mask(&old_mask_);
}

bool take_files_for_handler() {
    // This thread's own writes hold the stop signals back, so the handler
    // never waits for itself; a write in another thread ends soon.
    for (int i = 0; i < 2000; i++) {
        int v = 0;
        if (g_writers.compare_exchange_strong(v, -1)) return true;
        if (v < 0) return false;
        const struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    return false;
}

void write_out_buffers_now() {
    for (FileBuffer &b : g_file_buffers) {
        const int fd = b.fd.load();
        const std::size_t n = b.used.load(std::memory_order_acquire);
        if (fd >= 0 && n) write_all(fd, b.bytes, n);
        b.used.store(0);
    }
}

void write_line_now(FileSlot slot, const char *line, std::size_t n) {
    const int fd = g_file_buffers[slot].fd.load();
    if (fd >= 0) write_all(fd, line, n);
}

void close_files_now() {
    for (FileBuffer &b : g_file_buffers) {
        const int fd = b.fd.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
    const int lock = g_lock_fd.exchange(-1);
    if (lock >= 0) ::close(lock);
}

void temp_file(const char *path) {
    g_temp_live.store(false);
    if (!path) return;
    const std::size_t n = std::strlen(path);
    if (n >= sizeof g_temp_path) return;
    std::memcpy(g_temp_path, path, n + 1);
    g_temp_live.store(true);
}

void remove_temp_file_now() {
    if (g_temp_live.exchange(false)) unlink(g_temp_path);
}

// ---- writing ----

// A write to the output folder failed: said once, no more files are
// written, and the run ends with status 1. What the other files hold is
// still theirs and goes out as far as it can.
void output_error(const std::string &what, int err) {
    State &s = *g;
    if (s.io_failed) return;
    s.io_failed = true;
    {
        WriteGuard guard;
        if (guard.owns()) {
            for (OutFile *o : all_files(s)) {
                if (!o->open) continue;
                const int fd = o->buf->fd.exchange(-1);
                write_all(fd, o->buf->bytes, o->buf->used.load());
                o->buf->used.store(0);
                ::close(fd);
                o->open = false;
            }
        }
    }
    std::fprintf(stderr, "epd-sim: cannot write %s: %s; the run ends\n", what.c_str(), std::strerror(err));
    if (!s.finishing) finish_after_write_error();
}

void file_error(const OutFile &o, int err) { output_error(g->cfg.out_dir + "/" + o.name, err); }

bool put(OutFile &o, const std::string &line) {
    if (!o.open) return false;
    FileBuffer &b = *o.buf;
    std::size_t used = b.used.load(std::memory_order_relaxed);
    if (used + line.size() > kFileBuffer) {
        if (!flush_buffer(o)) return false;
        used = 0;
    }
    if (line.size() > kFileBuffer) {
        int err = 0;
        {
            WriteGuard guard;
            if (!guard.owns()) return false;
            err = write_all(b.fd.load(std::memory_order_relaxed), line.data(), line.size());
        }
        if (err) file_error(o, err);
        return err == 0;
    }
    std::memcpy(b.bytes + used, line.data(), line.size());
    b.used.store(used + line.size(), std::memory_order_release);
    return true;
}

// A byte taken, for wire.bin: (DC level, byte). Past the limit the file ends
// with a trailer that no pair can start with: 0xFF, then a line of text.
void wire_file_byte(uint8_t dc, uint8_t byte) {
    State &s = *g;
    OutFile &o = s.wire_file;
    if (o.written < s.cfg.limits.wire_bytes) {
        FileBuffer &b = *o.buf;
        const std::size_t used = b.used.load(std::memory_order_relaxed);
        b.bytes[used] = static_cast<char>(dc);
        b.bytes[used + 1] = static_cast<char>(byte);
        b.used.store(used + 2, std::memory_order_release);
        o.written++;
        if (used + 2 >= kFileBuffer) flush_buffer(o);
        return;
    }
    if (!o.cut) {
        o.cut = true;
        put(o, "\xFFwire.bin cut: it holds the first " +
                   count_text(s.cfg.limits.wire_bytes, "byte", "bytes") +
                   " taken; the later ones are not written\n");
        if (o.open)
            log_now("cut: wire.bin stops at its limit of " +
                        count_text(s.cfg.limits.wire_bytes, "byte", "bytes") + " taken",
                    jevent("cut") + jtext("output", "wire.bin") + jnum("limit", s.cfg.limits.wire_bytes));
    }
    o.dropped++;
}

// How many of the next `n` data bytes taken wire.bin holds before one that
// does more (writes the buffer out, or cuts the file), that one included.
std::size_t wire_file_span(std::size_t n) {
    const State &s = *g;
    const OutFile &o = s.wire_file;
    const uint64_t limit = s.cfg.limits.wire_bytes;
    if (o.written < limit)
        return std::min<uint64_t>(
            {n, limit - o.written, (kFileBuffer - o.buf->used.load(std::memory_order_relaxed)) / 2});
    return o.cut ? n : 1;
}

// A span of data bytes taken (at most wire_file_span()), for wire.bin: as
// wire_file_byte(1, b) for each.
void wire_file_run(const uint8_t *bytes, std::size_t n) {
    State &s = *g;
    OutFile &o = s.wire_file;
    if (o.written < s.cfg.limits.wire_bytes) {
        FileBuffer &b = *o.buf;
        const std::size_t used = b.used.load(std::memory_order_relaxed);
        char *p = b.bytes + used;
        for (std::size_t i = 0; i < n; i++) {
            p[2 * i] = 1;
            p[2 * i + 1] = static_cast<char>(bytes[i]);
        }
        b.used.store(used + 2 * n, std::memory_order_release);
        o.written += n;
        if (used + 2 * n >= kFileBuffer) flush_buffer(o);
    } else if (!o.cut) {
        for (std::size_t i = 0; i < n; i++) wire_file_byte(1, bytes[i]);
    } else {
        o.dropped += n;
    }
}

bool files_pending() {
    for (const FileBuffer &b : g_file_buffers)
        if (b.used.load(std::memory_order_relaxed) != 0) return true;
    return false;
}

void flush_files() {
    State &s = *g;
    flush_buffer(s.wire_file);
    flush_buffer(s.events_file);
    flush_buffer(s.log_file);
}

void close_files() {
    State &s = *g;
    flush_files();
    const OutFile *failed = nullptr;
    int err = 0;
    {
        WriteGuard guard;
        for (OutFile *o : all_files(s)) {
            if (!o->open) continue;
            o->open = false;
            if (::close(o->buf->fd.exchange(-1)) != 0 && !failed) {
                failed = o;
                err = errno ? errno : EIO;
            }
        }
        const int lock = g_lock_fd.exchange(-1);
        if (lock >= 0) ::close(lock);
    }
    if (failed) file_error(*failed, err);
}

void open_files() {
    State &s = *g;
    const std::string &dir = s.cfg.out_dir;
    if (dir.empty()) return;
    errno = 0;
    const int dir_fd = make_dirs(dir) ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    struct stat st;
    if (dir_fd < 0 || fstat(dir_fd, &st) != 0) {
        const int err = errno ? errno : ENOTDIR;
        if (dir_fd >= 0) ::close(dir_fd);
        output_error("the output folder " + dir, err);
        return;
    }
    // Root writes only into a folder of its own: in one that another user
    // owns, that user decides what its names lead to.
    if (geteuid() == 0 && st.st_uid != 0) {
        ::close(dir_fd);
        refuse("the output folder " + dir + " belongs to user " +
               std::to_string(static_cast<long>(st.st_uid)) +
               ", not to root; a run as root writes only into a folder of root's own (choose another "
               "EPD_SIM_OUT)");
    }
    if (!take_lock(dir_fd)) {
        ::close(dir_fd);
        return;
    }
    remove_old_screens(dir_fd);
    for (OutFile *o : all_files(s)) {
        const int fd = create_fresh(dir_fd, o->name);
        if (fd < 0) {
            const int err = errno;
            ::close(dir_fd);
            file_error(*o, err);
            return;
        }
        o->buf->used.store(0);
        o->buf->fd.store(fd);
        o->open = true;
    }
    ::close(dir_fd);
    put_line(s.events_file,
             "{\"t\":0," + jevent("run") + jnum("format", kEventFormat) + jnum("width", kWidth) +
                 jnum("height", kHeight) + jnum("busy_power_on_ns", kPowerOnNs) +
                 jnum("busy_power_off_ns", kPowerOffNs) + jnum("busy_full_ns", kFullRefreshNs) +
                 jnum("busy_fast_ns", kFastRefreshNs) + jnum("busy_partial_ns", kPartialRefreshNs) + "}",
             "");
    // The stream says whose it is from the start, however the run ends.
    flush_files();
}

} // namespace detail
} // namespace epdsim
