// The graphics page: the pixels its shapes fix on the canvas, and the page
// as the emulated panel shows it after the whole sequence (GUI configuration,
// one frame write and refresh, deep sleep, pause).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "epd_gui.h"
#include "epd_panel.h"
#include "epd_sim.h"
#include "graphics_page.h"
#include "lgpio_sim.h"

namespace {

// View pixel (x, y) of the page: the canvas keeps mirror mode 1, so view
// column x is buffer column 799 - x.
bool page(int x, int y) {
    const int col = 799 - x;
    return image[y * 100 + col / 8] & (0x80 >> (col % 8));
}

struct Box {
    int x0, y0, x1, y1; // inclusive
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A text's cells: len cells of w x h from (x, y).
Box text_box(int x, int y, int len, const FontDef &f) {
    return {x, y, x + len * f.GlyphWidth - 1, y + f.GlyphHeight - 1};
}

void draw_page() {
    Image_Init(image, 800, 480, 0, 0);
    Demo_Graphics_Draw();
}

TEST(GuiPage, ShapesWhereTheyAreFixed) {
    draw_page();
    EXPECT_EQ(Image.MirrorMode, 1);

    // The two lines: row 0 whole; column 0 from row 2 (row 1 is left clear,
    // (1, 1) being the first dot's pixel).
    for (int x = 0; x < 800; x++) EXPECT_TRUE(page(x, 0)) << x;
    for (int y = 2; y < 480; y++) EXPECT_TRUE(page(0, y)) << y;
    EXPECT_FALSE(page(0, 1));

    struct Fixed {
        const char *what;
        Box box;
        bool ink;
    };
    const Fixed fixed[] = {
        {"dot 1", {1, 1, 1, 1}, true},
        {"dot 2", {3, 3, 4, 4}, true},
        {"dot 4", {4, 39, 7, 42}, true},
        {"dot 8", {4, 54, 11, 61}, true},
        {"outline top", {19, 19, 99, 19}, true},
        {"outline bottom", {19, 89, 99, 89}, true},
        {"outline left", {19, 19, 19, 89}, true},
        {"outline right", {99, 19, 99, 89}, true},
        {"outline inside", {20, 20, 98, 88}, false},
        {"filled", {119, 34, 169, 73}, true},
        {"filled, one row short", {119, 74, 169, 74}, false},
        {"circle 30 bottom", {259, 89, 259, 89}, true},
        {"circle 30 right", {289, 59, 289, 59}, true},
        {"circle 30 left", {229, 59, 229, 59}, true},
        {"circle 30 top", {259, 29, 259, 29}, true},
        {"circle 30 inside", {240, 40, 278, 78}, false},
        {"disc 18", {310, 50, 328, 68}, true},
        {"disc 18 edges", {319, 41, 319, 77}, true},
        {"below disc 18", {319, 78, 319, 78}, false},
    };
    for (const Fixed &f : fixed) {
        for (int y = f.box.y0; y <= f.box.y1; y++) {
            for (int x = f.box.x0; x <= f.box.x1; x++) {
                ASSERT_EQ(page(x, y), f.ink) << f.what << " at " << x << ", " << y;
            }
        }
    }
}

// Every ink pixel belongs to a shape or a text, and every text drew.
TEST(GuiPage, NothingElseOnThePage) {
    draw_page();
    const Box texts[] = {
        text_box(30, 120, 7, Font12), text_box(150, 118, 12, Font16), text_box(50, 140, 12, Font20),
        text_box(50, 165, 6, Font20), text_box(50, 190, 16, Font20),  text_box(50, 215, 15, Font20),
        text_box(57, 240, 9, Font24),
    };
    const Box shapes[] = {
        {0, 0, 799, 0},     {0, 0, 0, 479},     {1, 1, 11, 61},     {19, 19, 99, 89},
        {119, 34, 169, 73}, {229, 29, 289, 89}, {301, 41, 337, 77},
    };
    int ink_in_text[7] = {};
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 800; x++) {
            if (!page(x, y)) continue;
            bool known = false;
            for (const Box &b : shapes) known = known || b.holds(x, y);
            for (int i = 0; i < 7; i++) {
                if (texts[i].holds(x, y)) {
                    ink_in_text[i]++;
                    known = true;
                }
            }
            ASSERT_TRUE(known) << "stray ink at " << x << ", " << y;
        }
    }
    for (int i = 0; i < 7; i++) EXPECT_GT(ink_in_text[i], 20) << "text " << i;
}

// The whole page on the emulated panel: one full refresh, and the panel shows
// the canvas unmirrored (mirror mode 1 undone by the GUI configuration).
TEST(GuiPage, PanelShowsTheCanvasUnmirrored) {
    const epdsim::Config config = epdsim::in_process_config(GUI_PAGE_OUT);
    std::filesystem::remove_all(config.out_dir);
    std::filesystem::create_directories(config.out_dir);
    epdsim::configure(config);
    lgsim::reset();

    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    lgsim::trace(true);
    testing::internal::CaptureStdout();
    Demo_Graphics_Page();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the page prints nothing

    EXPECT_TRUE(epdsim::diagnostics().empty()) << epdsim::diagnostics()[0].text;
    ASSERT_EQ(epdsim::screens().size(), 1u);
    const epdsim::Screen &screen = epdsim::screens().back();
    EXPECT_EQ(screen.kind, "full");
    ASSERT_EQ(screen.ink.size(), 800u * 480u);
    int differ = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 800; x++) differ += (screen.ink[y * 800 + x] != 0) != page(x, y);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(std::filesystem::exists(screen.png_path)) << screen.png_path;

    // One refresh, and the frame went out as the canvas bytes.
    int refreshes = 0;
    for (const epdsim::Command &c : epdsim::commands()) {
        if (c.code == 0x12) refreshes++;
        if (c.code == 0x13) {
            EXPECT_EQ(c.data, std::vector<uint8_t>(image, image + sizeof image));
        }
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(epdsim::panel_state().asleep);

    // The pause after the page: one sleep of 3 s, the last call.
    const auto &calls = lgsim::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "lguSleep");
    EXPECT_DOUBLE_EQ(calls.back().real_arg, 3.0);
    lgsim::trace(false);
}

} // namespace
