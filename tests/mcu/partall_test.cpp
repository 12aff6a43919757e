// The firmware's EPD_Dis_PartAll: a window picture placed in a white panel
// frame, cut at the panel's edges, for aligned and unaligned windows. Each
// picture lives in a buffer of exactly its size, so a read outside it shows
// under AddressSanitizer.
#include <algorithm>
#include <ostream>

#include "epd_mcu.h"
#include "epd_ops.h"
#include "fw_fixture.h"

namespace {

struct Window {
    const char *name;
    uint32_t x_start, y_start, rows, line; // line: PART_LINE, width in pixels
};

std::vector<uint8_t> picture_for(const Window &w) {
    std::vector<uint8_t> pic(static_cast<size_t>(w.line / 8) * w.rows);
    uint32_t seed = 0x2545F491u ^ w.x_start ^ (w.line << 8);
    for (uint8_t &b : pic) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return pic;
}

// The frame as the definition says it, pixel by pixel in 64-bit arithmetic:
// inside the window (width: the picture's whole bytes) the picture's bit,
// outside white (1).
std::vector<uint8_t> reference(const Window &w, const std::vector<uint8_t> &pic) {
    const uint64_t line_bytes = w.line / 8, width = line_bytes * 8;
    std::vector<uint8_t> frame(48000, 0xFF);
    for (uint64_t y = 0; y < 480; y++) {
        for (uint64_t x = 0; x < 800; x++) {
            if (y < w.y_start || y >= uint64_t{w.y_start} + w.rows) continue;
            if (x < w.x_start || x >= uint64_t{w.x_start} + width) continue;
            const uint64_t c = x - w.x_start;
            const int bit = (pic.at(line_bytes * (y - w.y_start) + c / 8) >> (7 - c % 8)) & 1;
            if (!bit) frame[y * 100 + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
        }
    }
    return frame;
}

void PrintTo(const Window &w, std::ostream *os) {
    *os << "(" << w.x_start << ", " << w.y_start << ", " << w.rows << " rows, " << w.line << " px)";
}

class PartAll : public testing::TestWithParam<Window> {};

TEST_P(PartAll, SendsOneWhiteFrameWithThePictureInItsWindow) {
    const Window w = GetParam();
    fw::power_on();
    fw::bring_up();
    EPD_Init();
    const size_t first = epdsim::commands().size();
    const std::vector<uint8_t> pic = picture_for(w);
    EPD_Dis_PartAll(w.x_start, w.y_start, pic.empty() ? nullptr : pic.data(), w.rows, w.line);

    const auto &cmds = epdsim::commands();
    ASSERT_EQ(cmds.size() - first, 3u);
    EXPECT_EQ(cmds[first].code, 0x50);
    EXPECT_EQ(cmds[first].data, (std::vector<uint8_t>{0xA9, 0x07}));
    const epdsim::Command &plane = cmds[first + 1];
    EXPECT_EQ(plane.code, 0x13);
    ASSERT_EQ(plane.count, 48000u);
    EXPECT_EQ(cmds[first + 2].code, 0x12);
    const std::vector<uint8_t> want = reference(w, pic);
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(plane.data[i], want[i]) << "row " << i / 100 << ", byte " << i % 100;
    EXPECT_TRUE(epdsim::diagnostics().empty()) << epdsim::diagnostics().front().text;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PartAll,
    testing::Values(
        // The firmware's own call: picture rows 120-359, columns 200-599.
        Window{"centre", 200, 120, 240, 400}, Window{"whole_panel", 0, 0, 480, 800},
        Window{"no_rows", 200, 120, 0, 400}, Window{"no_width", 200, 120, 240, 0},
        Window{"narrower_than_a_byte", 200, 120, 240, 5}, Window{"past_the_right_edge", 720, 10, 16, 400},
        Window{"past_the_bottom_edge", 0, 400, 240, 64}, Window{"past_both_edges", 792, 472, 100, 160},
        Window{"starts_right_of_the_panel", 800, 0, 8, 64}, Window{"starts_below_the_panel", 0, 480, 8, 64},
        // Sums that wrap in 32 bits must not bring the window back in.
        Window{"start_near_the_top_of_the_range", 0xFFFFFFF8u, 0xFFFFFFF0u, 64, 64},
        Window{"shifted_by_three_pixels", 203, 120, 24, 400},
        Window{"shifted_past_the_right_edge", 797, 0, 4, 64},
        Window{"width_not_whole_bytes", 200, 120, 24, 405}, Window{"shifted_and_ragged", 1, 1, 3, 13},
        Window{"one_row_at_row_0", 0, 0, 1, 64}, Window{"one_row_one_byte_at_row_0", 300, 0, 1, 8}),
    [](const testing::TestParamInfo<Window> &info) { return std::string(info.param.name); });

// The firmware's call spelled out as rows: 120 white rows, 240 rows of
// 25 white bytes, 50 picture bytes and 25 white bytes, 120 white rows.
TEST(PartAllLayout, CentredPictureRowsAreFramedByWhite) {
    fw::power_on();
    fw::bring_up();
    EPD_Init();
    const Window w{"centre", 200, 120, 240, 400};
    const std::vector<uint8_t> pic = picture_for(w);
    EPD_Dis_PartAll(200, 120, pic.data(), 240, 400);
    const std::vector<uint8_t> &plane = epdsim::commands().at(epdsim::commands().size() - 2).data;
    ASSERT_EQ(plane.size(), 48000u);
    for (int row = 0; row < 480; row++) {
        const uint8_t *r = &plane[row * 100];
        if (row < 120 || row >= 360) {
            EXPECT_EQ(std::count(r, r + 100, 0xFF), 100) << row;
            continue;
        }
        EXPECT_EQ(std::count(r, r + 25, 0xFF), 25) << row;
        EXPECT_TRUE(std::equal(r + 25, r + 75, &pic[(row - 120) * 50])) << row;
        EXPECT_EQ(std::count(r + 75, r + 100, 0xFF), 25) << row;
    }
}

} // namespace
