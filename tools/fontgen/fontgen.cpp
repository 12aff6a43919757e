// epd_fontgen: makes the paint library's fonts from the X11 misc-fixed
// bitmap fonts of xfonts-base, read with FreeType: a glyph table a font
// (gui/fontN.cpp), the header that declares them all with their list
// (gui/fonts.h), and the list of their modules for the build
// (gui/fonts.cmake); and checks committed files against what it makes.
// A font is one line of kFonts below.
//
//   epd_fontgen write FONT_DIR OUT_DIR   writes the fonts' files into OUT_DIR
//   epd_fontgen check FONT_DIR GUI_DIR   exit 0 when GUI_DIR holds exactly them
//   epd_fontgen show FONT_FILE           prints a font's glyphs and metrics
//
// Each source glyph is copied pixel for pixel into its cell, the font's box
// centred across the cell and placed at the row offset given below. A glyph
// that would lose a pixel to the cell's edge, a missing glyph, or a table
// that breaks the format (95 glyphs, empty space, zero padding bits) stops
// the tool with an error and nothing written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epd_cli.h"

namespace {

const char kProg[] = "epd_fontgen";

const int kFirst = 32;
const int kLast = 126;
const int kGlyphs = kLast - kFirst + 1;

struct FontSpec {
    const char *name;   // descriptor name; the table is name + "_Table"
    const char *module; // output file name without extension
    const char *source; // file in the font folder
    const char *notice; // the source font's licence, carried into the table's file
    int width;          // cell
    int height;
    int top; // cell row of the source font's top (ascent) line
};

const char kPublicDomain[] = "// The X11 misc-fixed fonts: \"Public domain font.  Share and enjoy.\"\n";
// Cell sizes are fixed by the table format. The sources, all public-domain
// misc-fixed fonts, are chosen so that every ASCII glyph fits its cell whole;
// the two fixed glyphs below replace the source's own.
const FontSpec kFonts[] = {
    {"Font8", "font8", "5x8.pcf.gz", kPublicDomain, 5, 8, 0},
    {"Font12", "font12", "6x12.pcf.gz", kPublicDomain, 7, 12, 0},
    {"Font16", "font16", "9x15B.pcf.gz", kPublicDomain, 11, 16, 0},
    {"Font20", "font20", "10x20.pcf.gz", kPublicDomain, 14, 20, 0},
    {"Font24", "font24", "12x24.pcf.gz", kPublicDomain, 17, 24, 0},
};

// Glyphs whose stored bytes are fixed and replace the source font's.
struct Override {
    const char *font;
    int code;
    std::vector<uint8_t> bytes;
};
const Override kOverrides[] = {
    {"Font12", '0', {0x00, 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00, 0x00}},
    {"Font16", 'A', {0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x0F, 0x00, 0x09, 0x00, 0x19,
                     0x80, 0x19, 0x80, 0x1F, 0x80, 0x30, 0xC0, 0x30, 0xC0, 0x79, 0xE0,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

// What stops the tool: a font it cannot use is bad input (status 2), a
// file it cannot write a failure (status 1).
struct Error {
    std::string text;
    int status = epd_cli::kBadInput;
};

// One glyph as a grid of pixels, 1 = stroke.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t &at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

struct SourceGlyph {
    Bitmap bitmap;
    int left = 0; // columns from the pen position to the bitmap's first column
    int top = 0;  // rows from the baseline up to the bitmap's first row
    int advance = 0;
};

struct SourceFont {
    int ascent = 0, descent = 0, advance = 0;
    std::vector<SourceGlyph> glyphs; // kGlyphs, code order
    std::string family;
};

class FreeType {
  public:
    FreeType() {
        if (FT_Init_FreeType(&lib_) != 0) throw Error{"FreeType could not be initialised", epd_cli::kFailure};
    }
    ~FreeType() { FT_Done_FreeType(lib_); }
    FreeType(const FreeType &) = delete;
    FreeType &operator=(const FreeType &) = delete;
    FT_Library lib() const { return lib_; }

  private:
    FT_Library lib_ = nullptr;
};

SourceFont load_font(const FreeType &ft, const std::string &path) {
    FT_Face face = nullptr;
    if (FT_New_Face(ft.lib(), path.c_str(), 0, &face) != 0) {
        throw Error{path + ": not a font FreeType can read (is xfonts-base installed?)"};
    }
    struct Closer {
        FT_Face f;
        ~Closer() { FT_Done_Face(f); }
    } closer{face};
    if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) {
        throw Error{path + ": not a bitmap font"};
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE); // keeps the default charmap when absent

    SourceFont font;
    font.family = face->family_name ? face->family_name : "";
    font.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    font.descent = static_cast<int>(-(face->size->metrics.descender >> 6));
    for (int code = kFirst; code <= kLast; code++) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        if (index == 0) {
            throw Error{path + ": no glyph for code " + std::to_string(code)};
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            throw Error{path + ": glyph " + std::to_string(code) + " cannot be rendered"};
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.rows != 0) {
            throw Error{path + ": glyph " + std::to_string(code) + " is not one-bit"};
        }
        SourceGlyph g;
        g.bitmap.width = static_cast<int>(bm.width);
        g.bitmap.height = static_cast<int>(bm.rows);
        g.bitmap.px.assign(static_cast<size_t>(bm.width) * bm.rows, 0);
        for (int y = 0; y < g.bitmap.height; y++) {
            const unsigned char *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < g.bitmap.width; x++) {
                g.bitmap.at(x, y) = (row[x / 8] >> (7 - x % 8)) & 1;
            }
        }
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        if (code == 'M') font.advance = g.advance;
        font.glyphs.push_back(std::move(g));
    }
    return font;
}

// The glyph table of one font, in the stored format.
struct Table {
    const FontSpec *spec;
    int row_bytes;
    std::vector<uint8_t> bytes;
};

Table make_table(const FontSpec &spec, const SourceFont &font) {
    if (font.advance > spec.width || font.ascent + font.descent > spec.height) {
        throw Error{std::string(spec.source) + ": font box " + std::to_string(font.advance) + " x " +
                    std::to_string(font.ascent + font.descent) + " is larger than the cell of " + spec.name};
    }
    Table t{&spec, (spec.width + 7) / 8, {}};
    const size_t glyph_bytes = static_cast<size_t>(t.row_bytes) * spec.height;
    t.bytes.assign(glyph_bytes * kGlyphs, 0);
    const int dx = (spec.width - font.advance) / 2;
    for (int code = kFirst; code <= kLast; code++) {
        const SourceGlyph &g = font.glyphs[code - kFirst];
        uint8_t *out = &t.bytes[(code - kFirst) * glyph_bytes];
        for (int y = 0; y < g.bitmap.height; y++) {
            for (int x = 0; x < g.bitmap.width; x++) {
                if (!g.bitmap.at(x, y)) continue;
                const int cx = dx + g.left + x;
                const int cy = spec.top + font.ascent - g.top + y;
                if (cx < 0 || cx >= spec.width || cy < 0 || cy >= spec.height) {
                    throw Error{std::string(spec.source) + ": glyph '" + static_cast<char>(code) +
                                "' does not fit the " + std::to_string(spec.width) + " x " +
                                std::to_string(spec.height) + " cell of " + spec.name};
                }
                out[cy * t.row_bytes + cx / 8] |= static_cast<uint8_t>(0x80 >> (cx % 8));
            }
        }
    }
    for (const Override &o : kOverrides) {
        if (std::strcmp(o.font, spec.name) != 0) continue;
        if (o.bytes.size() != glyph_bytes) throw Error{"override of the wrong size"};
        std::memcpy(&t.bytes[(o.code - kFirst) * glyph_bytes], o.bytes.data(), glyph_bytes);
    }
    return t;
}

// The format the paint library reads, checked on the finished table.
void verify(const Table &t) {
    const FontSpec &s = *t.spec;
    const size_t glyph_bytes = static_cast<size_t>(t.row_bytes) * s.height;
    if (t.bytes.size() != glyph_bytes * kGlyphs) throw Error{std::string(s.name) + ": size"};
    for (int code = kFirst; code <= kLast; code++) {
        const uint8_t *g = &t.bytes[(code - kFirst) * glyph_bytes];
        bool ink = false;
        for (int r = 0; r < s.height; r++) {
            for (int b = 0; b < t.row_bytes; b++) {
                const uint8_t v = g[r * t.row_bytes + b];
                ink = ink || v != 0;
                const int used = s.width - 8 * b; // pixels of this row in this byte
                const uint8_t padding = used >= 8 ? 0 : static_cast<uint8_t>(0xFF >> used);
                if (v & padding) {
                    throw Error{std::string(s.name) + ": padding bits set in glyph " + std::to_string(code)};
                }
            }
        }
        if (code == ' ' && ink) throw Error{std::string(s.name) + ": space is not empty"};
        if (code != ' ' && !ink) {
            throw Error{std::string(s.name) + ": glyph " + std::to_string(code) + " is empty"};
        }
    }
}

std::string hex(uint8_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

std::string render_source(const Table &t) {
    const FontSpec &s = *t.spec;
    const size_t glyph_bytes = static_cast<size_t>(t.row_bytes) * s.height;
    std::ostringstream o;
    o << "// " << s.name << ": " << s.width << " x " << s.height << " cells, " << t.row_bytes
      << (t.row_bytes == 1 ? " byte" : " bytes") << " a row.\n"
      << "// Generated by tools/fontgen from the X11 bitmap font " << s.source << " of xfonts-base;\n"
      << "// make the target fontgen_update instead of editing.\n"
      << "//\n"
      << s.notice << "\n"
      << "#include \"fonts.h\"\n\n"
      << "const uint8_t " << s.name << "_Table[" << t.bytes.size() << "] = {\n";
    for (int code = kFirst; code <= kLast; code++) {
        const uint8_t *g = &t.bytes[(code - kFirst) * glyph_bytes];
        o << "    // " << hex(static_cast<uint8_t>(code)) << " '" << static_cast<char>(code) << "'\n";
        for (int r = 0; r < s.height; r++) {
            o << "    ";
            for (int b = 0; b < t.row_bytes; b++) o << hex(g[r * t.row_bytes + b]) << ", ";
            o << "// ";
            for (int k = 0; k < s.width; k++) {
                o << ((g[r * t.row_bytes + k / 8] & (0x80 >> (k % 8))) ? '#' : '.');
            }
            o << "\n";
        }
    }
    o << "};\n\n"
      << "const FontDef " << s.name << " = {" << s.name << "_Table, " << s.width << ", " << s.height
      << "};\n";
    return o.str();
}

int row_bytes_of(const FontSpec &s) { return (s.width + 7) / 8; }
size_t table_bytes_of(const FontSpec &s) { return static_cast<size_t>(row_bytes_of(s)) * s.height * kGlyphs; }

std::string padded(const std::string &text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

const char kHeaderTop[] = R"(// The bitmap fonts of the paint library.
// Generated by tools/fontgen from its list of fonts; make the target
// fontgen_update instead of editing.
//
// A glyph table holds 95 glyphs, character codes 32 (space) to 126 (tilde)
// in code order, no header and no gaps. A glyph is GlyphHeight rows, top row
// first; a row takes GlyphWidth / 8 bytes rounded up, the leftmost pixel in
// the most significant bit of its first byte, the bits after the row's last
// pixel zero. A set bit is a stroke pixel. The glyph of a code starts at byte
// (code - 32) * GlyphHeight * bytes-per-row; the space glyph is empty.
//
// The tables are made from X11 bitmap fonts of xfonts-base; each font is a
// module of its own (gui/fonts.cmake lists them).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const uint8_t *Glyphs; // the glyph table
    uint16_t GlyphWidth;   // cell width in pixels, also the advance
    uint16_t GlyphHeight;  // cell height in rows, also the line distance
} FontDef;

// First and last character code that has a glyph.
#define FONT_FIRST_CODE 32
#define FONT_LAST_CODE 126
#define FONT_GLYPH_COUNT 95

)";

const char kHeaderList[] = R"(
// Every font, smallest first, as X(descriptor, table), for lists of them:
//   #define FONT_ADDRESS(font, table) &font,
//   const FontDef *const fonts[] = {FONT_LIST(FONT_ADDRESS)};
)";

