// Text: characters pixel for pixel, string wrapping at the right edge, the
// bottom edge and both, numbers, and the time layout in every font.
//
// Placement is checked against an oracle canvas on which the expected cells
// are drawn one by one with Gui_Draw_Char, as ink cells with paper strokes
// so that every cell, and the order of overlapping ones, shows.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "epd_gui.h"
#include "guarded_canvas.h"

using guitest::GuardedCanvas;

namespace {

struct Cell {
    uint16_t x, y;
    char code;
};

const uint16_t kCellBack = GUI_INK; // opaque ink cell ...
const uint16_t kStroke = GUI_PAPER; // ... with paper strokes

std::vector<uint8_t> oracle(const std::vector<Cell> &cells, const FontDef *font) {
    GuardedCanvas canvas(800, 480);
    for (const Cell &c : cells) {
        Gui_Draw_Char(c.x, c.y, static_cast<uint8_t>(c.code), font, kCellBack, kStroke);
    }
    return canvas.bytes();
}

TEST(GuiText, CharacterIsItsGlyph) {
    GuardedCanvas canvas(800, 480);
    Gui_Draw_Char(3, 4, 'A', &Font16, GUI_PAPER, GUI_INK);
    const uint8_t *glyph = Font16.Glyphs + ('A' - 32) * 32;
    guitest::Pixels expected;
    for (int r = 0; r < 16; r++) {
        for (int k = 0; k < 11; k++) {
            if (glyph[r * 2 + k / 8] & (0x80 >> (k % 8))) expected.emplace_back(3 + k, 4 + r);
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(canvas.ink(), expected);
}

TEST(GuiText, CharacterBackgroundAndBounds) {
    struct Case {
        const char *what;
        uint16_t x, y;
        uint8_t code;
        uint16_t bg, fg;
        guitest::Pixels expected;
    };
    const Case cases[] = {
        {"space, transparent", 10, 10, ' ', 0, 255, {}},
        {"space, ink cell", 10, 10, ' ', 255, 0, guitest::block(10, 10, 16, 21)},
        {"beyond the view", 801, 10, 'A', 255, 0, {}},
        {"on the view's edge", 800, 10, 'A', 255, 0, {}},
        {"clipped at the right", 795, 10, ' ', 255, 0, guitest::block(795, 10, 799, 21)},
        {"clipped at the bottom", 10, 470, ' ', 255, 0, guitest::block(10, 470, 16, 479)},
        {"wrapped far left", 65533, 10, ' ', 255, 0, {}},
        {"code 31", 10, 10, 31, 255, 0, {}},
        {"code 127", 10, 10, 127, 255, 0, {}},
        {"code 200", 10, 10, 200, 255, 0, {}},
        {"code 0", 10, 10, 0, 255, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuardedCanvas canvas(800, 480);
        Gui_Draw_Char(c.x, c.y, c.code, &Font12, c.bg, c.fg);
        EXPECT_EQ(canvas.ink(), c.expected);
        EXPECT_TRUE(canvas.guards_intact());
    }
}

// A background other than 0 and 255 paints the cell's empty pixels paper.
TEST(GuiText, OpaquePaperBackground) {
    GuardedCanvas canvas(800, 480);
    Gui_Clear(0xFF);
    Gui_Draw_Char(8, 0, '0', &Font12, 1, GUI_INK);
    static const uint8_t zero[12] = {0x00, 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00, 0x00};
    for (int r = 0; r < 12; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(canvas.body()[r * 100 + 1], zero[r] | 0x01); // column 15 is outside the cell
        EXPECT_EQ(canvas.body()[r * 100 + 0], 0xFF);
    }
    EXPECT_EQ(canvas.body()[12 * 100 + 1], 0xFF);
}

TEST(GuiText, StringPlacementAndWrapping) {
    struct Case {
        const char *what;
        uint16_t x, y;
        std::string text;
        const FontDef *font;
        std::vector<Cell> cells;
    };
    std::vector<Case> cases = {
        {"one line",
         30,
         120,
         "abcdefg",
         &Font12,
         {{30, 120, 'a'},
          {37, 120, 'b'},
          {44, 120, 'c'},
          {51, 120, 'd'},
          {58, 120, 'e'},
          {65, 120, 'f'},
          {72, 120, 'g'}}},
        {"Font24",
         57,
         240,
         "VELLUMINK",
         &Font24,
         {{57, 240, 'V'},
          {74, 240, 'E'},
          {91, 240, 'L'},
          {108, 240, 'L'},
          {125, 240, 'U'},
          {142, 240, 'M'},
          {159, 240, 'I'},
          {176, 240, 'N'},
          {193, 240, 'K'}}},
        {"right edge",
         790,
         100,
         "WXYZ",
         &Font12,
         {{790, 100, 'W'}, {790, 112, 'X'}, {790, 124, 'Y'}, {790, 136, 'Z'}}},
        {"exact fit", 786, 10, "ab", &Font12, {{786, 10, 'a'}, {793, 10, 'b'}}},
        {"bottom edge",
         10,
         470,
         "abcd",
         &Font12,
         {{17, 470, 'a'}, {31, 470, 'b'}, {45, 470, 'c'}, {59, 470, 'd'}}},
        {"both edges",
         779,
         460,
         "abcdef",
         &Font12,
         {{779, 460, 'a'},
          {786, 460, 'b'},
          {793, 460, 'c'},
          {786, 460, 'd'},
          {793, 460, 'e'},
          {786, 460, 'f'}}},
        {"codes without a glyph advance a cell",
         10,
         10,
         "a\x01"
         "b\xC8"
         "c",
         &Font8,
         {{10, 10, 'a'}, {20, 10, 'b'}, {30, 10, 'c'}}},
        {"empty", 10, 10, "", &Font8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> expected = oracle(c.cells, c.font);
        GuardedCanvas canvas(800, 480);
        Gui_Draw_Str(c.x, c.y, c.text.c_str(), c.font, kCellBack, kStroke);
        EXPECT_EQ(canvas.bytes(), expected);
        EXPECT_TRUE(canvas.guards_intact());
    }
}

// On a view narrower and lower than one cell every character wraps both
// ways, landing one cell right of the start: on a 20 x 10 view each one
// lands at (17, 0) and is clipped there, so the last one is what shows; on a
// 1 x 1 view that position is beyond the view and nothing is drawn.
TEST(GuiText, StringOnTinyCanvases) {
    std::vector<uint8_t> expected;
    {
        GuardedCanvas canvas(20, 10);
        Gui_Draw_Char(17, 0, 'd', &Font24, kCellBack, kStroke);
        expected = canvas.bytes();
        EXPECT_FALSE(canvas.ink().empty());
    }
    {
        GuardedCanvas canvas(20, 10);
        Gui_Draw_Str(0, 0, "Hello, world", &Font24, kCellBack, kStroke);
        EXPECT_EQ(canvas.bytes(), expected);
        EXPECT_TRUE(canvas.guards_intact());
    }
    {
        GuardedCanvas canvas(1, 1);
        Gui_Draw_Str(0, 0, "Hello, world", &Font24, kCellBack, kStroke);
        EXPECT_TRUE(canvas.ink().empty());
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST(GuiText, Numbers) {
    struct Case {
        int32_t number;
        const char *text;
    };
    const Case cases[] = {
        {12345, "12345"}, {2147483647, "2147483647"}, {7, "7"}, {0, "0"},
        {-42, "-42"},     {INT32_MIN, "-2147483648"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> expected;
        {
            GuardedCanvas canvas(800, 480);
            Gui_Draw_Str(700, 100, c.text, &Font16, kCellBack, kStroke);
            expected = canvas.bytes();
        }
        GuardedCanvas canvas(800, 480);
        Gui_Draw_Num(700, 100, c.number, &Font16, kCellBack, kStroke);
        EXPECT_EQ(canvas.bytes(), expected);
    }
    GuardedCanvas canvas(800, 480);
    Gui_Draw_Num(801, 100, 5, &Font8, kCellBack, kStroke);
    Gui_Draw_Num(10, 481, 5, &Font8, kCellBack, kStroke);
    EXPECT_TRUE(canvas.ink().empty());
}

// The eight cells of HH:MM:SS at x = 100 in each font, in drawing order.
TEST(GuiText, TimeLayoutInEveryFont) {
    struct Layout {
        const FontDef *font;
        uint16_t at[8];
    };
    const Layout layouts[] = {
        {&Font8, {100, 105, 108, 112, 117, 121, 125, 130}},
        {&Font12, {100, 107, 111, 117, 124, 130, 135, 142}},
        {&Font16, {100, 111, 118, 127, 138, 147, 155, 166}},
        {&Font20, {100, 114, 124, 135, 149, 160, 170, 184}},
        {&Font24, {100, 117, 129, 142, 159, 172, 185, 202}},
    };
    struct Clock {
        TimeDef time;
        const char *shown;
    };
    const Clock clocks[] = {
        {{12, 34, 56}, "12:34:56"},
        {{7, 5, 0}, "07:05:00"},
        {{99, 100, 255}, "99:--:--"}, // no two-digit form: dashes
    };
    for (const Layout &l : layouts) {
        for (const Clock &c : clocks) {
            SCOPED_TRACE(testing::Message() << "font " << l.font->GlyphHeight << " " << c.shown);
            std::vector<Cell> cells;
            for (int i = 0; i < 8; i++) cells.push_back({l.at[i], 50, c.shown[i]});
            const std::vector<uint8_t> expected = oracle(cells, l.font);
            GuardedCanvas canvas(800, 480);
            Gui_draw_time(100, 50, &c.time, l.font, kCellBack, kStroke);
            EXPECT_EQ(canvas.bytes(), expected);
        }
    }
}

// No entry test and no wrapping of its own: cells past the right edge are
// clipped one by one.
TEST(GuiText, TimeAtTheRightEdge) {
    const TimeDef t = {12, 34, 56};
    const std::vector<uint8_t> expected = oracle({{790, 0, '1'}, {797, 0, '2'}}, &Font12);
    GuardedCanvas canvas(800, 480);
    Gui_draw_time(790, 0, &t, &Font12, kCellBack, kStroke);
    EXPECT_EQ(canvas.bytes(), expected);
    EXPECT_TRUE(canvas.guards_intact());
}

// A missing string, font or time record draws nothing, and the calls around
// it draw as usual.
TEST(GuiText, NullArgumentsDrawNothing) {
    GuardedCanvas canvas(800, 480);
    const TimeDef t = {12, 34, 56};
    Gui_Draw_Str(10, 10, nullptr, &Font12, GUI_INK, 0);
    Gui_Draw_Str(10, 10, "AB", nullptr, GUI_INK, 0);
    Gui_Draw_Num(10, 10, 42, nullptr, GUI_INK, 0);
    Gui_draw_time(10, 10, nullptr, &Font12, GUI_INK, 0);
    Gui_draw_time(10, 10, &t, nullptr, GUI_INK, 0);
    Gui_Draw_Char(10, 10, 'A', nullptr, GUI_INK, 0);
    EXPECT_TRUE(canvas.ink().empty());
    Gui_draw_time(10, 10, &t, &Font12, GUI_INK, 0);
    EXPECT_FALSE(canvas.ink().empty());
    EXPECT_TRUE(canvas.guards_intact());
}

} // namespace
