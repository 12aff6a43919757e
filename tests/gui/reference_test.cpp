// The library against the per-pixel reference: the same bytes for every
// shape, glyph and window, on canvases of odd sizes in every rotation and
// mirror mode, with widths from 1 to far beyond the view, coordinates that
// wrap, and a view wide enough for wrapped squares to come back into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "epd_gui.h"
#include "guarded_canvas.h"
#include "reference_paint.h"

using guitest::GuardedCanvas;

namespace {

enum Kind { kPoint, kLine, kRect, kCircle, kWindow, kText };

// A coordinate below 0 counts back from the view's size: -1 is the size
// itself, -2 the last column or row.
struct Op {
    Kind kind;
    int x0, y0, x1, y1;
    uint32_t width; // size, width or radius
    int32_t style;  // style or fill
    bool thin_only; // too slow for the reference on a large canvas
};

uint16_t coord(int c, uint16_t size) { return static_cast<uint16_t>(c >= 0 ? c : size + c + 1); }

void apply(const Op &op, const ImageDef *ref) {
    const uint16_t vw = Image.ViewWidth, vh = Image.ViewHeight;
    const uint16_t x0 = coord(op.x0, vw), y0 = coord(op.y0, vh);
    const uint16_t x1 = coord(op.x1, vw), y1 = coord(op.y1, vh);
    const uint16_t v = GUI_INK;
    switch (op.kind) {
    case kPoint:
        ref ? guiref::point(*ref, x0, y0, v, op.width, op.style)
            : Gui_Draw_Point(x0, y0, v, op.width, op.style);
        break;
    case kLine:
        ref ? guiref::line(*ref, x0, y0, x1, y1, v, op.width, op.style)
            : Gui_Draw_Line(x0, y0, x1, y1, v, op.width, op.style);
        break;
    case kRect:
        ref ? guiref::rectangle(*ref, x0, y0, x1, y1, v, op.style, op.width)
            : Gui_Draw_Rectangle(x0, y0, x1, y1, v, op.style, op.width);
        break;
    case kCircle: {
        const uint16_t r = static_cast<uint16_t>(op.width);
        ref ? guiref::circle(*ref, x0, y0, r, v, op.style, 1) : Gui_Draw_Circle(x0, y0, r, v, op.style, 1);
        // and the same circle in wide points, on top
        const uint32_t w = static_cast<uint32_t>(op.x1);
        ref ? guiref::circle(*ref, x0, y0, r, v, op.style, w) : Gui_Draw_Circle(x0, y0, r, v, op.style, w);
        break;
    }
    case kWindow:
        ref ? guiref::clear_windows(*ref, x0, y0, x1, y1, v) : Gui_ClearWindows(x0, y0, x1, y1, v);
        // a paper hole in it
        ref ? guiref::clear_windows(*ref, 1, 1, 3, 2, 0) : Gui_ClearWindows(1, 1, 3, 2, 0);
        break;
    case kText: {
        const char *text = "Wg0~";
        const FontDef *font = op.width == 24 ? &Font24 : &Font12;
        ref ? guiref::string(*ref, x0, y0, text, font, 255, 0) : Gui_Draw_Str(x0, y0, text, font, 255, 0);
        ref ? guiref::character(*ref, x1, y1, 'M', font, 0, 255) : Gui_Draw_Char(x1, y1, 'M', font, 0, 255);
        break;
    }
    }
}

const uint32_t kWide[] = {2, 3, 4, 5, 9, 33, 1000, 32768, 32769, 0xFFFFFFFFu};

std::vector<Op> operations() {
    std::vector<Op> ops;
    for (uint32_t w : {1u, 2u, 5u, 40u, 32768u, 32769u, 0xFFFFFFFFu}) {
        const bool thin = w > 5;
        ops.push_back({kPoint, 1, 1, 0, 0, w, 1, thin});
        ops.push_back({kPoint, -1, -1, 0, 0, w, 1, thin});
        ops.push_back({kPoint, 0, 0, 0, 0, w, 2, thin});
        ops.push_back({kPoint, 3, -2, 0, 0, w, 7, thin});
    }
    for (uint32_t w : kWide) {
        const bool thin = w > 9;
        for (int32_t style : {0, 1}) {
            ops.push_back({kLine, 1, 1, -1, -1, w, style, thin});
            ops.push_back({kLine, 65534, 2, 2, -2, w, style, thin}); // from far right
            ops.push_back({kLine, 0, -1, -1, 0, w, style, thin});
            ops.push_back({kLine, 65535, 65535, 0, 0, w, style, thin});
            ops.push_back({kLine, 4, 3, 4, 3, w, style, thin});
        }
        // The reference fills a line a row: slow for wide points on the panel.
        ops.push_back({kRect, 1, 1, -1, -1, w, 1, w > 2});
        ops.push_back({kRect, -1, -1, 2, 1, w, 1, w > 2});
        ops.push_back({kRect, 2, 2, -2, -2, w, 0, thin});
        ops.push_back({kRect, 3, 1, 3, 1, w, 0, thin});
    }
    // Circles: outline and disc at width 1, then at the width in x1.
    for (int w : {2, 5, 40, 32769}) {
        const bool thin = w > 5;
        for (uint32_t r : {1u, 3u, 10u, 200u}) {
            ops.push_back({kCircle, 6, 3, w, 0, r, 0, thin});
            ops.push_back({kCircle, -1, 0, w, 0, r, 1, thin});
        }
        ops.push_back({kCircle, 2, 2, w, 0, 400, 1, true});
        ops.push_back({kCircle, 2, 2, w, 0, 30000, 0, thin});
        ops.push_back({kCircle, 0, -1, w, 0, 65535, 0, thin});
    }
    ops.push_back({kWindow, 0, 0, -1, -1, 0, 0, false});
    ops.push_back({kWindow, 5, 2, 1000, 1000, 0, 0, false});
    ops.push_back({kWindow, 2, 1, -2, -2, 0, 0, false});
    ops.push_back({kText, -9, -6, -2, 0, 12, 0, false});
    ops.push_back({kText, 0, 2, 3, -4, 24, 0, false});
    return ops;
}

struct Geometry {
    uint16_t w, h, rotation;
    uint8_t mirror;
    bool large; // only the thin operations
};

void compare_all(const std::vector<Geometry> &geometries) {
    const std::vector<Op> ops = operations();
    for (const Geometry &g : geometries) {
        for (size_t i = 0; i < ops.size(); i++) {
            if (g.large && ops[i].thin_only) continue;
            SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " rot " << g.rotation << " mirror "
                                            << int(g.mirror) << ", operation " << i);
            GuardedCanvas canvas(g.w, g.h, g.rotation, g.mirror);
            std::vector<uint8_t> expected(canvas.size(), 0);
            ImageDef ref = Image;
            ref.Buffer = expected.data();
            testing::internal::CaptureStdout();
            apply(ops[i], nullptr);
            apply(ops[i], &ref);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(canvas.bytes(), expected);
            ASSERT_TRUE(canvas.guards_intact());
        }
    }
}