const char kHeaderEnd[] = R"(
#ifdef __cplusplus
}
#endif
)";

// gui/fonts.h, laid out as the tree's formatter lays it out.
std::string render_header() {
    std::vector<std::string> tables, comments;
    size_t width_digits = 1, height_digits = 1, longest = 0;
    for (const FontSpec &s : kFonts) {
        width_digits = std::max(width_digits, std::to_string(s.width).size());
        height_digits = std::max(height_digits, std::to_string(s.height).size());
    }
    for (const FontSpec &s : kFonts) {
        tables.push_back("extern const uint8_t " + std::string(s.name) + "_Table[" +
                         std::to_string(table_bytes_of(s)) + "];");
        longest = std::max(longest, tables.back().size());
        const int rb = row_bytes_of(s);
        comments.push_back(
            "// " + padded("", width_digits - std::to_string(s.width).size()) + std::to_string(s.width) +
            " x " + padded("", height_digits - std::to_string(s.height).size()) + std::to_string(s.height) +
            ", " + std::to_string(rb) + (rb == 1 ? " byte" : " bytes") + " a row");
    }
    std::ostringstream o;
    o << kHeaderTop;
    for (size_t i = 0; i < tables.size(); i++) o << padded(tables[i], longest + 1) << comments[i] << "\n";
    o << "\n";
    for (const FontSpec &s : kFonts) o << "extern const FontDef " << s.name << ";\n";
    o << kHeaderList;
    // One entry a line, the line ends aligned one space after the longest.
    std::vector<std::string> lines = {"#define FONT_LIST(X)"};
    for (const FontSpec &s : kFonts)
        lines.push_back("    X(" + std::string(s.name) + ", " + s.name + "_Table)");
    size_t widest = 0;
    for (size_t i = 0; i + 1 < lines.size(); i++) widest = std::max(widest, lines[i].size());
    for (size_t i = 0; i < lines.size(); i++) {
        o << (i + 1 < lines.size() ? padded(lines[i], widest + 1) + "\\" : lines[i]) << "\n";
    }
    o << kHeaderEnd;
    return o.str();
}

