// The panel emulator's screens and files: the picture a refresh shows, built
// from the new-data plane under the polarity and scan direction, each screen
// as a record and a PNG, and the output folder with protocol.log,
// events.jsonl and wire.bin.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "epd_sim_state.h"

namespace epdsim {
namespace detail {

#if EPDSIM_NO_PNG
constexpr bool kPng = false; // built without libpng: screens stay in memory
#else
constexpr bool kPng = true;
#endif

// ---- output files ----

// A write to the output folder failed: said once, no more files are
// written, and the run ends with status 1.
void output_error(const std::string &what, int err) {
    State &s = *g;
    if (s.io_failed) return;
    s.io_failed = true;
    for (OutFile *o : {&s.log_file, &s.events_file, &s.wire_file}) {
        if (o->f) std::fclose(o->f);
        o->f = nullptr;
    }
    s.wire_buf.clear();
    std::fprintf(stderr, "epd-sim: cannot write %s: %s; the run ends\n", what.c_str(), std::strerror(err));
    if (!s.finishing) finish_after_write_error();
}

void file_error(const OutFile &o, int err) { output_error(g->cfg.out_dir + "/" + o.name, err); }

bool put(OutFile &o, const std::string &text) {
    if (!o.f) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), o.f) != text.size()) {
        file_error(o, errno ? errno : EIO);
        return false;
    }
    return true;
}

namespace {

void flush_file(OutFile &o) {
    if (o.f && std::fflush(o.f) != 0) file_error(o, errno ? errno : EIO);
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
    if (s.wire_file.f && !s.wire_buf.empty())
        put(s.wire_file, std::string(s.wire_buf.begin(), s.wire_buf.end()));
    s.wire_buf.clear();
}

} // namespace

// A byte taken, for wire.bin: (DC level, byte). Past the limit the file ends
// with a trailer that no pair can start with: 0xFF, then a line of text.
void wire_file_byte(uint8_t dc, uint8_t byte) {
    State &s = *g;
    OutFile &o = s.wire_file;
    if (o.written < s.cfg.limits.wire_bytes) {
        s.wire_buf.push_back(dc);
        s.wire_buf.push_back(byte);
        o.written++;
        if (s.wire_buf.size() >= kWireBufFlush) flush_wire_file();
        return;
    }
    if (!o.cut) {
        o.cut = true;
        flush_wire_file();
        put(o, "\xFFwire.bin cut: it holds the first " + std::to_string(s.cfg.limits.wire_bytes) +
                   " bytes taken; the later ones are not written\n");
        if (o.f)
            log_now("cut: wire.bin stops at its limit of " + std::to_string(s.cfg.limits.wire_bytes) +
                        " bytes taken",
                    jevent("cut") + jtext("output", "wire.bin") + jnum("limit", s.cfg.limits.wire_bytes));
    }
    o.dropped++;
}

// How many of the next `n` data bytes taken wire.bin buffers before one that
// does more (writes the buffer out, or cuts the file), that one included.
std::size_t wire_file_span(std::size_t n) {
    const State &s = *g;
    const OutFile &o = s.wire_file;
    const uint64_t limit = s.cfg.limits.wire_bytes;
    if (o.written < limit)
        return std::min<uint64_t>({n, limit - o.written, (kWireBufFlush - s.wire_buf.size()) / 2});
    return o.cut ? n : 1;
}

// A span of data bytes taken (at most wire_file_span()), for wire.bin: as
// wire_file_byte(1, b) for each.
void wire_file_run(const uint8_t *bytes, std::size_t n) {
    State &s = *g;
    OutFile &o = s.wire_file;
    if (o.written < s.cfg.limits.wire_bytes) {
        const std::size_t at = s.wire_buf.size();
        s.wire_buf.resize(at + 2 * n);
        uint8_t *p = s.wire_buf.data() + at;
        for (std::size_t i = 0; i < n; i++) {
            p[2 * i] = 1;
            p[2 * i + 1] = bytes[i];
        }
        o.written += n;
        if (s.wire_buf.size() >= kWireBufFlush) flush_wire_file();
    } else if (!o.cut) {
        for (std::size_t i = 0; i < n; i++) wire_file_byte(1, bytes[i]);
    } else {
        o.dropped += n;
    }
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
            o->f = nullptr;
            file_error(*o, errno ? errno : EIO);
        }
        o->f = nullptr;
    }
}