TEST(GuiReference, SmallCanvasesInEveryMode) {
    std::vector<Geometry> geometries;
    for (uint16_t rot : {0, 90, 180, 270}) {
        for (uint8_t mirror : {0, 1, 2, 3}) geometries.push_back({13, 5, rot, mirror, false});
    }
    geometries.push_back({1, 1, 0, 1, false});
    geometries.push_back({40, 24, 90, 1, false});
    compare_all(geometries);
}

TEST(GuiReference, ViewsLargerThanTheirBuffer) {
    // Gui_SetRotate turns the view without resizing it: much of it lies
    // beyond the buffer and must be dropped, on either side.
    for (uint16_t set : {90, 270, 0}) {
        for (uint8_t mirror : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "set " << set << " mirror " << int(mirror));
            GuardedCanvas canvas(21, 6, set == 0 ? 90 : 0, mirror);
            Gui_SetRotate(set);
            std::vector<uint8_t> expected(canvas.size(), 0);
            ImageDef ref = Image;
            ref.Buffer = expected.data();
            for (const Op &op : operations()) {
                testing::internal::CaptureStdout();
                apply(op, nullptr);
                apply(op, &ref);
                testing::internal::GetCapturedStdout();
            }
            EXPECT_EQ(canvas.bytes(), expected);
            EXPECT_TRUE(canvas.guards_intact());
        }
    }
}

