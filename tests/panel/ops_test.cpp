// The byte sequence of every panel operation, through a recording transport.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "epd_port.h"
#include "panel_script.h"

namespace {

using epdtest::Seq;
using rec::Event;
using rec::Op;

void expect_sequence(const std::vector<Event> &want, const std::function<void()> &op) {
    rec::events().clear();
    op();
    const auto &got = rec::events();
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    if (i == want.size() && i == got.size()) return;
    ADD_FAILURE() << "sequences differ at event " << i << " of " << want.size() << " (got " << got.size()
                  << "): want " << (i < want.size() ? epdtest::describe(want[i]) : std::string("end"))
                  << ", got " << (i < got.size() ? epdtest::describe(got[i]) : std::string("end"));
}

// Exactly sized buffers, so AddressSanitizer reports any read past them.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 131u + seed * 7u + (i >> 8));
    return v;
}

const std::vector<uint8_t> kPicture = pattern(48000, 1);

struct Case {
    const char *name;
    std::function<void()> call;
    std::vector<Event> want;
};

TEST(PanelOperations, EveryOperationSendsItsFixedSequence) {
    const Case cases[] = {
        {"EPD_Init", EPD_Init, Seq().full_config(0x1F).ev},
        {"EPD_Init_Gui", EPD_Init_Gui, Seq().full_config(0x1B).ev},
        {"EPD_Init_Fast", EPD_Init_Fast, Seq().fast_config().ev},
        {"EPD_Init_Part", EPD_Init_Part, Seq().part_config().ev},
        {"EPD_Update", EPD_Update, Seq().update().ev},
        {"EPD_DeepSleep", EPD_DeepSleep, Seq().deep_sleep().ev},
        {"EPD_WhiteScreen_White", EPD_WhiteScreen_White,
         Seq().cmd(0x10).fill(0x00, 48000).cmd(0x13).fill(0x00, 48000).update().ev},
        {"EPD_WhiteScreen_White_Basemap", EPD_WhiteScreen_White_Basemap,
         Seq().cmd(0x10).fill(0xFF, 48000).cmd(0x13).fill(0x00, 48000).update().ev},
        {"EPD_WhiteScreen_Black", EPD_WhiteScreen_Black,
         Seq().cmd(0x10).fill(0x00, 48000).cmd(0x13).fill(0xFF, 48000).update().ev},
        {"EPD_WhiteScreen_ALL", [] { EPD_WhiteScreen_ALL(kPicture.data()); },
         Seq().cmd(0x10).fill(0x00, 48000).cmd(0x13).bytes(kPicture).update().ev},
        {"EPD_WhiteScreen_ALL_Fast", [] { EPD_WhiteScreen_ALL_Fast(kPicture.data()); },
         Seq().cmd(0x10).fill(0x00, 48000).cmd(0x13).bytes(kPicture).update().ev},
        {"EPD_SetRAMValue_BaseMap", [] { EPD_SetRAMValue_BaseMap(kPicture.data()); },
         Seq().cmd(0x10).fill(0xFF, 48000).cmd(0x13).bytes(kPicture).update().ev},
        {"EPD_Dis_PartAll", [] { EPD_Dis_PartAll(kPicture.data()); },
         Seq()
             .partial_head({0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01})
             .bytes(kPicture)
             .update()
             .ev},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_sequence(c.want, c.call);
    }
}

TEST(PanelOperations, ClockUpdateInterleavesTheFiveGlyphsRowByRow) {
    std::vector<std::vector<uint8_t>> g;
    for (uint8_t k = 0; k < 5; k++) g.push_back(pattern(624, static_cast<uint8_t>(10 + k)));
    Seq want = Seq().partial_head({0x00, 0xF0, 0x01, 0xDE, 0x00, 0xB4, 0x01, 0x1A, 0x01});
    for (size_t r = 0; r < 104; r++)
        for (const auto &glyph : g) want.bytes(glyph, r * 6, 6);
    Seq ram = want;
    want.update().cmd(0x92);
    ASSERT_EQ(ram.ev.size(), 15u + 3120u);

    expect_sequence(want.ev, [&] {
        EPD_Dis_Part_Time(240, 180, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(), 5, 104,
                          48);
    });
    // Loading alone neither refreshes nor leaves partial mode.
    expect_sequence(ram.ev, [&] {
        EPD_Dis_Part_RAM(240, 180, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(), 5, 104,
                         48);
    });
}

TEST(PanelOperations, NumOnlyNarrowsTheWindowNotTheStrip) {
    std::vector<uint8_t> glyph = pattern(624, 3);
    // 4 x 48 = 192 columns from 240: the value before the last column is 430 (0x01AE).
    Seq want = Seq().partial_head({0x00, 0xF0, 0x01, 0xAE, 0x00, 0xB4, 0x01, 0x1A, 0x01});
    for (size_t r = 0; r < 104; r++)
        for (int k = 0; k < 5; k++) want.bytes(glyph, r * 6, 6);
    const uint8_t *p = glyph.data();
    expect_sequence(want.ev, [&] { EPD_Dis_Part_RAM(240, 180, p, p, p, p, p, 4, 104, 48); });
}

struct WindowCase {
    uint32_t x, y, rows, columns;
    std::vector<uint8_t> window;
    size_t bytes;
};

