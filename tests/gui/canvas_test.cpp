// The canvas: Image_Init, pixel addressing under rotation and mirroring,
// both bounds, and the whole-buffer and window operations.
#include <gtest/gtest.h>

#include <set>

#include "epd_gui.h"
#include "guarded_canvas.h"

using guitest::GuardedCanvas;

namespace {

// These are the four values for which reference_bit has a mapping. The tests that need a value
// outside them, such as 45 or 7, spell it out themselves.
const uint16_t kRotations[] = {0, 90, 180, 270};
// Bit 0 of a mode reverses the columns and bit 1 the rows, so 3 does both and 0 neither.
const uint8_t kMirrors[] = {0, 1, 2, 3};

TEST(GuiCanvas, InitSetsGeometryAndDefaultMirror) {
    struct Case {
        uint16_t w, h, rot;
        uint16_t view_w, view_h, row_bytes;
    };
    // The view swaps its sides for every rotation but 0 and 180, while the row bytes follow the
    // memory width rounded up to whole bytes: 13 pixels need (13 + 7) / 8 = 2, and 800 x 480 keeps
    // 100 even when the view is 480 wide.
    const Case cases[] = {
        {800, 480, 0, 800, 480, 100},
        {800, 480, 180, 800, 480, 100},
        {800, 480, 90, 480, 800, 100},
        {800, 480, 270, 480, 800, 100},
        {800, 480, 45, 480, 800, 100}, // not a rotation: stored, view swapped
        {13, 5, 0, 13, 5, 2},
        {1, 1, 0, 1, 1, 1},
        {8, 3, 0, 8, 3, 1},
    };
    // Static because Image still points at it after the test has returned; 48000 is the largest
    // case, 100 bytes by 480 rows.
    static uint8_t buffer[48000];
    for (const Case &c : cases) {
        // Set to something other than the expected 1, so that the last check of the loop cannot
        // pass on a value left over from the case before.
        Gui_SetMirror(3);
        Image_Init(buffer, c.w, c.h, c.rot, 7);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rot " << c.rot);
        EXPECT_EQ(Image.Buffer, buffer);
        EXPECT_EQ(Image.ViewWidth, c.view_w);
        EXPECT_EQ(Image.ViewHeight, c.view_h);
        EXPECT_EQ(Image.MemWidth, c.w);
        EXPECT_EQ(Image.MemHeight, c.h);
        EXPECT_EQ(Image.RowBytes, c.row_bytes);
        EXPECT_EQ(Image.RowCount, c.h);
        EXPECT_EQ(Image.Rotation, c.rot);
        EXPECT_EQ(Image.InitColor, 7);
        EXPECT_EQ(Image.MirrorMode, 1); // every Image_Init, whatever was set before
    }
}

// The fixed points of the addressing, each on a fresh 800 x 480 canvas.
TEST(GuiCanvas, PixelAddressing) {
    struct Case {
        uint16_t w, h, rot;
        uint8_t mirror;
        uint16_t x, y;
        size_t byte;
        uint8_t mask;
    };
    // For a buffer pixel (X, Y) the byte is Y * row bytes + X / 8 and the mask 0x80 >> X % 8.
    // Unmirrored (9, 1) gives 100 + 1 = 101 and 0x40. On the 13 x 5 canvas with mirror 1, (12, 4)
    // becomes X = 0, Y = 4, hence byte 4 * 2 = 8 and mask 0x80.
    const Case cases[] = {
        {800, 480, 0, 1, 0, 0, 99, 0x01},      {800, 480, 0, 1, 799, 0, 0, 0x80},
        {800, 480, 0, 0, 0, 0, 0, 0x80},       {800, 480, 0, 0, 9, 1, 101, 0x40},
        {800, 480, 0, 2, 0, 0, 47900, 0x80},   {800, 480, 0, 3, 0, 0, 47999, 0x01},
        {800, 480, 90, 0, 0, 0, 99, 0x01},     {800, 480, 90, 0, 479, 799, 47900, 0x80},
        {800, 480, 180, 0, 0, 0, 47999, 0x01}, {800, 480, 270, 0, 0, 0, 47900, 0x80},
        {800, 480, 90, 1, 0, 0, 0, 0x80},      {800, 480, 270, 3, 0, 0, 99, 0x01},
        {13, 5, 0, 0, 12, 0, 1, 0x08},         {13, 5, 0, 1, 12, 4, 8, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rot " << c.rot << " mirror " << int(c.mirror) << " (" << c.x << ", " << c.y << ")");
        // The drawing calls take no canvas: they work on the global record Image, which
        // constructing this object binds to its buffer. It must therefore come before the first
        // Gui call of each case.
        GuardedCanvas canvas(c.w, c.h, c.rot, c.mirror);
        Gui_SetPixel(c.x, c.y, GUI_INK);
        // Comparing the whole buffer, not just the one byte, also catches a bit set in the wrong
        // place.
        std::vector<uint8_t> expected(canvas.size(), 0);
        expected[c.byte] = c.mask;
        EXPECT_EQ(canvas.bytes(), expected);
        Gui_SetPixel(c.x, c.y, GUI_PAPER);
        EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0));
    }
}