TEST(GuiReference, PanelCanvas) {
    compare_all({{800, 480, 0, 1, true}, {800, 480, 90, 0, true}, {800, 480, 180, 2, true}});
}

// A view 40 000 wide: squares that run off the left edge come back at the
// right one, and points from the far right wrap into the view.
TEST(GuiReference, WrappedSquaresComeBackIntoAWideView) {
    struct Case {
        Kind kind;
        int x0, y0, x1, y1;
        uint32_t width;
        int32_t style;
    };
    const Case cases[] = {
        {kPoint, 5, 1, 0, 0, 30000, 1},      {kPoint, 39990, 2, 0, 0, 30000, 1},
        {kPoint, 39990, 2, 0, 0, 30000, 2},  {kLine, 100, 1, 110, 2, 30000, 0},
        {kRect, 30, 1, 40, 2, 28000, 1},     {kCircle, 100, 1, 28000, 0, 2, 0},
        {kCircle, 39900, 2, 27000, 0, 3, 1}, {kLine, 39990, 1, 30000, 1, 40, 0},
        {kLine, 100, 3, 3000, 1, 300, 1},    {kRect, 30, 1, 50, 2, 9000, 1},
        {kRect, 20, 1, 60, 3, 5000, 0},      {kCircle, 100, 1, 3, 0, 30000, 0},
        {kCircle, 39000, 2, 2, 0, 27000, 0},
    };
    for (uint16_t rot : {0, 180}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "rot " << rot << " kind " << c.kind << " at " << c.x0);
            GuardedCanvas canvas(40000, 3, rot, 3);
            std::vector<uint8_t> expected(canvas.size(), 0);
            ImageDef ref = Image;
            ref.Buffer = expected.data();
            const Op op{c.kind, c.x0, c.y0, c.x1, c.y1, c.width, c.style, false};
            apply(op, nullptr);
            apply(op, &ref);
            EXPECT_EQ(canvas.bytes(), expected);
            EXPECT_NE(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0));
            EXPECT_TRUE(canvas.guards_intact());
        }
    }
}

// Views one pixel wide or high and thousands long, where the walks of the
// largest circles and of long wide lines are far longer than what the view
// shows. Centres at the origin, so that the families running back from it
// wrap round to the far end (on a view 60 000 wide the walk comes round
// into it again); each operation is drawn over the ones before.
TEST(GuiReference, LongWalksOnANarrowView) {
    struct View {
        uint16_t w, h, rotation;
        uint8_t mirror;
        bool large; // only the outlines
    };
    const View views[] = {{1, 4096, 0, 1, false},   {1, 4096, 90, 0, false},  {4096, 1, 180, 3, false},
                          {1, 24000, 0, 0, false},  {3, 3000, 270, 2, false}, {60000, 300, 0, 0, true},
                          {60000, 300, 90, 3, true}};
    const Op ops[] = {
        {kCircle, 0, 0, 5, 0, 65535, 0, false},  {kCircle, 0, -1, 9, 0, 65535, 0, false},
        {kCircle, 0, 0, 33, 0, 62000, 0, false}, {kCircle, 0, 0, 5, 0, 1000, 1, true},
        {kCircle, -1, -1, 40, 0, 300, 1, true},  {kLine, 0, 0, 0, 65535, 5, 0, true},
        {kLine, 0, 0, 65535, 65535, 9, 0, true}, {kLine, 65535, 3, 0, 4000, 33, 0, true},
        {kLine, 1, 0, 2, 65535, 3, 1, true},
    };
    for (const View &v : views) {
        GuardedCanvas canvas(v.w, v.h, v.rotation, v.mirror);
        std::vector<uint8_t> expected(canvas.size(), 0);
        ImageDef ref = Image;
        ref.Buffer = expected.data();
        for (const Op &op : ops) {
            if (v.large && op.thin_only) continue;
            apply(op, nullptr);
            apply(op, &ref);
            ASSERT_EQ(canvas.bytes(), expected) << v.w << "x" << v.h << " rot " << v.rotation << " kind "
                                                << op.kind << " width " << op.width << " x1 " << op.x1;
        }
        EXPECT_NE(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0));
        EXPECT_TRUE(canvas.guards_intact());
    }
}