// gui/fonts.cmake: the font modules for the library's build.
std::string render_cmake() {
    std::ostringstream o;
    o << "# The font modules of the paint library, declared in gui/fonts.h.\n"
      << "# Generated by tools/fontgen; make the target fontgen_update instead of editing.\n"
      << "set(EPD_GUI_FONT_SOURCES";
    for (const FontSpec &s : kFonts) o << "\n  " << s.module << ".cpp";
    o << ")\n";
    return o.str();
}

struct Output {
    std::string file; // in the output folder
    std::string text;
};

std::vector<Output> generate(const std::string &font_dir) {
    FreeType ft;
    std::vector<Output> out;
    for (const FontSpec &spec : kFonts) {
        const SourceFont font = load_font(ft, font_dir + "/" + spec.source);
        const Table t = make_table(spec, font);
        verify(t);
        if (t.bytes.size() != table_bytes_of(spec)) throw Error{std::string(spec.name) + ": size"};
        out.push_back({std::string(spec.module) + ".cpp", render_source(t)});
    }
    out.push_back({"fonts.h", render_header()});
    out.push_back({"fonts.cmake", render_cmake()});
    return out;
}

bool read_file(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Writes next to the target and renames, so a failed run leaves no half file.
void write_file(const std::string &path, const std::string &text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw Error{tmp + ": " + std::strerror(errno), epd_cli::kFailure};
        out << text;
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            throw Error{tmp + ": write failed", epd_cli::kFailure};
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(tmp.c_str());
        throw Error{path + ": " + why, epd_cli::kFailure};
    }
}