// In every rotation and mirror mode each view pixel of an odd-sized canvas
// is exactly one buffer pixel, the view covers the buffer once, and the
// padding bits are never touched.
TEST(GuiCanvas, EveryViewPixelIsOneBufferPixel) {
    for (uint16_t rot : kRotations) {
        for (uint8_t mirror : kMirrors) {
            SCOPED_TRACE(testing::Message() << "rot " << rot << " mirror " << int(mirror));
            GuardedCanvas canvas(13, 5, rot, mirror);
            // Collects the buffer pixel each view pixel landed on; two view pixels sharing one
            // would leave the set short.
            std::set<std::pair<int, int>> seen;
            for (uint16_t y = 0; y < Image.ViewHeight; y++) {
                for (uint16_t x = 0; x < Image.ViewWidth; x++) {
                    Gui_SetPixel(x, y, GUI_INK);
                    const auto ink = canvas.ink();
                    // Fatal, because the next line reads ink[0], which does not exist if the pixel
                    // was dropped.
                    ASSERT_EQ(ink.size(), 1u);
                    seen.insert(ink[0]);
                    // A row of 13 pixels takes 16 bits, so the low three bits of its second byte
                    // belong to no pixel; this looks at the first row's.
                    EXPECT_EQ(canvas.body()[1] & 0x07, 0);
                    // Erased again so that the next round finds exactly one pixel in the buffer.
                    Gui_SetPixel(x, y, GUI_PAPER);
                }
            }
            // 13 * 5 = 65 distinct pixels: together with one pixel per call, the view maps one to
            // one onto the buffer.
            EXPECT_EQ(seen.size(), 65u);
            EXPECT_TRUE(canvas.guards_intact());
        }
    }
}

// The addressing as the record's 16-bit arithmetic defines it, step by
// step with every sum wrapping; -1 when the pixel is dropped.
long reference_bit(uint16_t x, uint16_t y) {
    // This bound is the view's, the one at the end the buffer's. Both are needed, since a rotation
    // set after Image_Init leaves the view's size alone and the two may then disagree.
    if (x >= Image.ViewWidth || y >= Image.ViewHeight) return -1;
    const uint16_t w = Image.MemWidth, h = Image.MemHeight;
    uint16_t mx, my;
    switch (Image.Rotation) {
    case 0:
        mx = x;
        my = y;
        break;
    case 90:
        // With a view that does not fit, the difference goes below zero and wraps: on a 5 x 13
        // canvas made with rotation 0 and then set to 90, y = 12 gives 5 - 12 - 1 = -8, stored as
        // 65528, which the last bound rejects.
        mx = static_cast<uint16_t>(w - y - 1);
        my = x;
        break;
    case 180:
        mx = static_cast<uint16_t>(w - x - 1);
        my = static_cast<uint16_t>(h - y - 1);
        break;
    case 270:
        mx = y;
        my = static_cast<uint16_t>(h - x - 1);
        break;
    default:
        // A rotation without a mapping drops every pixel, whatever the mirror mode.
        return -1;
    }
    switch (Image.MirrorMode) {
    case 0:
        break;
    case 1:
        // Mirroring cannot bring a wrapped column back into range: for w = 5, 65528 becomes 5 -
        // 65528 - 1, which wraps to 12 and is still beyond the buffer. That is why one check after
        // both steps is enough.
        mx = static_cast<uint16_t>(w - mx - 1);
        break;
    case 2:
        my = static_cast<uint16_t>(h - my - 1);
        break;
    case 3:
        mx = static_cast<uint16_t>(w - mx - 1);
        my = static_cast<uint16_t>(h - my - 1);
        break;
    default:
        return -1;
    }
    if (mx >= w || my >= h) return -1;
    // A bit index over the whole buffer that counts the padding too: at 13 pixels wide a row
    // advances by 16, so (12, 4) is 4 * 16 + 12 = 76.
    return static_cast<long>(my) * Image.RowBytes * 8 + mx;
}