// A canvas in one of the geometries below, drawn on by the library and by
// the reference side by side: each case starts both buffers from the same
// fill and compares them after the one call.
struct Pair {
    Pair(uint16_t w, uint16_t h, uint16_t rotation, uint8_t mirror, int set_rotation)
        : canvas(w, h, rotation, mirror), expected(canvas.size()) {
        if (set_rotation >= 0) Gui_SetRotate(static_cast<uint16_t>(set_rotation));
        ref = Image;
        ref.Buffer = expected.data();
    }
    void fill(uint8_t byte) {
        std::fill(canvas.body(), canvas.body() + canvas.size(), byte);
        std::fill(expected.begin(), expected.end(), byte);
    }
    GuardedCanvas canvas;
    std::vector<uint8_t> expected;
    ImageDef ref;
};

// Every rotation and mirror mode, and views turned by Gui_SetRotate without
// resizing, so that they reach beyond the buffer on one side.
struct Mode {
    uint16_t rotation;
    uint8_t mirror;
    int set_rotation; // -1: none
};
std::vector<Mode> every_mode() {
    std::vector<Mode> modes;
    for (uint16_t rot : {0, 90, 180, 270}) {
        for (uint8_t mirror : {0, 1, 2, 3}) modes.push_back({rot, mirror, -1});
    }
    modes.push_back({0, 1, 90});
    modes.push_back({90, 2, 0});
    modes.push_back({0, 3, 270});
    return modes;
}

