/*
 * Decodes a byte string into drawing operations and runs each drawing operation twice, once
 * through the library on a guarded canvas and once through a per-pixel reference on a plain
 * buffer. The run loop steps a session until the bytes are used up, and the session pulls its
 * choices and arguments from the reader, so equal input gives an equal run. The library draws
 * through the global Image record; the reference gets a copy of that record, taken before the
 * operation and pointed at its own buffer. A mismatch, a changed guard byte or an unexpected
 * padding change aborts the process.
 */
#include "fuzz_ops.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "epd_gui.h"
#include "guarded_canvas.h"
#include "reference_paint.h"

namespace guifuzz {
namespace {

using guitest::GuardedCanvas;

class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    // Past the end this yields 0, so an operation cut short by the end of the input still
    // completes, with zero arguments.
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

struct Geometry {
    uint16_t w, h, rotation;
};
// Odd sizes, a single pixel, and the panel turned on its side (480 x 800).
const Geometry kGeometries[] = {
    {13, 5, 0}, {1, 1, 0}, {800, 480, 90}, {13, 5, 270}, {9, 2, 180}, {800, 480, 0},
};

#define FONT_ADDRESS(font, table) &font,
// Built from FONT_LIST, so a font added to that list is drawn here without further edits.
const FontDef *const kFonts[] = {FONT_LIST(FONT_ADDRESS)};
#undef FONT_ADDRESS
const uint8_t kFontCount = sizeof kFonts / sizeof kFonts[0];

// Owns two canvases, a_ and b_, and their reference buffers, ra_ and rb_. Having two lets
// Gui_SelectImage switch between them, and shows when drawing on one alters the other.
class Session {
  public:
    explicit Session(Reader &in) : in_(in) { init(); }

    // The library's canvases against the reference's, byte for byte.
    void compare(int op) {
        // Whole buffers are compared, padding bits included, and the canvas not selected as well.
        if (a_->bytes() != ra_ || b_->bytes() != rb_) fail(op, "differs from the per-pixel reference");
    }