// Every view pixel of small canvases, in every rotation the canvas was made
// with and every rotation set afterwards (so views that do not fit the
// buffer), in every mirror mode: the one bit set, or none, is the reference's.
TEST(GuiCanvas, AddressingFollowsTheWrappingArithmetic) {
    struct Geometry {
        uint16_t w, h;
    };
    const uint16_t set_rotations[] = {0, 90, 180, 270, 1}; // 1: keep the made one
    // The sizes cover rows with and without padding, square and oblong canvases, and a single
    // pixel. In 3 x 40 the sides differ so much that a rotation by 90 set afterwards wraps for
    // every y from 3 on.
    for (Geometry g : {Geometry{13, 5}, Geometry{5, 13}, Geometry{8, 8}, Geometry{1, 1}, Geometry{3, 40}}) {
        for (uint16_t made : {0, 90, 180, 270, 7}) {
            for (uint16_t set : set_rotations) {
                for (uint8_t mirror : kMirrors) {
                    SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " made " << made << " set " << set
                                                    << " mirror " << int(mirror));
                    // Made anew for every combination, so the buffer starts empty and a rotation
                    // set in an earlier round has no effect here.
                    GuardedCanvas canvas(g.w, g.h, made, mirror);
                    // Changes the mapping but not ViewWidth and ViewHeight, which is how the views
                    // that do not fit come about.
                    if (set != 1) Gui_SetRotate(set);
                    // Both loops run one step past the view on purpose: there reference_bit
                    // returns -1 and nothing may be drawn.
                    for (uint16_t y = 0; y <= Image.ViewHeight; y++) {
                        for (uint16_t x = 0; x <= Image.ViewWidth; x++) {
                            Gui_SetPixel(x, y, GUI_INK);
                            const auto ink = canvas.ink();
                            const long want = reference_bit(x, y);
                            if (want < 0) {
                                ASSERT_TRUE(ink.empty()) << x << ", " << y;
                            } else {
                                ASSERT_EQ(ink.size(), 1u) << x << ", " << y;
                                const long row_bits = static_cast<long>(canvas.row_bytes()) * 8;
                                // ink holds (x, y) pairs, so this rebuilds the same bit index that
                                // reference_bit returns.
                                ASSERT_EQ(ink[0].second * row_bits + ink[0].first, want) << x << ", " << y;
                                // Only needed here: a dropped pixel has left nothing to erase.
                                Gui_SetPixel(x, y, GUI_PAPER);
                            }
                        }
                    }
                    EXPECT_TRUE(canvas.guards_intact());
                }
            }
        }
    }
}