// A thin line is clipped to the stretch of its walk that lies in the view
// and the buffer before it is walked: lines between points inside, on and
// beyond every edge, shallow and steep, in both directions, solid and
// dotted, ink on paper and paper on ink.
TEST(GuiReference, ThinLinesClippedToTheirStretch) {
    for (const Mode &mode : every_mode()) {
        Pair pair(11, 7, mode.rotation, mode.mirror, mode.set_rotation);
        const int vw = Image.ViewWidth, vh = Image.ViewHeight;
        const std::vector<int> xs = {0, 1, 2, vw / 2, vw - 1, vw, vw + 1, vw + 20};
        const std::vector<int> ys = {0, 1, 2, vh / 2, vh - 1, vh, vh + 1, vh + 20};
        std::vector<std::pair<uint16_t, uint16_t>> ends;
        for (int x : xs) {
            for (int y : ys) ends.emplace_back(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        }
        for (int32_t style : {0, 1}) {
            for (uint16_t value : {GUI_INK, GUI_PAPER}) {
                for (const auto &a : ends) {
                    for (const auto &b : ends) {
                        pair.fill(value == GUI_INK ? 0x00 : 0xFF);
                        Gui_Draw_Line(a.first, a.second, b.first, b.second, value, 1, style);
                        guiref::line(pair.ref, a.first, a.second, b.first, b.second, value, 1, style);
                        ASSERT_EQ(pair.canvas.bytes(), pair.expected)
                            << "rot " << mode.rotation << " mirror " << int(mode.mirror) << " set "
                            << mode.set_rotation << ": (" << a.first << "," << a.second << ") to (" << b.first
                            << "," << b.second << ") style " << style << " value " << value;
                    }
                }
            }
        }
        EXPECT_TRUE(pair.canvas.guards_intact());
    }
}

// Glyph cells are written a line at a time, a glyph row or, on a turned
// view, a glyph column: every font (here one to three bytes a row, 8 to 24
// rows), cells inside the view and cut by each of its edges and by the
// buffer's, transparent and opaque, in every mode.
TEST(GuiReference, GlyphCellsCutByEveryEdge) {
#define FONT_ADDRESS(font, table) &font,
    const FontDef *const fonts[] = {FONT_LIST(FONT_ADDRESS)};
#undef FONT_ADDRESS
    struct Colours {
        uint16_t bg, fg;
    };
    const Colours colours[] = {{GUI_PAPER, GUI_INK}, {GUI_INK, GUI_PAPER}, {9, GUI_INK}, {GUI_INK, GUI_INK}};
    for (const Mode &mode : every_mode()) {
        Pair pair(53, 37, mode.rotation, mode.mirror, mode.set_rotation);
        const int vw = Image.ViewWidth, vh = Image.ViewHeight;
        for (const FontDef *font : fonts) {
            const int w = font->GlyphWidth, h = font->GlyphHeight;
            for (int x : {0, 3, vw - w, vw - w + 2, vw - 1, vw}) {
                for (int y : {0, 5, vh - h, vh - h + 3, vh - 1, vh}) {
                    for (const Colours &c : colours) {
                        for (char code : {'M', '@', 'g', '~', '#', '0'}) {
                            pair.fill(0x5A);
                            const uint16_t px = static_cast<uint16_t>(x), py = static_cast<uint16_t>(y);
                            Gui_Draw_Char(px, py, static_cast<uint8_t>(code), font, c.bg, c.fg);
                            guiref::character(pair.ref, px, py, static_cast<uint8_t>(code), font, c.bg, c.fg);
                            ASSERT_EQ(pair.canvas.bytes(), pair.expected)
                                << "rot " << mode.rotation << " mirror " << int(mode.mirror) << " set "
                                << mode.set_rotation << ": '" << code << "' of " << w << "x" << h << " at ("
                                << x << "," << y << ") bg " << c.bg << " fg " << c.fg;
                        }
                    }
                }
            }
        }
        EXPECT_TRUE(pair.canvas.guards_intact());
    }
}

// The mapping is taken from the record at every call: a caller that writes
// its fields between calls is drawn with what it wrote.
TEST(GuiReference, FieldsWrittenByTheCallerTakeEffect) {
    GuardedCanvas canvas(32, 16, 0, 0);
    std::vector<uint8_t> expected(canvas.size(), 0);
    ImageDef ref = Image;
    ref.Buffer = expected.data();
    const Op rect{kRect, 2, 3, 20, 9, 2, 1, false};
    const Op text{kText, 1, 1, 10, 3, 12, 0, false};
    apply(rect, nullptr);
    apply(rect, &ref);
    Image.MirrorMode = 2;
    Image.Rotation = 180;
    ref.MirrorMode = 2;
    ref.Rotation = 180;
    apply(rect, nullptr);
    apply(rect, &ref);
    apply(text, nullptr);
    apply(text, &ref);
    Image.MirrorMode = 9; // no mirror mode at all: nothing more is drawn
    Gui_Draw_Rectangle(1, 1, 30, 15, GUI_INK, 1, 1);
    EXPECT_EQ(canvas.bytes(), expected);

    // No mirror mode or no rotation: nothing is drawn on any path (a
    // one-pixel point, a thin slanted line, a glyph, a filled area).
    for (int field : {0, 1}) {
        GuardedCanvas blank(32, 16, 0, 0);
        (field == 0 ? Image.MirrorMode : Image.Rotation) = field == 0 ? 9 : 45;
        Gui_Draw_Rectangle(1, 1, 30, 15, GUI_INK, 1, 1);
        Gui_Draw_Point(5, 5, GUI_INK, 1, 2);
        Gui_Draw_Line(2, 2, 25, 9, GUI_INK, 1, 0);
        Gui_Draw_Char(12, 2, 'W', &Font12, GUI_INK, GUI_PAPER);
        EXPECT_EQ(blank.bytes(), std::vector<uint8_t>(blank.size(), 0)) << "field " << field;
    }
}

} // namespace