TEST(PanelOperations, PartialWindowBytesAndCounts) {
    const WindowCase cases[] = {
        // x_start goes out unaligned.
        {241, 0, 8, 16, {0x00, 0xF1, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x06, 0x01}, 16},
        // 8 rows x 257 columns: the product over 8 with the remainder dropped.
        {0, 0, 8, 257, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x06, 0x01}, 257},
        // 3 x 5 = 15 pixels: one byte.
        {16, 2, 3, 5, {0x00, 0x10, 0x00, 0x13, 0x00, 0x02, 0x00, 0x03, 0x01}, 1},
        // A last row of 256: the borrow reaches the high byte (0x00FF, not 0x01FF).
        {0, 0, 257, 8, {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xFF, 0x01}, 257},
        // Ends at 512 and 513 columns / rows: plain decrements within the low byte.
        {256, 256, 2, 256, {0x01, 0x00, 0x01, 0xFE, 0x01, 0x00, 0x01, 0x00, 0x01}, 64},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "window at " << c.x << "," << c.y << " of " << c.columns << " x " << c.rows);
        const std::vector<uint8_t> picture = pattern(c.bytes, 5);
        Seq want;
        want.partial_head(c.window).bytes(picture).update();
        expect_sequence(want.ev, [&] { EPD_Dis_Part(c.x, c.y, picture.data(), c.rows, c.columns); });
    }
}

// Windows at every edge. The end value (one below the last column or row)
// of one row at row 0 or one column at column 0 would be -1, and a start or
// end past 0xFFFF does not fit its two bytes: such a write sends nothing at
// all. Every window whose values fit keeps its bytes.
TEST(PanelOperations, WindowsAtTheEdges) {
    struct Edge {
        const char *name;
        uint32_t x, y, rows, columns;
        std::vector<uint8_t> window; // empty: nothing may be sent
    };
    const Edge cases[] = {
        {"one row at row 0", 0, 0, 1, 8, {}},
        {"one row at row 0, column 300", 300, 0, 1, 8, {}},
        {"no rows at row 0", 0, 0, 0, 8, {}},
        {"no rows at row 1", 0, 1, 0, 8, {}},
        {"one column at column 0", 0, 0, 8, 1, {}},
        {"no columns at column 1", 1, 0, 8, 0, {}},
        {"start past 0xFFFF", 0x10000, 0, 8, 8, {}},
        {"end value past 0xFFFF", 0xFFF8, 0, 8, 10, {}},
        {"sum wrapping 32 bits", 8, 0xFFFFFFF8u, 16, 8, {}},
        {"one row at row 1", 0, 1, 1, 8, {0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x01}},
        {"two rows at row 0", 0, 0, 2, 8, {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"one column at column 1", 1, 0, 8, 1, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01}},
        {"last row", 0, 479, 1, 8, {0x00, 0x00, 0x00, 0x06, 0x01, 0xDF, 0x01, 0xDE, 0x01}},
        {"bottom right byte", 792, 472, 8, 8, {0x03, 0x18, 0x03, 0x1E, 0x01, 0xD8, 0x01, 0xDE, 0x01}},
        {"whole panel", 0, 0, 480, 800, {0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x01, 0xDE, 0x01}},
        // No rows further down: the end value is still two bytes, sent as before.
        {"no rows at row 5", 0, 5, 0, 8, {0x00, 0x00, 0x00, 0x06, 0x00, 0x05, 0x00, 0x03, 0x01}},
        {"end value 0xFFFF", 0xFFF8, 0, 8, 9, {0xFF, 0xF8, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x06, 0x01}},
    };
    for (const Edge &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> picture = pattern((size_t(c.rows) * c.columns) / 8u, 9);
        Seq want;
        if (!c.window.empty()) want.partial_head(c.window).bytes(picture).update();
        expect_sequence(want.ev, [&] { EPD_Dis_Part(c.x, c.y, picture.data(), c.rows, c.columns); });
    }

    // The clock's writes, with a window of one glyph row at row 0: nothing,
    // not the refresh nor the end of partial mode either.
    const std::vector<uint8_t> g = pattern(6, 4);
    const uint8_t *p = g.data();
    expect_sequence({}, [&] { EPD_Dis_Part_RAM(240, 0, p, p, p, p, p, 5, 1, 48); });
    expect_sequence({}, [&] { EPD_Dis_Part_Time(240, 0, p, p, p, p, p, 5, 1, 48); });
    Seq one_row = Seq().partial_head({0x00, 0xF0, 0x01, 0xDE, 0x00, 0x01, 0x00, 0x00, 0x01});
    for (int k = 0; k < 5; k++) one_row.bytes(g, 0, 6);
    one_row.update().cmd(0x92);
    expect_sequence(one_row.ev, [&] { EPD_Dis_Part_Time(240, 1, p, p, p, p, p, 5, 1, 48); });
}

TEST(PanelOperations, GuiConfigurationDiffersFromFullInThePanelSettingOnly) {
    rec::events().clear();
    EPD_Init();
    const auto full = rec::events();
    rec::events().clear();
    EPD_Init_Gui();
    const auto gui = rec::events();
    ASSERT_EQ(full.size(), gui.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < full.size(); i++)
        if (!(full[i] == gui[i])) differing.push_back(i);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(full[differing[0]].value, 0x1Fu);
    EXPECT_EQ(gui[differing[0]].value, 0x1Bu);
    EXPECT_EQ(full[differing[0] - 1], (Event{Op::Command, 0x00}));
}

} // namespace
