// The compiled glyph tables: format, cell sizes, and the two glyphs whose
// bytes are fixed. That the tables are what the generator makes is the
// CTest gui_font_tables_current (epd_fontgen check).
#include <gtest/gtest.h>

#include <vector>

#include "fonts.h"

namespace {

struct FontCase {
    const char *name;
    const FontDef *font;
    const uint8_t *table;
    size_t table_bytes;
};

#define FONT_CASE(font, table) {#font, &font, table, sizeof table},
const FontCase kFonts[] = {FONT_LIST(FONT_CASE)};
#undef FONT_CASE

// Every font's table in the stored format, reached through its descriptor.
TEST(GuiFonts, TableFormat) {
    for (const FontCase &f : kFonts) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.font->Glyphs, f.table);
        const size_t width = f.font->GlyphWidth, height = f.font->GlyphHeight;
        const size_t row_bytes = (width + 7u) / 8u;
        const size_t glyph_bytes = row_bytes * height;
        ASSERT_EQ(f.table_bytes, 95 * glyph_bytes);
        for (int code = 32; code <= 126; code++) {
            SCOPED_TRACE(code);
            const uint8_t *g = f.table + (code - 32) * glyph_bytes;
            bool ink = false;
            for (size_t r = 0; r < height; r++) {
                for (size_t b = 0; b < row_bytes; b++) {
                    const uint8_t v = g[r * row_bytes + b];
                    ink = ink || v != 0;
                    const size_t used = width - 8 * b;
                    if (used < 8) {
                        EXPECT_EQ(v & (0xFF >> used), 0) << "padding bits";
                    }
                }
            }
            EXPECT_EQ(ink, code != ' ');
        }
    }
}

// The cells of the fonts that callers lay text out by.
TEST(GuiFonts, CellSizes) {
    struct Cell {
        const FontDef *font;
        uint16_t width, height;
    };
    const Cell cells[] = {
        {&Font8, 5, 8}, {&Font12, 7, 12}, {&Font16, 11, 16}, {&Font20, 14, 20}, {&Font24, 17, 24}};
    for (const Cell &c : cells) {
        EXPECT_EQ(c.font->GlyphWidth, c.width);
        EXPECT_EQ(c.font->GlyphHeight, c.height);
    }
}

TEST(GuiFonts, FixedGlyphs) {
    const std::vector<uint8_t> zero(Font12_Table + 192, Font12_Table + 192 + 12);
    EXPECT_EQ(zero,
              (std::vector<uint8_t>{0x00, 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00, 0x00}));
    const std::vector<uint8_t> a(Font16_Table + 1056, Font16_Table + 1056 + 32);
    EXPECT_EQ(a, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x0F, 0x00, 0x09, 0x00, 0x19,
                                       0x80, 0x19, 0x80, 0x1F, 0x80, 0x30, 0xC0, 0x30, 0xC0, 0x79, 0xE0,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

} // namespace