TEST(GuiCanvas, NothingBeyondTheViewIsDrawn) {
    struct Geometry {
        uint16_t w, h;
    };
    for (Geometry g : {Geometry{800, 480}, Geometry{13, 5}, Geometry{1, 1}}) {
        for (uint16_t rot : kRotations) {
            for (uint8_t mirror : kMirrors) {
                SCOPED_TRACE(testing::Message()
                             << g.w << "x" << g.h << " rot " << rot << " mirror " << int(mirror));
                GuardedCanvas canvas(g.w, g.h, rot, mirror);
                const uint16_t vw = Image.ViewWidth;
                const uint16_t vh = Image.ViewHeight;
                // The first two values lie just past the edge; the others would turn up as large
                // or negative numbers if a coordinate were handled as signed 16 bits, 0x8000 as
                // -32768 and 0xFFFF as -1. Each is paired with a valid first or last coordinate on
                // the other axis, so only one bound at a time can reject the point.
                const uint16_t xs[] = {vw, static_cast<uint16_t>(vw + 1), 0x7FFF, 0xFFFF};
                const uint16_t ys[] = {vh, static_cast<uint16_t>(vh + 1), 0x8000, 0xFFFF};
                for (uint16_t x : xs) {
                    Gui_SetPixel(x, 0, GUI_INK);
                    Gui_SetPixel(x, static_cast<uint16_t>(vh - 1), GUI_INK);
                }
                for (uint16_t y : ys) {
                    Gui_SetPixel(0, y, GUI_INK);
                    Gui_SetPixel(static_cast<uint16_t>(vw - 1), y, GUI_INK);
                }
                EXPECT_TRUE(canvas.ink().empty());
                EXPECT_TRUE(canvas.guards_intact());
            }
        }
    }
}

TEST(GuiCanvas, OnlyValue255Sets) {
    GuardedCanvas canvas(16, 1);
    // Starts from all ones, because a value other than 255 clears its pixel and that would not
    // show on an empty canvas.
    Gui_Clear(0xFF);
    Gui_SetPixel(0, 0, 0);
    Gui_SetPixel(1, 0, 1);
    Gui_SetPixel(2, 0, 254);
    Gui_SetPixel(3, 0, 0x1FF); // low byte 0xFF but not 255
    // The four leftmost bits are gone, 0xFF to 0x0F, the one for 0x1FF included: the colour is
    // compared as a whole, whereas Gui_Clear takes the low 8 bits of its value.
    EXPECT_EQ(canvas.body()[0], 0x0F);
    Gui_Clear(0);
    Gui_SetPixel(15, 0, 255);
    EXPECT_EQ(canvas.body()[1], 0x01);
}

TEST(GuiCanvas, RejectedSettingsAndRotationWithoutNewView) {
    GuardedCanvas canvas(800, 480, 0, 0);
    // The setters ignore values they do not know, unlike Image_Init, which stores any rotation it
    // is given, as the end of this test relies on.
    Gui_SetRotate(45);
    Gui_SetMirror(4);
    EXPECT_EQ(Image.Rotation, 0);
    EXPECT_EQ(Image.MirrorMode, 0);

    // The view stays 800 x 480: (600, 100) maps to X = 699, Y = 600, beyond
    // the buffer's 480 rows, and is dropped; (100, 300) maps to X = 499, Y = 100.
    Gui_SetRotate(90);
    EXPECT_EQ(Image.ViewWidth, 800);
    Gui_SetPixel(600, 100, GUI_INK);
    EXPECT_TRUE(canvas.ink().empty());
    Gui_SetPixel(100, 300, GUI_INK);
    EXPECT_EQ(canvas.ink(), (guitest::Pixels{{499, 100}}));
    EXPECT_TRUE(canvas.guards_intact());

    // A rotation that is none stored by Image_Init: no pixel, but whole-buffer
    // operations still work.
    Image_Init(canvas.body(), 800, 480, 45, 0);
    // Removes the pixel drawn at (499, 100) above, so that the empty canvas expected below speaks
    // for the two calls in between.
    Gui_Clear(0);
    Gui_SetPixel(0, 0, GUI_INK);
    Gui_ClearWindows(0, 0, 480, 800, GUI_INK);
    EXPECT_TRUE(canvas.ink().empty());
    Gui_Clear(0xFF);
    EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0xFF));
}

// Compares member by member, Buffer by address and not by content. A member added to ImageDef has
// to be added here as well, or a change to it goes unnoticed.
bool same_record(const ImageDef &a, const ImageDef &b) {
    return a.Buffer == b.Buffer && a.ViewWidth == b.ViewWidth && a.ViewHeight == b.ViewHeight &&
           a.MemWidth == b.MemWidth && a.MemHeight == b.MemHeight && a.InitColor == b.InitColor &&
           a.Rotation == b.Rotation && a.MirrorMode == b.MirrorMode && a.RowBytes == b.RowBytes &&
           a.RowCount == b.RowCount;
}

