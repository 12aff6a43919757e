// What the panel shows for a panel frame (480 rows of 100 bytes, most
// significant bit leftmost): 800 x 480 pixels, row-major, 1 = black.
#pragma once

#include <cstdint>
#include <vector>

namespace epdtest {

constexpr int kPanelWidth = 800;
constexpr int kPanelHeight = 480;

// `one_is_black`: the full-refresh configurations show a 1 bit black, the
// partial-refresh configuration white. No frame (nullptr): a white panel.
inline std::vector<uint8_t> frame_ink(const uint8_t *frame, bool one_is_black = true) {
    std::vector<uint8_t> ink(kPanelWidth * kPanelHeight, 0);
    if (frame == nullptr) return ink;
    for (int i = 0; i < kPanelWidth * kPanelHeight; i++) {
        const bool bit = (frame[i / 8] >> (7 - i % 8)) & 1;
        ink[i] = bit == one_is_black;
    }
    return ink;
}

} // namespace epdtest
