// The lgpio build end to end: panel operations through pi_gpio and the
// emulated lgpio into the emulated panel, and what the panel then shows.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "frame_ink.h"
#include "lgpio_sim.h"

namespace {

std::vector<uint8_t> shown_as(const std::vector<uint8_t> &frame, bool one_is_black) {
    return epdtest::frame_ink(frame.data(), one_is_black);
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
    for (size_t i = 0; i < picture.size(); i++) // diagonal stripes, a different byte per row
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
    frame[0] = 0x00; // the top-left 8 pixels black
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

// Every operation, once with one byte per transfer and once with block
// transfers: the panel takes the same bytes with the same DC levels and shows
// the same screens. In block mode no transfer exceeds spidev's 4096 bytes,
// a plane costs at most 13 SPI calls, and a refresh's busy wait rests 1 ms
// between reads.
TEST(BlockTransfers, ThePanelReceivesTheSameEitherWay) {
    std::vector<uint8_t> picture(48000);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = static_cast<uint8_t>(i * 131u + (i >> 9));
    std::vector<uint8_t> glyphs(5 * 624);
    for (size_t i = 0; i < glyphs.size(); i++) glyphs[i] = static_cast<uint8_t>(i * 37u + 5u);
    const std::vector<uint8_t> window(16 * 40 / 8, 0x3C);
    const unsigned char *g = glyphs.data();
    auto every_operation = [&] {
        EPD_Init();
        EPD_WhiteScreen_White();
        EPD_WhiteScreen_Black();
        EPD_WhiteScreen_ALL(picture.data());
        EPD_DeepSleep();
        EPD_Init_Fast();
        EPD_WhiteScreen_ALL_Fast(picture.data());
        EPD_DeepSleep();
        EPD_Init_Gui();
        EPD_WhiteScreen_White_Basemap();
        EPD_DeepSleep();
        EPD_Init();
        EPD_SetRAMValue_BaseMap(picture.data());
        EPD_Init_Part();
        EPD_Dis_Part(248, 96, window.data(), 40, 16);
        EPD_Dis_Part_RAM(240, 180, g, g + 624, g + 2 * 624, g + 3 * 624, g + 4 * 624, 5, 104, 48);
        EPD_Update();
        EPD_Dis_Part_Time(240, 180, g + 624, g, g + 2 * 624, g, g + 4 * 624, 5, 104, 48);
        EPD_Dis_PartAll(picture.data());
        EPD_DeepSleep();
    };
    struct Run {
        std::vector<uint16_t> wire;
        std::vector<std::vector<uint8_t>> screens;
        size_t diagnostics = 0;
        std::string first_diagnostic;
        uint64_t spi_calls = 0, largest = 0, busy_reads = 0, sleeps_1ms = 0;
    };
    auto run = [&](int blocks) {
        epdsim::configure(epdsim::in_process_config());
        lgsim::reset();
        lgsim::set_board(lgsim::board_of(lgsim::Layout::Pi4));
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(EPD_GPIO_Check("stack_test"), 0);
        EPD_Set_Block_Transfers(blocks);
        lgsim::trace(true);
        every_operation();
        EPD_Set_Block_Transfers(0);
        Run r;
        r.wire = epdsim::wire();
        for (const auto &s : epdsim::screens()) r.screens.push_back(s.ink);
        r.diagnostics = epdsim::diagnostics().size();
        if (r.diagnostics > 0) r.first_diagnostic = epdsim::diagnostics()[0].text;
        for (const auto &c : lgsim::calls()) {
            if (c.name == "lgSpiWrite") {
                r.spi_calls++;
                r.largest = std::max<uint64_t>(r.largest, static_cast<uint64_t>(c.args.at(1)));
            }
            if (c.name == "lgGpioRead") r.busy_reads += c.repeat;
            if (c.name == "lguSleep" && c.real_arg == 0.001) r.sleeps_1ms++;
        }
        lgsim::trace(false);
        return r;
    };
    const Run bytes = run(0);
    const Run blocks = run(1);
    EXPECT_EQ(bytes.diagnostics, 0u) << bytes.first_diagnostic;
    EXPECT_EQ(blocks.diagnostics, 0u);
    ASSERT_GT(bytes.wire.size(), 9u * 48000);
    EXPECT_TRUE(blocks.wire == bytes.wire) << "the panel received other bytes or DC levels";
    ASSERT_EQ(blocks.screens.size(), bytes.screens.size());
    for (size_t i = 0; i < bytes.screens.size(); i++)
        EXPECT_TRUE(blocks.screens[i] == bytes.screens[i]) << "screen " << i + 1;
    EXPECT_EQ(bytes.largest, 1u);
    EXPECT_EQ(blocks.largest, 4096u);
    EXPECT_LT(blocks.spi_calls * 20, bytes.spi_calls);
    // Both have the 1 ms pause after every refresh command; only block mode
    // rests between busy reads.
    EXPECT_GT(blocks.sleeps_1ms, bytes.sleeps_1ms + 1000) << "a block-mode busy wait rests between reads";
    EXPECT_LT(blocks.busy_reads * 100, bytes.busy_reads);
}

} // namespace