TEST(GuiCanvas, BeforeImageInitNothingIsTouched) {
    // A guarded buffer holding a pattern, that an unbound canvas must not
    // reach: the record is all zero, as at program start.
    GuardedCanvas canvas(64, 16, 0, 0);
    // A varying pattern, so that setting, clearing or copying over the bytes would all show up in
    // the comparison at the end.
    for (size_t i = 0; i < canvas.size(); i++) canvas.body()[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> before = canvas.bytes();
    // Image is shared by every Gui call, so the canvas's record is kept here and put back once the
    // calls on the empty one are done.
    const ImageDef saved = Image;
    Image = ImageDef{};
    static const uint8_t source[16] = {0xFF};
    Gui_SetPixel(0, 0, GUI_INK);
    Gui_Clear(0xFF);
    Gui_ClearWindows(0, 0, 100, 100, GUI_INK);
    Gui_DrawBitMap(source);
    Gui_Draw_Point(1, 1, GUI_INK, 3, 1);
    Gui_Draw_Point(1, 1, GUI_INK, 1, 2);
    Gui_Draw_Line(1, 1, 9, 4, GUI_INK, 1, 1);
    // From here ordinary arguments mix with extreme ones such as 0xFFFFFFFF and 40000; without a
    // canvas, each call has to return having changed nothing.
    Gui_Draw_Point(0, 0, GUI_INK, 0xFFFFFFFF, 2);
    Gui_Draw_Line(0, 0, 10, 10, GUI_INK, 2, 0);
    Gui_Draw_Line(0, 0, 0, 0, GUI_INK, 40000, 0);
    Gui_Draw_Rectangle(0, 0, 0, 0, GUI_INK, 1, 1);
    Gui_Draw_Rectangle(0, 0, 0, 0, GUI_INK, 1, 1000);
    Gui_Draw_Circle(0, 0, 3, GUI_INK, 1, 1);
    Gui_Draw_Char(0, 0, 'A', &Font24, GUI_INK, 0);
    Gui_Draw_Str(0, 0, "AB", &Font8, GUI_INK, 0);
    Gui_Draw_Num(0, 0, 42, &Font8, GUI_INK, 0);
    const TimeDef t = {1, 2, 3};
    Gui_draw_time(0, 0, &t, &Font8, GUI_INK, 0);
    // Copied before the restore, since the check that the calls left the record all zero needs the
    // state they ended with.
    const ImageDef after = Image;
    Image = saved;
    EXPECT_TRUE(same_record(after, ImageDef{}));
    EXPECT_EQ(canvas.bytes(), before);
    EXPECT_TRUE(canvas.guards_intact());
}

// Image_Init without a buffer binds nothing: the record, and the canvas it
// was bound to, stay as they were.
TEST(GuiCanvas, InitWithoutBufferChangesNothing) {
    // Size, rotation 90 and mirror 2 all differ from what the Image_Init below would store (800 x
    // 480, 0 and 1), so even a partly written record is noticed.
    GuardedCanvas canvas(13, 5, 90, 2);
    const ImageDef before = Image;
    Image_Init(nullptr, 800, 480, 0, 7);
    EXPECT_TRUE(same_record(Image, before));
    Gui_SetPixel(0, 0, GUI_INK); // still the guarded canvas
    EXPECT_EQ(canvas.ink().size(), 1u);
    EXPECT_TRUE(canvas.guards_intact());

    // The same from an unbound record: it must stay unbound, and the drawing calls after it must
    // cope with that.
    Image = ImageDef{};
    Image_Init(nullptr, 800, 480, 0, 0);
    Gui_Clear(0xFF);
    Gui_Draw_Rectangle(1, 1, 800, 480, GUI_INK, 1, 1);
    EXPECT_EQ(Image.Buffer, nullptr);
    // An 800 pixel width would have given 100 here, so zero shows that the geometry was not stored
    // either.
    EXPECT_EQ(Image.RowBytes, 0);
}

TEST(GuiCanvas, ClearWritesEveryByteInAnyMode) {
    for (uint16_t rot : kRotations) {
        for (uint8_t mirror : kMirrors) {
            GuardedCanvas canvas(800, 480, rot, mirror);
            // Each of the three patterns differs from the one before in every byte, so a byte that
            // was skipped would show.
            Gui_Clear(255);
            EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0xFF));
            Gui_Clear(0x1A5); // low 8 bits as the pattern
            EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0xA5));
            Gui_Clear(0);
            EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(canvas.size(), 0x00));
            EXPECT_TRUE(canvas.guards_intact());
        }
    }
}

