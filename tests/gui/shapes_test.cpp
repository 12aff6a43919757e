// Shapes: the one-pixel shift, both point styles, the line walk, the
// rectangles' entry test and short fill, the circle walk and its message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "epd_gui.h"
#include "guarded_canvas.h"

using guitest::block;
using guitest::from_art;
using guitest::GuardedCanvas;
using guitest::normalized;
using guitest::Pixels;

namespace {

// The drawing is held as a function because the Gui_ calls take no canvas argument: it must not
// run until run has made the canvas it draws on. The expected pixels are buffer positions, which
// for points and lines of width 1 are one less than the coordinates passed in.
struct ShapeCase {
    const char *what;
    std::function<void()> draw;
    Pixels expected;
};

// Each case on a fresh 800 x 480 canvas, rotation 0, mirror 0, so that
// buffer pixels are view pixels.
void run(const std::vector<ShapeCase> &cases) {
    for (const ShapeCase &c : cases) {
        // All cases fail on the same two lines below, so the trace is what tells which one it was.
        SCOPED_TRACE(c.what);
        GuardedCanvas canvas(800, 480);
        c.draw();
        // A mismatch is recorded without stopping, so the remaining cases still run.
        EXPECT_EQ(canvas.ink(), normalized(c.expected));
        EXPECT_TRUE(canvas.guards_intact());
    }
}

// A corner point starts one before its coordinate and runs for its size: size 4 at (5, 40) covers
// columns 4 to 7 and rows 39 to 42. A spread point covers 2 * size - 1 pixels around that same
// start: size 2 at 10 covers 8 to 10. A size-1 point at (0, 0) lands on 65 535 and is not seen,
// while 800 on a view 800 wide is still accepted and paints column 799.
TEST(GuiShapes, Points) {
    run({
        {"corner 1", [] { Gui_Draw_Point(2, 2, 255, 1, 2); }, {{1, 1}}},
        {"corner 2", [] { Gui_Draw_Point(4, 4, 255, 2, 2); }, block(3, 3, 4, 4)},
        {"corner 4", [] { Gui_Draw_Point(5, 40, 255, 4, 2); }, block(4, 39, 7, 42)},
        {"corner 8", [] { Gui_Draw_Point(5, 55, 255, 8, 2); }, block(4, 54, 11, 61)},
        {"corner, style 7", [] { Gui_Draw_Point(5, 5, 255, 2, 7); }, block(4, 4, 5, 5)},
        {"spread 1", [] { Gui_Draw_Point(10, 10, 255, 1, 1); }, {{9, 9}}},
        {"spread 2", [] { Gui_Draw_Point(10, 10, 255, 2, 1); }, block(8, 8, 10, 10)},
        {"spread 3 off the corner", [] { Gui_Draw_Point(1, 1, 255, 3, 1); }, block(0, 0, 2, 2)},
        {"spread at 0, 0", [] { Gui_Draw_Point(0, 0, 255, 1, 1); }, {}},
        {"on the view's size", [] { Gui_Draw_Point(800, 480, 255, 1, 2); }, {{799, 479}}},
        {"spread on the size", [] { Gui_Draw_Point(800, 480, 255, 2, 1); }, block(798, 478, 799, 479)},
        {"beyond the view", [] { Gui_Draw_Point(801, 10, 255, 1, 2); }, {}},
        {"below the view", [] { Gui_Draw_Point(10, 481, 255, 4, 1); }, {}},
        {"size 0",
         [] {
             // Both styles are tried since they derive the side differently; a pixel from either
             // call fails the case.
             Gui_Draw_Point(10, 10, 255, 0, 1);
             Gui_Draw_Point(10, 10, 255, 0, 2);
         },
         {}},
        {"paper clears",
         [] {
             // Size 3 inks columns and rows 9 to 11; the paper point then takes (9, 9) out again,
             // leaving eight pixels.
             Gui_Draw_Point(10, 10, 255, 3, 2);
             Gui_Draw_Point(10, 10, 0, 1, 2);
         },
         Pixels{{10, 9}, {11, 9}, {9, 10}, {10, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}}},
    });
}

// A point of any size draws the pixels of its (wrapping) square that fall
// in the view, huge sizes included: the side is 2 * size - 1 (spread) or
// size (corner), counted without overflow, and 65 536 columns cover every
// coordinate once.
TEST(GuiShapes, PointsOfHugeSizeWrapLikeTheirCoordinates) {
    // The sizes sit around the places where the arithmetic changes. A spread of 32 768 has side 65
    // 535, one short of all coordinates, and 32 769 is the first to cover them all; for a corner
    // point 65 535 and 65 536 play those parts. From 0x80000000 on, 2 * size no longer fits 32
    // bits: a 32-bit side for 0x80000001 would come out as 1.
    const uint32_t sizes[] = {1,     2,     7,          32767,      32768,      32769,     65535,
                              65536, 65537, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    struct Geometry {
        uint16_t w, h;
    };
    for (Geometry g : {Geometry{13, 5}, Geometry{1, 1}}) {
        for (uint32_t size : sizes) {
            for (int32_t style : {1, 2}) {
                // The value serves as x and y alike. On the 13 x 5 canvas 13 equals the width but
                // exceeds the height, so nothing may be drawn; on the 1 x 1 canvas 1 is the last
                // accepted position.
                for (uint16_t at : {0, 1, 4, 13}) {
                    SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " size " << size << " style "
                                                    << style << " at " << at);
                    GuardedCanvas canvas(g.w, g.h);
                    Gui_Draw_Point(at, at, 255, size, style);
                    Pixels expected;
                    // Outside this test expected stays empty, which is itself the claim to check.
                    if (at <= g.w && at <= g.h) {
                        const uint64_t side = style == 1 ? 2ull * size - 1 : size;
                        // Walking past 65 536 steps would only repeat coordinates, and would take
                        // billions of rounds for the largest sizes.
                        const uint64_t steps = side < 65536 ? side : 65536;
                        const uint32_t back = style == 1 ? size : 1;
                        std::vector<int> xs, ys;
                        for (uint64_t i = 0; i < steps; i++) {
                            // The subtraction may run below zero in 64 bits; the cast brings it
                            // back to the right 16-bit value. With at = 1, size 2 and style 1 the
                            // steps give 65 535, 0 and 1, and the last two are kept.
                            const uint16_t c = static_cast<uint16_t>(at + i - back);
                            if (c < g.w) xs.push_back(c);
                            if (c < g.h) ys.push_back(c);
                        }
                        // The square is every kept column paired with every kept row, so a gap on
                        // one axis cuts through the whole other axis.
                        for (int x : xs) {
                            for (int y : ys) expected.emplace_back(x, y);
                        }
                    }
                    EXPECT_EQ(canvas.ink(), normalized(expected));
                    EXPECT_TRUE(canvas.guards_intact());
                }
            }
        }
    }
}

// The expected pixels follow the walk, moved back by one on both axes. The shallow line visits
// (1,1), (2,2), (3,2) and (4,3), and its backward twin must give the same set. The dotted line
// counts its start as 1 and so draws x = 3, 6 and 9, which are columns 2, 5 and 8. Width 2 puts a
// 3 x 3 square on each point: those at 5 and 6 join into columns 3 to 6.
TEST(GuiShapes, Lines) {
    Pixels row0, col0;
    for (int x = 0; x < 800; x++) row0.emplace_back(x, 0);
    // The line starts at y = 3, so its first row is 2; the end at 480 gives row 479.
    for (int y = 2; y < 480; y++) col0.emplace_back(0, y);
    run({
        {"top edge", [] { Gui_Draw_Line(1, 1, 800, 1, 255, 1, 0); }, row0},
        {"left edge", [] { Gui_Draw_Line(1, 3, 1, 480, 255, 1, 0); }, col0},
        {"shallow", [] { Gui_Draw_Line(1, 1, 4, 3, 255, 1, 0); }, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"shallow, backwards",
         [] { Gui_Draw_Line(4, 3, 1, 1, 255, 1, 0); },
         {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"steep", [] { Gui_Draw_Line(1, 1, 2, 4, 255, 1, 0); }, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"diagonal up", [] { Gui_Draw_Line(1, 4, 4, 1, 255, 1, 0); }, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"one point", [] { Gui_Draw_Line(10, 10, 10, 10, 255, 1, 0); }, {{9, 9}}},
        {"one point dotted", [] { Gui_Draw_Line(10, 10, 10, 10, 255, 1, 1); }, {}},
        {"dotted", [] { Gui_Draw_Line(1, 1, 10, 1, 255, 1, 1); }, {{2, 0}, {5, 0}, {8, 0}}},
        {"style 2", [] { Gui_Draw_Line(1, 1, 10, 1, 255, 1, 2); }, {}},
        {"width 2", [] { Gui_Draw_Line(5, 5, 6, 5, 255, 2, 0); }, block(3, 3, 6, 5)},
        {"from column 0", [] { Gui_Draw_Line(0, 5, 3, 5, 255, 1, 0); }, {{0, 4}, {1, 4}, {2, 4}}},
        // Walks left from 65 534 without wrapping; only points in the view draw.
        {"from far right", [] { Gui_Draw_Line(65534, 2, 2, 2, 255, 1, 0); }, block(1, 1, 799, 1)},
    });
}

// A corner beyond the view rejects the whole rectangle instead of clipping it, whereas corners
// equal to the view's size are accepted. Any fill other than 1 gives the outline. The filled case
// from y = 35 to 75 ends at row 73 because the line at 75 is not drawn, and so equal or reversed y
// values leave nothing.
TEST(GuiShapes, Rectangles) {
    Pixels outline;
    // Coordinates 20 to 100 become columns 19 to 99. This loop and the next both list the four
    // corners, so expected holds duplicates until it is normalized.
    for (int x = 19; x <= 99; x++) {
        outline.emplace_back(x, 19);
        outline.emplace_back(x, 89);
    }
    for (int y = 19; y <= 89; y++) {
        outline.emplace_back(19, y);
        outline.emplace_back(99, y);
    }
    run({
        {"outline", [] { Gui_Draw_Rectangle(20, 20, 100, 90, 255, 0, 1); }, outline},
        {"outline, corners swapped", [] { Gui_Draw_Rectangle(100, 90, 20, 20, 255, 0, 1); }, outline},
        {"outline, fill 5", [] { Gui_Draw_Rectangle(20, 20, 100, 90, 255, 5, 1); }, outline},
        {"filled: one row short", [] { Gui_Draw_Rectangle(120, 35, 170, 75, 255, 1, 1); },
         block(119, 34, 169, 73)},
        {"filled, y end = y start", [] { Gui_Draw_Rectangle(10, 20, 30, 20, 255, 1, 1); }, {}},
        {"filled, y end above", [] { Gui_Draw_Rectangle(10, 20, 30, 10, 255, 1, 1); }, {}},
        {"corner beyond the view", [] { Gui_Draw_Rectangle(10, 10, 801, 20, 255, 0, 1); }, {}},
        {"corner below the view", [] { Gui_Draw_Rectangle(10, 481, 20, 20, 255, 1, 1); }, {}},
        {"on the view's edges", [] { Gui_Draw_Rectangle(799, 479, 800, 480, 255, 0, 1); },
         block(798, 478, 799, 479)},
    });
}

// A centre at 10 lies on pixel 9. Radius 1 takes a single step, which inks the four neighbours of
// (9, 9) but not the centre; width 2 turns each of them into a 3 x 3 square. With the centre at
// (800, 480), the points at 801 and 481 are beyond the view and dropped, which leaves two. The
// first two arguments of from_art are the position of the drawing's top left character: 49 - 3 =
// 46 for radius 3.
TEST(GuiShapes, Circles) {
    run({
        {"radius 1", [] { Gui_Draw_Circle(10, 10, 1, 255, 0, 1); }, {{9, 10}, {10, 9}, {8, 9}, {9, 8}}},
        {"radius 0", [] { Gui_Draw_Circle(10, 10, 0, 255, 0, 1); }, {}},
        {"radius 0 filled", [] { Gui_Draw_Circle(10, 10, 0, 255, 1, 1); }, {}},
        // The walk stops at x = y = 2: the diagonal points are never drawn.
        {"radius 3", [] { Gui_Draw_Circle(50, 50, 3, 255, 0, 1); },
         from_art(46, 46, {"..###..", ".......", "#.....#", "#.....#", "#.....#", ".......", "..###.."})},
        {"radius 3 filled", [] { Gui_Draw_Circle(50, 50, 3, 255, 1, 1); },
         from_art(46, 46, {"..###..", "..###..", "#######", "#######", "#######", "..###..", "..###.."})},
        {"radius 1 filled", [] { Gui_Draw_Circle(10, 10, 1, 255, 1, 1); },
         from_art(8, 8, {".#.", "###", ".#."})},
        {"radius 1, width 2", [] { Gui_Draw_Circle(10, 10, 1, 255, 0, 2); },
         from_art(7, 7, {".###.", "#####", "#####", "#####", ".###."})},
        {"fill 2", [] { Gui_Draw_Circle(10, 10, 5, 255, 2, 1); }, {}},
        {"centre on the view's corner",
         [] { Gui_Draw_Circle(800, 480, 1, 255, 0, 1); },
         {{799, 478}, {798, 479}}},
    });
}

TEST(GuiShapes, CircleMessageOnlyForACentreBeyondTheView) {
    struct Case {
        uint16_t x, y;
        int32_t fill;
        const char *output;
        bool draws;
    };
    // The pair (800, 480) is the last accepted centre and must stay silent. Fill 2 has a valid
    // centre, so it neither prints nor draws.
    const Case cases[] = {
        {801, 10, 0, "ERR:circle center point out of screen area!\r\n", false},
        {10, 481, 1, "ERR:circle center point out of screen area!\r\n", false},
        {800, 480, 0, "", true},
        {400, 240, 2, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " fill " << c.fill);
        GuardedCanvas canvas(800, 480);
        // Capturing starts after the canvas is made, so only output of the circle call is
        // compared.
        testing::internal::CaptureStdout();
        Gui_Draw_Circle(c.x, c.y, 5, 255, c.fill, 1);
        // Text still held in the stdio buffer has to be pushed out to count in this capture.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        // Just the presence of ink is compared here, not its position.
        EXPECT_EQ(!canvas.ink().empty(), c.draws);
    }
}

} // namespace
