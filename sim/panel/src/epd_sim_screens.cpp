// The panel emulator's screens: the picture a refresh shows, built from the
// new-data plane under the polarity and scan direction, and each screen as a
// record and a PNG.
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
