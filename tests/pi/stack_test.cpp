// The lgpio build end to end: panel operations through pi_gpio and the
// emulated lgpio into the emulated panel, and what the panel then shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"

namespace {

// 1 = black, row-major 800 x 480, from a frame whose 1 bits are `one`.
std::vector<uint8_t> shown_as(const std::vector<uint8_t> &frame, bool one_is_black) {
    std::vector<uint8_t> ink(800 * 480);
    for (int i = 0; i < 800 * 480; i++) {
        const bool bit = (frame[i / 8] >> (7 - i % 8)) & 1;
        ink[i] = bit == one_is_black;
    }
    return ink;
}

class LgpioStack : public testing::Test {
protected:
    void SetUp() override {
        // Kept, so the screens can be looked at; a folder per test, as tests run in parallel.
        epdsim::configure(epdsim::in_process_config(
            std::string(OUT_DIR) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name()));
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { EXPECT_EQ(epdsim::diagnostics().size(), 0u); }
};

TEST_F(LgpioStack, FullScreensShowTheNewDataPlane) {
    std::vector<uint8_t> picture(48000);
    for (size_t i = 0; i < picture.size(); i++)  // diagonal stripes, a different byte per row
        picture[i] = static_cast<uint8_t>(0x0F << (i / 100 % 4) | (i / 100 % 7 == 0 ? 0xFF : 0));
    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_WhiteScreen_Black();
    EPD_WhiteScreen_ALL(picture.data());
    EPD_DeepSleep();
    // The GUI configuration reverses each row.
    EPD_Init_Gui();
    EPD_WhiteScreen_ALL(picture.data());
    EPD_DeepSleep();

    const auto &screens = epdsim::screens();
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[0].ink, std::vector<uint8_t>(800 * 480, 0));
    EXPECT_EQ(screens[1].ink, std::vector<uint8_t>(800 * 480, 1));
    const std::vector<uint8_t> want = shown_as(picture, true);
    EXPECT_TRUE(screens[2].ink == want);
    std::vector<uint8_t> mirrored(800 * 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++) mirrored[y * 800 + x] = want[y * 800 + 799 - x];
    EXPECT_TRUE(screens[3].ink == mirrored);
    for (const auto &s : screens) EXPECT_EQ(s.kind, "full");
}

TEST_F(LgpioStack, PartialWritesChangeOnlyTheirWindow) {
    EPD_Init();
    EPD_WhiteScreen_White_Basemap();
    EPD_Init_Part();
    // A 16 x 4 black box with a white centre at the unaligned column 241, row 10.
    const std::vector<uint8_t> box = {0x00, 0x00, 0x7F, 0xFE, 0x7F, 0xFE, 0x00, 0x00};
    EPD_Dis_Part(241, 10, box.data(), 4, 16);
    // A whole frame through the partial path: a 1 bit is white now.
    std::vector<uint8_t> frame(48000, 0xFF);
    frame[0] = 0x00;  // the top-left 8 pixels black
    EPD_Dis_PartAll(frame.data());
    EPD_DeepSleep();

    const auto &screens = epdsim::screens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1].kind, "partial");
    std::vector<uint8_t> want(800 * 480, 0);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 16; c++)
            want[(10 + r) * 800 + 241 + c] = !((box[r * 2 + c / 8] >> (7 - c % 8)) & 1);
    EXPECT_TRUE(screens[1].ink == want);
    EXPECT_TRUE(screens[2].ink == shown_as(frame, false));
}

}  // namespace