void show(const std::string &path) {
    FreeType ft;
    const SourceFont f = load_font(ft, path);
    std::printf("%s: family %s, ascent %d, descent %d, advance %d\n", path.c_str(), f.family.c_str(),
                f.ascent, f.descent, f.advance);
    for (int code = kFirst; code <= kLast; code++) {
        const SourceGlyph &g = f.glyphs[code - kFirst];
        std::printf("'%c' %dx%d left %d top %d advance %d\n", code, g.bitmap.width, g.bitmap.height, g.left,
                    g.top, g.advance);
        for (int y = 0; y < g.bitmap.height; y++) {
            std::printf("  ");
            for (int x = 0; x < g.bitmap.width; x++) std::putchar(g.bitmap.at(x, y) ? '#' : '.');
            std::putchar('\n');
        }
    }
}

const char kUsage[] =
    "usage: epd_fontgen write FONT_DIR OUT_DIR   write the fonts' files into OUT_DIR\n"
    "       epd_fontgen check FONT_DIR GUI_DIR   exit 0 when GUI_DIR holds exactly them\n"
    "       epd_fontgen show FONT_FILE           print a font's glyphs and metrics\n"
    "       epd_fontgen --help | --version\n"
    "The files are a glyph table a font (fontN.cpp), fonts.h and fonts.cmake.\n"
    "FONT_DIR is the folder of the X11 misc-fixed fonts (xfonts-base:\n"
    "/usr/share/fonts/X11/misc). Exit status: 0 done (or current), 1 a file\n"
    "that is stale or cannot be written, 2 a bad command line or font.\n";