    void step() {
        const uint8_t op = in_.u8() % 16;
        if (op == 0) compare(op); // before the canvases go
        ImageDef ref = Image;     // the same canvas record over the reference's buffer
        // Image.Buffer tells which canvas is selected, and the reference must draw into the
        // matching buffer.
        ref.Buffer = Image.Buffer == a_->body() ? ra_.data() : rb_.data();
        const std::vector<uint8_t> pad_a = padding(*a_);
        const std::vector<uint8_t> pad_b = padding(*b_);
        bool may_touch_padding = false;
        switch (op) {
        case 0:
            init();
            // The checks below are skipped because the padding snapshots belong to the canvases
            // just destroyed.
            return;
        case 1:
            // Selecting, rotating and mirroring have no reference call: the next step copies Image
            // afresh, and the checks below require that the pixels stayed as they were.
            Gui_SelectImage(in_.u8() & 1 ? b_->body() : a_->body());
            break;
        case 2:
            // An odd byte takes any 16-bit rotation, an even one a quarter turn: 0, 90, 180 or
            // 270.
            Gui_SetRotate(in_.u8() & 1 ? in_.u16() : static_cast<uint16_t>(90 * (in_.u8() % 4)));
            break;
        case 3:
            Gui_SetMirror(static_cast<uint8_t>(in_.u8() % 6));
            break;
        case 4: {
            const uint8_t n = in_.u8() % 32;
            for (int i = 0; i < n; i++) {
                const uint16_t x = cx();
                const uint16_t y = cy();
                const uint16_t v = value();
                Gui_SetPixel(x, y, v);
                guiref::set_pixel(ref, x, y, v);
            }
            break;
        }
        case 5: {
            const uint16_t v = in_.u16();
            Gui_Clear(v);
            guiref::clear(ref, v);
            // Only the before-and-after padding check is waived; compare still holds the padding
            // to the reference's.
            may_touch_padding = true;
            break;
        }
        case 6: {
            const uint16_t x0 = cx(), y0 = cy(), x1 = cx(), y1 = cy();
            const uint16_t v = value();
            Gui_ClearWindows(x0, y0, x1, y1, v);
            guiref::clear_windows(ref, x0, y0, x1, y1, v);
            break;
        }
        case 7: {
            // Exactly one buffer's worth, from a two-byte seed.
            std::vector<uint8_t> source(a_->size());
            // The lowest bit is forced on, so seeds 4 and 5 give the same bitmap.
            uint32_t state = in_.u16() | 1u;
            for (uint8_t &b : source) {
                state = state * 1103515245u + 12345u;
                b = static_cast<uint8_t>(state >> 16);
            }
            Gui_DrawBitMap(source.data());
            guiref::draw_bitmap(ref, source.data());
            may_touch_padding = true;
            break;
        }
        case 8: {
            const uint16_t x = cx(), y = cy(), v = value();
            const uint32_t size = in_.u8() & 1 ? in_.u32() : in_.u8() % 12;
            const int32_t style = static_cast<int32_t>(in_.u8() % 4);
            Gui_Draw_Point(x, y, v, size, style);
            guiref::point(ref, x, y, v, size, style);
            break;
        }
        case 9: {
            const uint16_t x0 = cx(), y0 = cy(), x1 = cx(), y1 = cy(), v = value();
            const uint32_t width = this->width();
            const int32_t style = static_cast<int32_t>(in_.u8() % 4);
            Gui_Draw_Line(x0, y0, x1, y1, v, width, style);
            guiref::line(ref, x0, y0, x1, y1, v, width, style);
            break;
        }
        case 10: {
            const uint16_t x0 = cx(), y0 = cy(), x1 = cx(), y1 = cy(), v = value();
            const int32_t fill = static_cast<int32_t>(in_.u8() % 3);
            // A filled rectangle is a line a row in the reference: thin on large canvases.
            const uint32_t width = fill == 1 && !small() ? in_.u8() % 3 : this->width();
            Gui_Draw_Rectangle(x0, y0, x1, y1, v, fill, width);
            guiref::rectangle(ref, x0, y0, x1, y1, v, fill, width);
            break;
        }
        case 11: {
            const uint16_t x = cx(), y = cy(), v = value();
            const int32_t fill = static_cast<int32_t>(in_.u8() % 3);
            // Any radius for outlines; filled discs grow with the square of it.
            const uint16_t r = fill == 1 ? in_.u8() : in_.u16();
            // Wide points only where the reference stays quick.
            const uint32_t width = small() ? this->width() : in_.u8() % 3;
            Gui_Draw_Circle(x, y, r, v, fill, width);
            guiref::circle(ref, x, y, r, v, fill, width);
            break;
        }
        case 12: {
            const uint16_t x = cx(), y = cy();
            // Any byte, so codes outside the printable range 32 to 126 are drawn too.
            const uint8_t code = in_.u8();
            const FontDef *font = kFonts[in_.u8() % kFontCount];
            const uint16_t bg = value();
            const uint16_t fg = value();
            Gui_Draw_Char(x, y, code, font, bg, fg);
            guiref::character(ref, x, y, code, font, bg, fg);
            break;
        }
        case 13: {
            const uint16_t x = cx(), y = cy();
            std::string text(in_.u8() % 24, ' ');
            // Setting the low bit also makes every code odd: '@' (0x40) becomes 'A', and a space
            // becomes '!'. Even codes are reached through the single-character operation.
            for (char &c : text) c = static_cast<char>(in_.u8() | 1); // no early zero
            const FontDef *font = kFonts[in_.u8() % kFontCount];
            const uint16_t bg = value();
            const uint16_t fg = value();
            Gui_Draw_Str(x, y, text.c_str(), font, bg, fg);
            guiref::string(ref, x, y, text.c_str(), font, bg, fg);
            break;
        }
        case 14: {
            const uint16_t x = cx(), y = cy();
            const int32_t number = static_cast<int32_t>(in_.u32());
            const FontDef *font = kFonts[in_.u8() % kFontCount];
            const uint16_t bg = value();
            const uint16_t fg = value();
            Gui_Draw_Num(x, y, number, font, bg, fg);
            guiref::number(ref, x, y, number, font, bg, fg);
            break;
        }
        case 15: {
            const uint16_t x = cx(), y = cy();
            // Raw bytes, not held to clock ranges. A braced list is evaluated left to right, so
            // the fields take their bytes in order.
            const TimeDef t = {in_.u8(), in_.u8(), in_.u8()};
            const FontDef *font = kFonts[in_.u8() % kFontCount];
            const uint16_t bg = value();
            const uint16_t fg = value();
            Gui_draw_time(x, y, &t, font, bg, fg);
            guiref::time(ref, x, y, &t, font, bg, fg);
            break;
        }
        }
        // Checked before the pixels, so a write outside the buffer is reported as such even when
        // the picture is wrong too.
        if (!a_->guards_intact() || !b_->guards_intact()) fail(op, "a guard byte changed");
        compare(op);
        if (!may_touch_padding && (padding(*a_) != pad_a || padding(*b_) != pad_b)) {
            fail(op, "a padding bit changed");
        }
    }

