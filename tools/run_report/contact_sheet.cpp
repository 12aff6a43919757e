// The contact sheet's picture: half-size screens in a grid, a label under
// each in the paint library's 11 x 16 font.
#include "contact_sheet.h"

#include <algorithm>

#include "epd_sim.h"
#include "fonts.h"

namespace runreport {

namespace {

// With 800 x 480 screens a cell is 400 x 240, and its box, with the frame on both sides, is 404 x
// 244.
constexpr int kCellW = epdsim::kWidth / kSheetScale;
constexpr int kCellH = epdsim::kHeight / kSheetScale;
constexpr int kBoxW = kCellW + 2 * kSheetFrame;
constexpr int kBoxH = kCellH + 2 * kSheetFrame;

// Draws `text` with its top left corner at (x, y), clipped to `max_w`.
void draw_text(std::vector<uint8_t> &ink, int sheet_w, int x, int y, int max_w, const std::string &text) {
    // The caller keeps y and the glyph height inside the sheet: only the width is clipped here.
    const FontDef &font = Font16;
    static_assert(kSheetLabelFontWidth == 11 && kSheetLabelFontHeight == 16, "the label font is Font16");
    // Glyph rows are padded to whole bytes: 11 pixels take 2 bytes, so a 16-row glyph takes 32.
    const int row_bytes = (font.GlyphWidth + 7) / 8;
    for (std::size_t i = 0; i < text.size(); i++) {
        const int c = static_cast<unsigned char>(text[i]);
        // A character the font lacks is left blank but keeps its place, because gx is computed
        // from the index i.
        if (c < FONT_FIRST_CODE || c > FONT_LAST_CODE) continue;
        const int gx = x + static_cast<int>(i) * font.GlyphWidth;
        // Only whole glyphs are drawn. In a box of 404 pixels 36 glyphs fit (396); a 37th would
        // end at 407.
        if (gx + font.GlyphWidth > x + max_w) break;
        const uint8_t *glyph = font.Glyphs + (c - FONT_FIRST_CODE) * font.GlyphHeight * row_bytes;
        for (int r = 0; r < font.GlyphHeight; r++)
            for (int k = 0; k < font.GlyphWidth; k++)
                if (glyph[r * row_bytes + k / 8] & (0x80 >> (k % 8)))
                    ink[static_cast<std::size_t>(y + r) * sheet_w + gx + k] = 1;
    }
}

} // namespace

std::vector<uint8_t> contact_sheet(const std::vector<SheetScreen> &screens, int columns, int &width,
                                   int &height) {
    // `columns` must be at least 1, since it is a divisor below. No screens at all give a blank
    // sheet of 12 x 12.
    const int n = static_cast<int>(screens.size());
    // Rounds up, so a last row that is not full still counts: 7 screens in 3 columns take (7 + 2)
    // / 3 = 3 rows.
    const int rows = (n + columns - 1) / columns;
    // Fewer screens than columns make a narrower sheet instead of empty cells on the right.
    const int used_columns = std::min(n, columns);
    const int pitch_x = kBoxW + kSheetGap;
    const int pitch_y = kBoxH + kSheetLabel + kSheetGap;
    // The pitch holds the gap after each box, and the leading kSheetGap adds the one before the
    // first: two columns give 12 + 2 * 416 = 844.
    width = kSheetGap + used_columns * pitch_x;
    height = kSheetGap + rows * pitch_y;
    std::vector<uint8_t> ink(static_cast<std::size_t>(width) * height, 0);
    for (int i = 0; i < n; i++) {
        const std::vector<uint8_t> &grey = screens[i].grey;
        const int x0 = kSheetGap + (i % columns) * pitch_x;
        const int y0 = kSheetGap + (i / columns) * pitch_y;
        for (int y = 0; y < kBoxH; y++)
            for (int x = 0; x < kBoxW; x++) {
                const bool frame = x < kSheetFrame || y < kSheetFrame || x >= kCellW + kSheetFrame ||
                                   y >= kCellH + kSheetFrame;
                bool black = frame;
                if (!frame) {
                    // A half-size pixel is black when two of its four are: one-pixel
                    // strokes stay visible, and so does white text on black.
                    const int sx = (x - kSheetFrame) * kSheetScale, sy = (y - kSheetFrame) * kSheetScale;
                    // Each cell pixel covers a 2 x 2 block of the screen: x = 401, the last inside
                    // the frame, reads columns 798 and 799. The grey buffer must therefore hold a
                    // whole screen.
                    int n_black = 0;
                    for (int dy = 0; dy < kSheetScale; dy++)
                        for (int dx = 0; dx < kSheetScale; dx++)
                            n_black +=
                                grey[static_cast<std::size_t>(sy + dy) * epdsim::kWidth + sx + dx] < 128;
                    black = n_black >= 2;
                }
                ink[static_cast<std::size_t>(y0 + y) * width + x0 + x] = black;
            }
        // Centres the text in its strip: (22 - 16) / 2 = 3 pixels below the frame.
        draw_text(ink, width, x0, y0 + kBoxH + (kSheetLabel - kSheetLabelFontHeight) / 2, kBoxW,
                  screens[i].label);
    }
    return ink;
}

} // namespace runreport
