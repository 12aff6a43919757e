// A canvas buffer with guard bytes on both sides, bound with Image_Init.
// The guards hold a pattern that must survive every operation; under
// AddressSanitizer they are also poisoned, so a read of them stops the test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "epd_gui.h"

#if defined(__SANITIZE_ADDRESS__)
#define GUI_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUI_TEST_ASAN 1
#endif
#endif
#ifdef GUI_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace guitest {

class GuardedCanvas {
  public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA5;

    GuardedCanvas(uint16_t width, uint16_t height, uint16_t rotation = 0, int mirror = 0)
        : width_(width),
          height_(height),
          row_bytes_((width + 7u) / 8u),
          size_(row_bytes_ * height),
          mem_(size_ + 2 * kGuard, kPattern) {
        for (size_t i = 0; i < size_; i++) body()[i] = 0;
        poison(true);
        Image_Init(body(), width, height, rotation, 0);
        if (mirror >= 0) Gui_SetMirror(static_cast<uint8_t>(mirror));
    }
    ~GuardedCanvas() { poison(false); }
    GuardedCanvas(const GuardedCanvas &) = delete;
    GuardedCanvas &operator=(const GuardedCanvas &) = delete;

    uint8_t *body() { return mem_.data() + kGuard; }
    const uint8_t *body() const { return mem_.data() + kGuard; }
    size_t size() const { return size_; }
    size_t row_bytes() const { return row_bytes_; }
    std::vector<uint8_t> bytes() const { return {body(), body() + size_}; }

    bool guards_intact() {
        poison(false);
        bool ok = true;
        for (size_t i = 0; i < kGuard; i++) {
            ok = ok && mem_[i] == kPattern && mem_[kGuard + size_ + i] == kPattern;
        }
        poison(true);
        return ok;
    }

    // Memory pixel (X, Y) of the buffer.
    bool mem(unsigned x, unsigned y) const { return body()[y * row_bytes_ + x / 8] & (0x80u >> (x % 8)); }
    // Every set memory pixel, row by row (for rotation 0 and mirror 0 these
    // are the view pixels).
    std::vector<std::pair<int, int>> ink() const {
        std::vector<std::pair<int, int>> out;
        for (unsigned y = 0; y < height_; y++) {
            for (unsigned x = 0; x < width_; x++) {
                if (mem(x, y)) out.emplace_back(static_cast<int>(x), static_cast<int>(y));
            }
        }
        return out;
    }

  private:
    void poison(bool on) {
#ifdef GUI_TEST_ASAN
        if (on) {
            ASAN_POISON_MEMORY_REGION(mem_.data(), kGuard);
            ASAN_POISON_MEMORY_REGION(mem_.data() + kGuard + size_, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(mem_.data(), mem_.size());
        }
#else
        (void)on;
#endif
    }

    unsigned width_, height_;
    size_t row_bytes_;
    size_t size_;
    std::vector<uint8_t> mem_;
};

using Pixels = std::vector<std::pair<int, int>>;

// The pixels of the rectangle x0..x1, y0..y1 (inclusive), row by row.
inline Pixels block(int x0, int y0, int x1, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) p.emplace_back(x, y);
    }
    return p;
}

// Sorted row by row and without repeats, the order ink() returns.
inline Pixels normalized(Pixels p) {
    std::sort(p.begin(), p.end(), [](const std::pair<int, int> &a, const std::pair<int, int> &b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
}

// Rows of '#' and '.' into pixels, the first character at (x0, y0).
inline Pixels from_art(int x0, int y0, const std::vector<const char *> &rows) {
    Pixels p;
    for (size_t r = 0; r < rows.size(); r++) {
        for (int c = 0; rows[r][c] != '\0'; c++) {
            if (rows[r][c] == '#') p.emplace_back(x0 + c, y0 + static_cast<int>(r));
        }
    }
    return p;
}

} // namespace guitest