  private:
    void init() {
        const Geometry g = kGeometries[in_.u8() % (sizeof kGeometries / sizeof kGeometries[0])];
        w_ = g.w;
        h_ = g.h;
        // The old pair goes first, so two pairs are never alive together.
        b_.reset();
        a_.reset();
        // Mirror -1 makes the constructor skip its Gui_SetMirror call.
        a_ = std::make_unique<GuardedCanvas>(g.w, g.h, g.rotation, -1);
        b_ = std::make_unique<GuardedCanvas>(g.w, g.h, g.rotation, -1);
        // Zeroed like the canvas bodies, so both sides agree before the first drawing.
        ra_.assign(a_->size(), 0);
        rb_.assign(b_->size(), 0);
        const uint8_t how = in_.u8();
        // Mostly a real rotation, sometimes any value at all.
        const uint16_t rotation = how & 0x80 ? in_.u16() : g.rotation;
        // Constructing b_ left Image bound to it; this binds a_, so a session begins on a_.
        Image_Init(a_->body(), g.w, g.h, rotation, in_.u16());
        if (how & 1) Gui_SetMirror(static_cast<uint8_t>(in_.u8() % 4));
    }

    // A coordinate near the view, on its edges, or anywhere in 16 bits.
    uint16_t coordinate(uint16_t view) {
        switch (in_.u8() % 4) {
        case 0:
        case 1:
            // For a view of 13 this gives 0 to 15, where 13 to 15 lie just outside. The added 3
            // also keeps the divisor above zero.
            return static_cast<uint16_t>(in_.u8() % (view + 3u));
        case 2:
            // For a view of 13 this gives 11 to 15. For a view of 1 the lowest result, -1, wraps
            // to 65535.
            return static_cast<uint16_t>(view - 2 + in_.u8() % 5);
        default:
            return in_.u16();
        }
    }
    // Read from Image at each call, so the range follows the current rotation.
    uint16_t cx() { return coordinate(Image.ViewWidth); }
    uint16_t cy() { return coordinate(Image.ViewHeight); }

    // A canvas small enough for points of any width in the reference.
    bool small() const { return w_ * h_ <= 128; }

    // Line and rectangle widths: mostly thin; wider ones merge rows; on a
    // small canvas any width at all.
    uint32_t width() {
        const uint8_t pick = in_.u8();
        // Picks below 224 give 0 to 3; the next branch gives 4 to 12, for example 224 % 9 = 8,
        // hence 12.
        if (pick < 224) return pick % 4;
        if (pick < 248 || !small()) return 4 + pick % 9;
        return pick & 1 ? in_.u32() : in_.u16();
    }

    uint16_t value() {
        static const uint16_t kValues[] = {0, 255, 1, 254, 0x1FF, 0xFFFF};
        const uint8_t pick = in_.u8();
        // 240 is a multiple of 6, so the listed values are equally likely, 40 picks each; the
        // other 16 picks take a raw value.
        return pick < 240 ? kValues[pick % 6] : in_.u16();
    }

    // The padding bits of each row's last byte.
    std::vector<uint8_t> padding(const GuardedCanvas &c) const {
        std::vector<uint8_t> out;
        const unsigned used = w_ % 8;
        if (used == 0) return out;
        // For width 13, 5 bits of the last byte are used and the mask is 0x07. A width divisible
        // by 8 has no padding and returned an empty list above.
        const uint8_t mask = static_cast<uint8_t>(0xFF >> used);
        for (unsigned r = 0; r < h_; r++)
            out.push_back(c.body()[r * c.row_bytes() + c.row_bytes() - 1] & mask);
        return out;
    }

    [[noreturn]] void fail(int op, const char *what) {
        std::fprintf(stderr, "gui fuzz: operation %d on a %ux%u canvas: %s\n", op, w_, h_, what);
        std::abort();
    }

    // Held by reference, so the reader must outlive the session.
    Reader &in_;
    unsigned w_ = 0, h_ = 0;
    std::unique_ptr<GuardedCanvas> a_;
    std::unique_ptr<GuardedCanvas> b_;
    std::vector<uint8_t> ra_;
    std::vector<uint8_t> rb_;
};

} // namespace

uint64_t run(const uint8_t *data, size_t size) {
    Reader in(data, size);
    Session session(in);
    uint64_t ops = 0;
    // A step reads at least its operation byte, so the loop ends. Empty input runs no operation,
    // yet still builds a session from zeros.
    while (!in.done()) {
        session.step();
        ops++;
    }
    // Covers canvases that a final operation 0 has just created; -1 marks a failure found here
    // rather than in a step.
    session.compare(-1);
    Image = ImageDef{}; // the canvases are gone
    return ops;
}

} // namespace guifuzz