// The command line, checked before any font is read: a bad one gives one
// line on stderr and exit status 2.
int bad_usage(const std::vector<std::string> &args) {
    for (const std::string &a : args) {
        if (a.size() > 1 && a[0] == '-') return epd_cli::usage_error(kProg, "unknown option " + a);
    }
    if (args.empty()) return epd_cli::usage_error(kProg, "missing command: write, check or show");
    const std::string &cmd = args[0];
    size_t want = 0;
    const char *operands = "";
    if (cmd == "write") {
        want = 3, operands = "FONT_DIR OUT_DIR";
    } else if (cmd == "check") {
        want = 3, operands = "FONT_DIR GUI_DIR";
    } else if (cmd == "show") {
        want = 2, operands = "FONT_FILE";
    } else {
        return epd_cli::usage_error(kProg, "unknown command " + cmd + ": write, check or show");
    }
    if (args.size() != want) {
        return epd_cli::usage_errorf(kProg, "%s takes %s (%s)", cmd.c_str(), operands,
                                     args.size() < want ? "missing argument" : "too many arguments");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return epd_cli::kOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        epd_cli::print_version(kProg);
        return epd_cli::kOk;
    }
    if (const int status = bad_usage(args)) return status;
    try {
        if (args[0] == "write") {
            // Everything is made and checked before the first file is written.
            const std::vector<Output> out = generate(args[1]);
            for (const Output &o : out) write_file(args[2] + "/" + o.file, o.text);
            std::printf("%s: wrote %s to %s\n", kProg, epd_cli::count(out.size(), "file").c_str(),
                        args[2].c_str());
            return epd_cli::kOk;
        }
        if (args[0] == "check") {
            const std::vector<Output> out = generate(args[1]);
            int stale = 0;
            for (const Output &o : out) {
                std::string have;
                const std::string path = args[2] + "/" + o.file;
                if (!read_file(path, have)) {
                    epd_cli::errorf(kProg, 0, "%s is missing", path.c_str());
                    stale++;
                } else if (have != o.text) {
                    epd_cli::errorf(
                        kProg, 0, "%s differs from what the generator makes (make the target fontgen_update)",
                        path.c_str());
                    stale++;
                }
            }
            if (stale != 0) return epd_cli::kFailure;
            std::printf("%s: all %s match\n", kProg, epd_cli::count(out.size(), "file").c_str());
            return epd_cli::kOk;
        }
        show(args[1]);
        return epd_cli::kOk;
    } catch (const Error &e) {
        return epd_cli::error(kProg, e.status, e.text);
    }
}
