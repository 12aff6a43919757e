// epd_show end to end on the emulated panel: what the panel shows after a
// run is the picture given, for every PNG colour type and refresh mode and
// for the ways of placing a picture; a refused run sends nothing at all.
#include "picture.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using tooltest::exists;
using tooltest::Outcome;
using tooltest::PngSpec;
using tooltest::read_text;
using tooltest::spit;

constexpr unsigned W = 800, H = 480;

// A test picture: per pixel 0 white, 1 black, 2 black but fully transparent
// (which the panel must show as white).
struct Pattern {
    unsigned w = 0, h = 0;
    std::vector<std::uint8_t> kind;
    int at(unsigned x, unsigned y) const { return kind[std::size_t(y) * w + x]; }
    bool black(unsigned x, unsigned y) const { return at(x, y) == 1; }
};

Pattern pattern(unsigned w, unsigned h, unsigned seed, bool clear = false) {
    Pattern p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h)};
    std::mt19937 rng(seed);
    for (auto &k : p.kind) k = std::uint8_t(rng() % (clear ? 3 : 2));
    return p;
}

// Rows of samples for the pattern in a PNG of the given colour type and depth.
PngSpec encode(const Pattern &p, int color_type, int depth) {
    PngSpec s;
    s.width = p.w;
    s.height = p.h;
    s.bit_depth = depth;
    s.color_type = color_type;
    const unsigned max = (1u << depth) - 1;
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        s.palette = {255, 255, 255, 0, 0, 0}; // white, black
        if (depth > 1) {
            s.palette.insert(s.palette.end(), {0, 0, 0}); // black, fully transparent
            s.trns = {255, 255, 0};
        }
    }
    for (unsigned y = 0; y < p.h; ++y) {
        std::vector<unsigned> samples;
        for (unsigned x = 0; x < p.w; ++x) {
            const int k = p.at(x, y);
            const unsigned grey = k == 0 ? max : 0, alpha = k == 2 ? 0 : max;
            switch (color_type) {
            case PNG_COLOR_TYPE_GRAY:
                samples.push_back(grey);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                samples.insert(samples.end(), {grey, alpha});
                break;
            case PNG_COLOR_TYPE_RGB:
                samples.insert(samples.end(), {grey, grey, grey});
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                samples.insert(samples.end(), {grey, grey, grey, alpha});
                break;
            default:
                samples.push_back(unsigned(k));
                break; // palette index
            }
        }
        std::vector<std::uint8_t> row((samples.size() * depth + 7) / 8, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (depth == 16) {
                row[2 * i] = std::uint8_t(samples[i] >> 8);
                row[2 * i + 1] = std::uint8_t(samples[i]);
            } else if (depth == 8) {
                row[i] = std::uint8_t(samples[i]);
            } else {
                const std::size_t bit = i * depth;
                row[bit / 8] |= std::uint8_t(samples[i] << (8 - depth - bit % 8));
            }
        }
        s.rows.push_back(row);
    }
    return s;
}

// What the panel shows: true for black, row-major 800 x 480.
using Screen = std::vector<bool>;

// Each pixel of p as a k x k block.
Pattern blocks(const Pattern &p, unsigned k) {
    Pattern b{p.w * k, p.h * k, std::vector<std::uint8_t>(std::size_t(p.w) * k * p.h * k)};
    for (unsigned y = 0; y < b.h; ++y)
        for (unsigned x = 0; x < b.w; ++x)
            b.kind[std::size_t(y) * b.w + x] = std::uint8_t(p.at(x / k, y / k));
    return b;
}

Screen blank() { return Screen(std::size_t(W) * H, false); }

void paste(Screen &s, const Pattern &p, unsigned x0, unsigned y0) {
    for (unsigned y = 0; y < p.h; ++y)
        for (unsigned x = 0; x < p.w; ++x) s[std::size_t(y0 + y) * W + x0 + x] = p.black(x, y);
}