void open_files() {
    State &s = *g;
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
    put_line(s.events_file,
             "{\"t\":0," + jevent("run") + jnum("format", kEventFormat) + jnum("width", kWidth) +
                 jnum("height", kHeight) + jnum("busy_power_on_ns", kPowerOnNs) +
                 jnum("busy_power_off_ns", kPowerOffNs) + jnum("busy_full_ns", kFullRefreshNs) +
                 jnum("busy_fast_ns", kFastRefreshNs) + jnum("busy_partial_ns", kPartialRefreshNs) + "}",
             "");
}

// ---- the panel's picture ----

// The eight pixels of a plane byte (most significant bit leftmost), 1 = ink,
// as they land in a row of the picture: normal scan left to right, reversed
// scan right to left.
struct ByteTable {
    uint8_t normal[256][8];
    uint8_t reversed[256][8];
    ByteTable() {
        for (int v = 0; v < 256; v++)
            for (int i = 0; i < 8; i++) {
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
        out = s.shown;
        const Window w = current_window();
        x0 = std::max(w.x0, 0);
        x1 = std::min(w.x1, kWidth - 1);
        y0 = std::max(w.y0, 0);
        y1 = std::min(w.y1, kHeight - 1);
    }
    // Panel setting bit 2: normal horizontal scan; polarity bit 0: a 1 bit shows white.
    const bool normal = (s.regs.panel & 0x04) != 0;
    const uint8_t flip = (s.regs.polarity[0] & 0x01) ? 1 : 0;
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
                    std::memcpy(dst + kWidth - 8 - c, kByteTable.reversed[v], 8);
                }
            }
        }
        for (; c <= x1; c++) {
            const uint8_t bit = (row[c >> 3] >> (7 - (c & 7))) & 1u;
            dst[normal ? c : kWidth - 1 - c] = bit ^ flip;
        }
    }
}

// A refresh's busy period ended at `at`: its picture shows, is recorded as a
// screen and written as a PNG file.
void record_screen(uint64_t at) {
    State &s = *g;
    s.shown.swap(s.pending_ink);
    s.screen_count++;
    Screen scr;
    scr.index = s.screen_count;
    scr.kind = s.refresh_kind;
    scr.t_ns = at;
    if (s.screens.size() < kMaxScreenInk) scr.ink = s.shown;
    const std::string text = "screen " + std::to_string(s.screen_count) + " " + s.refresh_kind;
    const std::string f = jevent("screen") + jnum("screen", static_cast<uint64_t>(s.screen_count)) +
                          jtext("refresh", s.refresh_kind) + jnum("start", s.refresh_start) +
                          jwin("window", s.refresh_win);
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
        if (files && s.screens_unwritten++ == 0) {
            const std::string limit = std::to_string(s.cfg.limits.png_files);
            log_at(at, "cut: screens after the first " + limit + " are not written as PNG files",
                   jevent("cut") + jtext("output", "screens") +
                       jnum("limit", static_cast<uint64_t>(s.cfg.limits.png_files)));
            if (s.cfg.verbose >= 1)
                std::fprintf(stderr,
                             "epd-sim: cut: screens after the first %s are not written as PNG files\n",
                             limit.c_str());
        }
    }
    if (s.screens.size() < kMaxScreensKept) s.screens.push_back(std::move(scr));
}

} // namespace detail

using namespace detail;

const std::vector<Screen> &screens() {
    ensure();
    settle();
    return g->screens;
}

const std::vector<uint8_t> &shown() {
    ensure();
    settle();
    return g->shown;
}

} // namespace epdsim