TEST(GuiCanvas, ClearWindows) {
    {
        GuardedCanvas canvas(800, 480, 0, 0);
        Gui_ClearWindows(10, 10, 10, 20, GUI_INK); // empty: x end = x start
        Gui_ClearWindows(10, 20, 20, 10, GUI_INK); // empty: y end < y start
        EXPECT_TRUE(canvas.ink().empty());
        // The end coordinates are exclusive: 0 to 8 covers eight pixels, exactly the first byte.
        Gui_ClearWindows(0, 0, 8, 1, GUI_INK);
        EXPECT_EQ(canvas.body()[0], 0xFF);
        EXPECT_EQ(canvas.ink().size(), 8u);
        Gui_ClearWindows(2, 0, 4, 1, GUI_PAPER);
        // Columns 2 and 3 are cleared, masks 0x20 and 0x10, which leaves 0xFF - 0x30 = 0xCF.
        EXPECT_EQ(canvas.body()[0], 0xCF);
    }
    {
        GuardedCanvas canvas(800, 480, 0, 1);
        Gui_ClearWindows(0, 0, 8, 1, GUI_INK);
        // Mirrored, columns 0 to 7 land on 799 down to 792, the last byte of the row.
        EXPECT_EQ(canvas.body()[99], 0xFF);
    }
    {
        // Ends far beyond the view: clipped, the padding bits stay clear.
        GuardedCanvas canvas(13, 5, 0, 0);
        Gui_ClearWindows(0, 0, 0xFFFF, 0xFFFF, GUI_INK);
        for (size_t row = 0; row < 5; row++) {
            EXPECT_EQ(canvas.body()[2 * row], 0xFF);
            // Columns 8 to 12 fill the upper five bits; the lower three are padding.
            EXPECT_EQ(canvas.body()[2 * row + 1], 0xF8);
        }
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST(GuiCanvas, DrawBitMapCopiesOneBufferExactly) {
    // Rotated and mirrored both ways, so a copy that went through the pixel mapping would not
    // match the source.
    GuardedCanvas canvas(13, 5, 90, 3);
    std::vector<uint8_t> source(canvas.size());
    // The pattern also sets padding bits, for instance 1 * 37 + 1 = 0x26 in the first row's second
    // byte, and these have to arrive unchanged too.
    for (size_t i = 0; i < source.size(); i++) source[i] = static_cast<uint8_t>(i * 37 + 1);
    Gui_DrawBitMap(source.data()); // no rotation, mirror or inversion
    EXPECT_EQ(canvas.bytes(), source);
    EXPECT_TRUE(canvas.guards_intact());
}

TEST(GuiCanvas, SelectImageSwitchesBufferOnly) {
    GuardedCanvas a(800, 480, 90, 2);
    // Sized for the 800 x 480 geometry that stays in force: Gui_SelectImage is given only a
    // pointer, so the new buffer must be as large as the old one.
    std::vector<uint8_t> b(48000, 0);
    const ImageDef before = Image;
    Gui_SelectImage(b.data());
    EXPECT_EQ(Image.Buffer, b.data());
    EXPECT_EQ(Image.ViewWidth, before.ViewWidth);
    EXPECT_EQ(Image.Rotation, before.Rotation);
    EXPECT_EQ(Image.MirrorMode, before.MirrorMode);
    Gui_SetPixel(0, 0, GUI_INK);
    EXPECT_TRUE(a.ink().empty());
    EXPECT_EQ(b[47999], 0x01); // rot 90 (0, 0) -> X 799, Y 0; rows reversed -> Y 479
}

} // namespace