Screen screen_of(const Pattern &p) {
    Screen s = blank();
    paste(s, p, 0, 0);
    return s;
}

// Where two screens differ, for a readable failure.
std::string first_difference(const Screen &got, const Screen &want) {
    std::size_t n = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && n++ == 0) first = i;
    if (n == 0) return "";
    return std::to_string(n) + " pixels differ, the first at column " + std::to_string(first % W) + ", row " +
           std::to_string(first / W);
}

class EpdShow : public tooltest::TempFolder {
  protected:
    std::string out_dir() const { return path("panel"); }

    Outcome show(std::vector<std::string> args, const std::string &stdin_path = "/dev/null",
                 std::vector<std::string> env = {}) {
        tooltest::remove_tree(out_dir());
        env.push_back("EPD_SIM_OUT=" + out_dir());
        return tooltest::run(EPD_SHOW_PATH, std::move(args), env, stdin_path);
    }

    std::string write(const std::string &name, const PngSpec &s) {
        EXPECT_TRUE(tooltest::write_png_spec(path(name), s)) << name;
        return path(name);
    }
    std::string write(const std::string &name, const Pattern &p) {
        return write(name, encode(p, PNG_COLOR_TYPE_GRAY, 1));
    }

    // The screens the emulated panel recorded, in order, as "NN-kind".
    std::vector<std::string> screen_names() const {
        std::vector<std::string> names;
        for (const auto &n : tooltest::list_dir(out_dir()))
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                names.push_back(n.substr(0, n.size() - 4));
        return names;
    }
    Screen screen(const std::string &name) const {
        epdpic::Gray g;
        std::string err;
        EXPECT_TRUE(epdpic::read_png(out_dir() + "/" + name + ".png", g, err)) << err;
        Screen s(g.px.size());
        for (std::size_t i = 0; i < g.px.size(); ++i) s[i] = g.px[i] < 128;
        return s;
    }
    // The data bytes that followed the first command `code` on the wire.
    std::string data_after(std::uint8_t code) const {
        const std::string wire = read_text(out_dir() + "/wire.bin"); // (DC, byte) pairs
        std::string data;
        bool in = false;
        for (std::size_t i = 0; i + 1 < wire.size(); i += 2) {
            const bool is_data = wire[i] != 0;
            if (!is_data && in) break;
            if (!is_data && std::uint8_t(wire[i + 1]) == code)
                in = true;
            else if (in)
                data += wire[i + 1];
        }
        return data;
    }
    // Nothing reached the panel: not a byte, not a line change.
    bool no_traffic() const {
        const std::string wire = out_dir() + "/wire.bin";
        return !exists(wire) || read_text(wire).empty();
    }
};

// Every colour type and bit depth libpng reads, alpha laid on white: the
// panel shows exactly the picture's black pixels.
TEST_F(EpdShow, EveryColourTypeShowsAsDrawn) {
    struct Type {
        const char *name;
        int color_type, depth;
    };
    const Type types[] = {
        {"gray1", PNG_COLOR_TYPE_GRAY, 1},
        {"gray2", PNG_COLOR_TYPE_GRAY, 2},
        {"gray4", PNG_COLOR_TYPE_GRAY, 4},
        {"gray8", PNG_COLOR_TYPE_GRAY, 8},
        {"gray16", PNG_COLOR_TYPE_GRAY, 16},
        {"gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
    };
    unsigned seed = 1;
    for (const Type &t : types) {
        SCOPED_TRACE(t.name);
        const bool alpha = (t.color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                           (t.color_type == PNG_COLOR_TYPE_PALETTE && t.depth > 1);
        const Pattern p = pattern(W, H, seed++, alpha);
        const Outcome r = show({write(std::string(t.name) + ".png", encode(p, t.color_type, t.depth))});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(screen_names(), std::vector<std::string>{"01-full"});
        EXPECT_EQ(first_difference(screen("01-full"), screen_of(p)), "");
    }
}

// Each refresh mode. A partial window lands at X,Y over its base whatever X
// is (the panel's window is widened to whole bytes with the base's pixels),
// also at the right edge and where its last row is 256. Before it, the base
// is written as the partial refresh needs it.
TEST_F(EpdShow, EachRefreshModeShowsThePicture) {
    const Pattern frame = pattern(W, H, 11);
    const std::string frame_png = write("frame.png", encode(frame, PNG_COLOR_TYPE_RGB, 8));
    for (const char *mode : {"--full", "--fast"}) {
        for (const bool bytes : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (bytes ? " --byte-transfers" : ""));
            std::vector<std::string> args = {mode, frame_png};
            if (bytes) args.push_back("--byte-transfers");
            const Outcome r = show(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string kind = std::string("01-") + (mode + 2);
            ASSERT_EQ(screen_names(), std::vector<std::string>{kind});
            EXPECT_EQ(first_difference(screen(kind), screen_of(frame)), "");
        }
    }

    const Pattern base = pattern(W, H, 12);
    const std::string base_png = write("base.png", encode(base, PNG_COLOR_TYPE_GRAY, 8));
    struct Window {
        unsigned x, y, w, h;
        bool with_base;
    };
    const Window windows[] = {
        {240, 180, 240, 104, true}, // whole bytes already
        {13, 7, 50, 30, true},      // neither end on a byte boundary
        {795, 400, 5, 80, true},    // up to the right edge
        {100, 200, 64, 57, true},   // last row 256, whose low byte is 0x00
        {0, 0, W, H, true},         // the whole panel
        {333, 111, 77, 99, false},  // over the white base
        {17, 1, 40, 1, true},       // one row at row 1: its last-row value is 0
        {0, 479, W, 1, false},      // the last row
    };
    for (const Window &w : windows) {
        const std::string at = std::to_string(w.x) + "," + std::to_string(w.y);
        SCOPED_TRACE("--partial " + at + " of " + std::to_string(w.w) + " x " + std::to_string(w.h));
        const Pattern win = pattern(w.w, w.h, w.x + w.y, true);
        std::vector<std::string> args = {"--partial", at,
                                         write("window.png", encode(win, PNG_COLOR_TYPE_RGB_ALPHA, 8))};
        if (w.with_base) args.insert(args.end(), {"--base", base_png});
        const Outcome r = show(args);
        ASSERT_EQ(r.status, 0) << r.err; // no emulator diagnostic either
        ASSERT_EQ(screen_names(), (std::vector<std::string>{"01-full", "02-partial"}));
        Screen want = w.with_base ? screen_of(base) : blank();
        EXPECT_EQ(first_difference(screen("01-full"), want), "");
        paste(want, win, w.x, w.y);
        EXPECT_EQ(first_difference(screen("02-partial"), want), "");
        // The base write a partial refresh relies on: old-data plane all 0xFF.
        EXPECT_EQ(data_after(0x10), std::string(W * H / 8, '\xFF'));
    }
}

// --fit scales (here down by whole factors, pictures of blocks, so every
// pixel is known), --center places and crops, --rotate turns clockwise,
// --mirror swaps left and right after it, --invert swaps, standard input is
// read for "-".
TEST_F(EpdShow, PlacingTurningAndInverting) {
    const Pattern small = pattern(200, 120, 21), tall = pattern(120, 240, 22), wide = pattern(1000, 600, 23);
    const std::string big_png = write("big.png", blocks(pattern(400, 240, 26), 4)),
                      tall2_png = write("tall2.png", blocks(tall, 4));
    const Pattern big = pattern(400, 240, 26);
    const Pattern portrait = pattern(H, W, 24), frame = pattern(W, H, 25);
    const std::string small_png = write("small.png", small), tall_png = write("tall.png", tall),
                      wide_png = write("wide.png", wide), portrait_png = write("portrait.png", portrait),
                      frame_png = write("frame.png", frame);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string stdin_path;
        std::function<bool(unsigned x, unsigned y)> black;
    };
    auto inside = [](unsigned v, unsigned lo, unsigned n) { return v >= lo && v < lo + n; };
    const Case cases[] = {
        {"fit, half size",
         {"--fit", big_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return big.black(x / 2, y / 2); }},
        {"fit, half size, centred",
         {tall2_png, "--fit"},
         "/dev/null",
         [&](unsigned x, unsigned y) { return inside(x, 280, 240) && tall.black((x - 280) / 2, y / 2); }},
        {"rotate 90, mirrored",
         {"--rotate", "90", "--mirror", portrait_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return portrait.black(y, x); }},
        {"center",
         {"--center", small_png},
         "/dev/null",
         [&](unsigned x, unsigned y) {
             return inside(x, 300, 200) && inside(y, 180, 120) && small.black(x - 300, y - 180);
         }},
        {"center, cropped",
         {"--center", wide_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return wide.black(x + 100, y + 60); }},
        {"rotate 90",
         {"--rotate", "90", portrait_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return portrait.black(y, W - 1 - x); }},
        {"rotate 270",
         {"--rotate=270", portrait_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return portrait.black(H - 1 - y, x); }},
        {"rotate 180",
         {"--rotate", "180", frame_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return frame.black(W - 1 - x, H - 1 - y); }},
        {"invert",
         {"--invert", frame_png},
         "/dev/null",
         [&](unsigned x, unsigned y) { return !frame.black(x, y); }},
        {"standard input", {"-"}, frame_png, [&](unsigned x, unsigned y) { return frame.black(x, y); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = show(c.args, c.stdin_path);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(screen_names(), std::vector<std::string>{"01-full"});
        Screen want = blank();
        for (unsigned y = 0; y < H; ++y)
            for (unsigned x = 0; x < W; ++x) want[std::size_t(y) * W + x] = c.black(x, y);
        EXPECT_EQ(first_difference(screen("01-full"), want), "");
    }
}

// Grey: the threshold decides on the file's own scale, dithering keeps the
// mean in linear light.
TEST_F(EpdShow, ThresholdAndDither) {
    Pattern grey{W, H, std::vector<std::uint8_t>(std::size_t(W) * H)};
    PngSpec s = encode(grey, PNG_COLOR_TYPE_GRAY, 8);
    for (auto &row : s.rows) std::fill(row.begin(), row.end(), 100);
    const std::string png = write("grey.png", s);
    struct Case {
        std::vector<std::string> args;
        double low, high; // share of black pixels
    };
    const Case cases[] = {
        {{png}, 1.0, 1.0},
        {{"--threshold", "100", png}, 0.0, 0.0},
        {{"--threshold", "101", png}, 1.0, 1.0},
        // Grey 100 is 0.127 of white's light: the panel shows that share white.
        {{"--dither", png}, 0.863, 0.883},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = show(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Screen got = screen("01-full");
        const double share = double(std::count(got.begin(), got.end(), true)) / got.size();
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
    }
}

// A refused run: exit status 2, one line on stderr naming the fault, and
// nothing sent to the panel (the GPIO set-up's own line on stdout never
// comes, the emulator's wire stays empty and RST never moves).
TEST_F(EpdShow, BadInputReachesNoPanel) {
    const Pattern frame = pattern(W, H, 31), glyph = pattern(48, 104, 32);
    const std::string frame_png = write("frame.png", frame), glyph_png = write("glyph.png", glyph),
                      portrait_png = write("portrait.png", pattern(H, W, 33)),
                      other_png = write("other.png", pattern(640, 400, 34)),
                      row_png = write("row.png", pattern(40, 1, 35));
    const std::string good = read_text(frame_png);
    spit(path("truncated.png"), good.substr(0, good.size() - 30));
    spit(path("text.png"), "no picture here\n");
    // A real header declaring 70000 x 70000: refused before decoding.
    const std::string huge = tooltest::with_declared_size(read_text(glyph_png), 70000, 70000);
    spit(path("huge.png"), huge);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);

    struct Case {
        std::vector<std::string> args;
        const char *message;
        std::string stdin_path = "/dev/null";
    };
    const Case cases[] = {
        {{path("text.png")}, "not a picture this program reads (PNG, JPEG or WebP)"},
        {{path("truncated.png")}, "damaged or truncated"},
        {{path("missing.png")}, "cannot open"},
        {{path("folder")}, "it is a folder"},
        {{"/dev/zero"}, "more than 128 MiB"},
        {{"-"}, "standard input: not a picture", path("text.png")},
        {{other_png}, "picture is 640 x 400, not the panel's 800 x 480"},
        {{portrait_png}, "picture is 480 x 800, not the panel's"},
        {{"--rotate", "180", portrait_png}, "picture is 480 x 800 turned"},
        {{"--fit", path("huge.png")}, "larger than the 65535 pixels a side"},
        {{"--partial", "790,0", glyph_png}, "a window of 48 x 104 at 790,0 leaves the panel"},
        {{"--partial", "0,400", glyph_png}, "leaves the panel"},
        {{"--partial", "0,0", row_png}, "one row at row 0 cannot be given"},
        {{"--partial", "300,0", row_png}, "one row at row 0 cannot be given"},
        {{"--partial", "800,0", glyph_png}, "--partial takes X,Y"},
        {{"--partial", "10", glyph_png}, "--partial takes X,Y"},
        {{"--partial", "1,2,3", glyph_png}, "--partial takes X,Y"},
        {{"--partial", "0,0", "--fit", glyph_png}, "not a --partial window"},
        {{"--partial", "0,0", "--base", glyph_png, glyph_png}, "base picture is 48 x 104"},
        {{"--partial", "0,0", "--base", path("missing.png"), glyph_png}, "cannot open"},
        {{"--partial", "0,0", "--base", "-", "-"}, "standard input holds one picture"},
        {{"--base", frame_png, frame_png}, "--base goes with --partial"},
        {{"--fit", "--center", frame_png}, "choose one of --fit and --center"},
        {{"--full", "--fast", frame_png}, "choose one of --full, --fast and --partial"},
        {{"--rotate", "45", frame_png}, "--rotate takes 90, 180 or 270"},
        {{"--threshold", "0", frame_png}, "--threshold takes 1 to 256"},
        {{"--threshold", "dark", frame_png}, "--threshold takes 1 to 256"},
        {{frame_png, "--threshold"}, "--threshold needs a value"},
        {{"--dither=yes", frame_png}, "--dither takes fs, atkinson or ordered"},
        {{"--mirror=yes", frame_png}, "--mirror takes no value"},
        {{"--colour", frame_png}, "unknown option --colour"},
        {{}, "no PICTURE given"},
        {{frame_png, glyph_png}, "one PICTURE only"},
    };
    for (const Case &c : cases) {
        std::string cmd;
        for (const auto &a : c.args) cmd += a + " ";
        SCOPED_TRACE(cmd);
        const Outcome r = show(c.args, c.stdin_path);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tooltest::count_lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("epd_show: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(no_traffic());
        EXPECT_EQ(read_text(out_dir() + "/protocol.log").find("RST"), std::string::npos);
    }
}

TEST_F(EpdShow, HelpAndSetUpFailure) {
    Outcome r = show({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: epd_show", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Partial refresh:"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(no_traffic());

    // No GPIO chip, or no SPI device: the set-up says so, exit status 1, and
    // not a byte reaches the panel.
    const std::string frame_png = write("frame.png", pattern(W, H, 41));
    for (const char *env : {"EPD_SIM_GPIOCHIPS=7", "EPD_SIM_SPIDEVS=1"}) {
        SCOPED_TRACE(env);
        r = show({frame_png}, "/dev/null", {env});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("epd_show: "), std::string::npos) << r.err;
        EXPECT_TRUE(no_traffic());
        EXPECT_EQ(screen_names(), std::vector<std::string>{});
    }
}

} // namespace
