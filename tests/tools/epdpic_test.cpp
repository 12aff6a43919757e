#include "picture.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using epdpic::Gray;
using epdpic::Polarity;
using tooltest::exists;
using tooltest::list_dir;
using tooltest::Outcome;
using tooltest::read_text;
using tooltest::spit;

Gray picture(unsigned w, unsigned h, unsigned seed) {
    Gray g;
    g.width = w;
    g.height = h;
    g.px.resize(std::size_t(w) * h);
    std::mt19937 rng(seed);
    for (auto &p : g.px) p = (rng() & 1) ? 255 : 0;
    return g;
}

class EpdpicConverter : public tooltest::TempFolder {
  protected:
    void write_png(const std::string &name, const Gray &g) {
        std::string err;
        ASSERT_TRUE(epdpic::write_png(path(name), g, err)) << err;
    }

    Outcome run(std::vector<std::string> args, const std::string &stdin_path = "/dev/null") {
        return tooltest::run(EPDPIC_PATH, std::move(args), {}, stdin_path);
    }
};

// Bit order and polarity on a fixture small enough to write out by hand:
// 16 x 2, row 0 black at x = 0 and x = 9, row 1 black at x = 7 and x = 15.
TEST(EpdpicPack, BitOrderAndPolarity) {
    Gray g;
    g.width = 16;
    g.height = 2;
    g.px.assign(32, 255);
    g.px[0] = g.px[9] = 0;
    g.px[16 + 7] = g.px[16 + 15] = 0;
    const std::vector<std::uint8_t> ink = {0x80, 0x40, 0x01, 0x01};
    const std::vector<std::uint8_t> white = {0x7F, 0xBF, 0xFE, 0xFE};
    EXPECT_EQ(epdpic::pack(g, Polarity::ink, 128, false), ink);
    EXPECT_EQ(epdpic::pack(g, Polarity::white, 128, false), white);
    EXPECT_EQ(epdpic::unpack(ink, 16, Polarity::ink).px, g.px);
    EXPECT_EQ(epdpic::unpack(white, 16, Polarity::white).px, g.px);
}

TEST(EpdpicPack, ThresholdAndDither) {
    Gray g;
    g.width = 64;
    g.height = 64;
    g.px.assign(64 * 64, 127);
    // A plain threshold puts all of a mid grey on one side of it.
    auto count_ink = [](const std::vector<std::uint8_t> &b) {
        int n = 0;
        for (auto v : b) n += __builtin_popcount(v);
        return n;
    };
    EXPECT_EQ(count_ink(epdpic::pack(g, Polarity::ink, 128, false)), 64 * 64);
    EXPECT_EQ(count_ink(epdpic::pack(g, Polarity::ink, 127, false)), 0);
    // Dithering keeps the mean in linear light: grey 127 is 0.212 of
    // white's light, so 0.788 of the pixels are inked.
    const int n = count_ink(epdpic::pack(g, Polarity::ink, 128, true));
    EXPECT_NEAR(n, 64 * 64 * 0.788, 64 * 64 / 50.0);
    // Pure black and white stay exactly as they are under dithering.
    const Gray bw = picture(64, 8, 7);
    EXPECT_EQ(epdpic::unpack(epdpic::pack(bw, Polarity::ink, 128, true), 64, Polarity::ink).px, bw.px);
}

TEST(EpdpicCArray, ParsesGeneratedSourceAndRejectsDamage) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x12, 0x80, 7};
    const std::string src =
        epdpic::c_source("Foo", bytes, "note */ with\nnewline") + epdpic::c_source("Bar", {1, 2}, "");
    std::vector<std::uint8_t> got;
    std::string err;
    ASSERT_TRUE(epdpic::parse_c_array(src, "Foo", got, err)) << err;
    EXPECT_EQ(got, bytes);
    ASSERT_TRUE(epdpic::parse_c_array(src, "Bar", got, err)) << err;
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(epdpic::parse_c_array(src, "", got, err)) << err;
    EXPECT_EQ(got, bytes); // first array by default

    struct Bad {
        const char *text;
        const char *why;
    };
    const Bad bad[] = {
        {"const unsigned char A[2] = { 1, 2, 3 };", "declared 2"},
        {"const unsigned char A[2] = { 1, 256 };", "bad byte value"},
        {"const unsigned char A[2] = { 1, 2", "missing closing brace"},
        {"const unsigned char A[2] = { 1 2 };", "expected ','"},
        {"extern const unsigned char A[2];", "no array named A"},
    };
    for (const Bad &b : bad) {
        EXPECT_FALSE(epdpic::parse_c_array(b.text, "A", got, err)) << b.text;
        EXPECT_NE(err.find(b.why), std::string::npos) << b.text << " -> " << err;
    }
}

// What sits in a comment or a literal is not an array: the real one is found
// after it, by name or as the first.
TEST(EpdpicCArray, SkipsCommentsAndLiterals) {
    const std::string src =
        "// t[1] = { 7 }\n"
        "// a comment carried on by a backslash \\\n"
        "t[1] = { 6 };\n"
        "// and by one before CR LF \\\r\n"
        "t[1] = { 4 };\n"
        "/* t[1] = { 8 };\n   u[2] = { 1, 2 }; */\n"
        "const char* doc = \"t[1] = { 5 }\";\n"
        "const char q = '[';\n"
        "const unsigned char t[2] = { 9, /* 3, */ 10 // last\n };\n";
    for (const char *name : {"t", ""}) {
        std::vector<std::uint8_t> got;
        std::string err;
        ASSERT_TRUE(epdpic::parse_c_array(src, name, got, err)) << name << ": " << err;
        EXPECT_EQ(got, (std::vector<std::uint8_t>{9, 10})) << name;
    }
}

// A name is taken only if the generated source compiles with it.
TEST(EpdpicCArray, NamesAreIdentifiersThatAreNotKeywords) {
    for (const char *ok : {"gImage_1", "Num", "_x", "Int", "classic", "main2"})
        EXPECT_TRUE(epdpic::valid_identifier(ok)) << ok;
    for (const char *bad : {"", "1a", "a-b", "x;y", "int", "class", "for", "and", "_Bool", "char8_t", "main"})
        EXPECT_FALSE(epdpic::valid_identifier(bad)) << bad;
}

// PNG -> array -> PNG through the program is exact for one-bit pictures, in
// both polarities, for a frame and for a stack of window pictures.
TEST_F(EpdpicConverter, RoundTripIsExact) {
    struct Case {
        const char *mode;
        const char *polarity;
        unsigned w, h, count;
    };
    const Case cases[] = {
        {"frame", "ink", 800, 480, 1},
        {"window", "white", 48, 104, 3},
        {"window", "ink", 400, 240, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.polarity);
        std::vector<std::string> args = {"encode",     "--name",   "pic", "--mode",       c.mode,
                                         "--polarity", c.polarity, "-o",  path("pic.cpp")};
        Gray all;
        all.width = c.w;
        for (unsigned k = 0; k < c.count; ++k) {
            Gray g = picture(c.w, c.h, k + c.w);
            const std::string name = "in" + std::to_string(k) + ".png";
            write_png(name, g);
            args.push_back(path(name));
            all.px.insert(all.px.end(), g.px.begin(), g.px.end());
            all.height += c.h;
        }
        Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // One line for each picture saying what was done.
        EXPECT_EQ(tooltest::count_lines(r.err), int(c.count)) << r.err;
        EXPECT_EQ(r.err.rfind("epdpic: " + path("in0.png") + ": PNG ", 0), 0u) << r.err;
        const std::string src = read_text(path("pic.cpp"));
        EXPECT_NE(src.find("const unsigned char pic[" + std::to_string(all.px.size() / 8) + "]"),
                  std::string::npos);

        r = run({"decode", "--width", std::to_string(c.w), "--polarity", c.polarity, "-o", path("out.png"),
                 path("pic.cpp")});
        ASSERT_EQ(r.status, 0) << r.err;
        Gray back;
        std::string err;
        ASSERT_TRUE(epdpic::read_png(path("out.png"), back, err)) << err;
        EXPECT_EQ(back.width, all.width);
        EXPECT_EQ(back.height, all.height);
        EXPECT_TRUE(back.px == all.px);
    }
}

// Raw bytes decode too, and an alpha channel is laid over white.
TEST_F(EpdpicConverter, RawBytesAndTransparency) {
    spit(path("frame.bin"), std::string(100, '\0') + std::string(100, '\xFF'));
    Outcome r =
        run({"decode", "--width", "800", "--polarity", "ink", "-o", path("raw.png"), path("frame.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    Gray g;
    std::string err;
    ASSERT_TRUE(epdpic::read_png(path("raw.png"), g, err)) << err;
    ASSERT_EQ(g.height, 2u);
    EXPECT_EQ(g.px[0], 255); // row 0: 0x00 with ink polarity is white
    EXPECT_EQ(g.px[800], 0); // row 1: 0xFF is black

    // Fully transparent black is paper; opaque black is ink.
    const unsigned char ga[] = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 8;
    img.height = 1;
    img.format = PNG_FORMAT_GA;
    ASSERT_TRUE(png_image_write_to_file(&img, path("alpha.png").c_str(), 0, ga, 0, nullptr));
    r = run({"encode", "--name", "a", "--mode", "window", "--polarity", "ink", "-o", path("a.cpp"),
             path("alpha.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(epdpic::parse_c_array(read_text(path("a.cpp")), "a", bytes, err)) << err;
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{0x40});
}

// Every bad input: one line on stderr naming the fault, exit status 2 (1 when
// only the output could not be written), and no output (nor a temporary)
// left in the folder. A previous output is kept.
TEST_F(EpdpicConverter, BadInputLeavesNoFile) {
    write_png("frame.png", picture(800, 480, 1));
    write_png("odd.png", picture(50, 10, 2));
    write_png("glyph.png", picture(48, 104, 3));
    write_png("small.png", picture(48, 100, 4));
    const std::string good = read_text(path("frame.png"));
    const std::string glyph = read_text(path("glyph.png"));
    spit(path("truncated.png"), good.substr(0, good.size() / 2));
    // Cut inside the rows: a file that lacks only its checksums and IEND
    // after complete rows is read (its rows are all there).
    spit(path("truncated_glyph.png"), glyph.substr(0, glyph.size() / 2));
    spit(path("header_only.png"), good.substr(0, 40));
    spit(path("huge.png"), tooltest::with_declared_size(glyph, 16384, 16384));
    spit(path("text.png"), "this is not a picture\n");
    spit(path("empty.png"), "");
    spit(path("rows.bin"), std::string(99, '\0'));
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);

    const std::string out = path("out.cpp");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    auto enc = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"encode", "--name", "pic", "--polarity", "ink", "-o", out};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    auto dec = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"decode", "--polarity", "ink", "-o", out};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {enc({"--mode", "frame", path("missing.png")}), 2, "cannot open"},
        {enc({"--mode", "frame", path("text.png")}), 2,
         "not a picture this program reads (PNG, JPEG or WebP)"},
        {enc({"--mode", "frame", path("empty.png")}), 2, "empty, not a picture"},
        {enc({"--mode", "frame", path("truncated.png")}), 2, "damaged or truncated"},
        {enc({"--mode", "frame", path("header_only.png")}), 2, "damaged or truncated"},
        {enc({"--mode", "frame", path("folder")}), 2, "it is a folder"},
        {enc({"--mode", "frame", "/dev/zero"}), 2, "more than 128 MiB"},
        {enc({"--mode", "frame", path("glyph.png")}), 2, "picture is 48 x 104, expected 800 x 480"},
        // The declared size is refused before a pixel is decoded.
        {enc({"--mode", "frame", path("huge.png")}), 2, "picture is 16384 x 16384, expected 800 x 480"},
        {enc({"--mode", "window", path("huge.png")}), 2, "16384 x 16384, larger than the panel's 800 x 480"},
        {enc({"--mode", "window", path("odd.png")}), 2, "width 50 is not a multiple of 8"},
        {enc({"--mode", "window", "--size", "50x10", path("odd.png")}), 2, "width 50 is not a multiple of 8"},
        {enc({"--mode", "window", "--size", "48x104", path("glyph.png"), path("small.png")}), 2,
         "picture is 48 x 100, expected 48 x 104"},
        {enc({"--mode", "window", path("glyph.png"), path("small.png")}), 2, "the first input is 48 x 104"},
        {enc({"--mode", "window", path("glyph.png"), path("truncated_glyph.png")}), 2,
         "damaged or truncated"},
        {{"encode", "--name", "x;y", "--mode", "frame", "--polarity", "ink", "-o", out, path("frame.png")},
         2,
         "must be a C identifier"},
        {{"encode", "--name", "int", "--mode", "frame", "--polarity", "ink", "-o", out, path("frame.png")},
         2,
         "not a keyword"},
        {enc({"--mode", "sideways", path("frame.png")}), 2, "--mode must be frame or window"},
        {enc({"--mode", "frame", "--colour", path("frame.png")}), 2, "unknown option --colour"},
        {dec({"--width", "800", path("rows.bin")}), 2, "99 bytes are not whole rows of 100 bytes"},
        {dec({"--width", "44", path("rows.bin")}), 2, "width 44 is not a multiple of 8"},
        {dec({"--width", "8", path("text.png")}), 2, "no byte array found"},
        {dec({"--width", "8", path("folder")}), 2, "it is a folder"},
        {dec({"--width", "8", "--raw", "/dev/zero"}), 2, "more than 8 MiB"},
        {dec({"--width", "8", "/dev/zero"}), 2, "more than 64 MiB"},
        {{}, 2, "no command given"},
        // The input is good, the output path is a folder: it stays one.
        {{"encode", "--name", "pic", "--polarity", "ink", "--mode", "frame", "-o", path("folder"),
          path("frame.png")},
         1,
         "it is a folder"},
    };
    for (const Case &c : cases) {
        std::string cmd;
        for (const auto &a : c.args) cmd += a + " ";
        SCOPED_TRACE(cmd);
        const auto before = list_dir(dir_);
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tooltest::count_lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("epdpic: ", 0), 0u) << r.err;
        EXPECT_FALSE(exists(out));
        EXPECT_EQ(list_dir(dir_), before);
        EXPECT_EQ(list_dir(path("folder")), std::vector<std::string>{});
    }

    // A failed run does not clobber what an earlier good run wrote.
    ASSERT_EQ(run(enc({"--mode", "frame", path("frame.png")})).status, 0);
    const std::string first = read_text(out);
    EXPECT_NE(run(enc({"--mode", "frame", path("truncated.png")})).status, 0);
    EXPECT_EQ(read_text(out), first);
}

TEST_F(EpdpicConverter, HelpGoesToStandardOutput) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"encode", "--help"}, {"decode", "-h"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out.rfind("usage:", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// -o writes where the path leads: a regular file is replaced whole and keeps
// its mode, through a symbolic link the file it names is replaced (the link
// stays a link, a dangling one gets its file), and a pipe, a FIFO or a
// character device is written directly, never replaced.
TEST_F(EpdpicConverter, OutputGoesWhereThePathLeads) {
    spit(path("frame.bin"), std::string(100, '\x0F'));
    auto decode_to = [&](const std::string &out) {
        return run({"decode", "--width", "800", "--polarity", "ink", "-o", out, path("frame.bin")});
    };
    ASSERT_EQ(decode_to(path("reference.png")).status, 0);
    const std::string png = read_text(path("reference.png"));
    ASSERT_GT(png.size(), 8u);
    auto mode_of = [](const std::string &p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : mode_t(0);
    };

    // A private file stays private.
    spit(path("private.png"), "old");
    ASSERT_EQ(::chmod(path("private.png").c_str(), 0600), 0);
    ASSERT_EQ(decode_to(path("private.png")).status, 0);
    EXPECT_EQ(read_text(path("private.png")), png);
    EXPECT_EQ(mode_of(path("private.png")), mode_t(S_IFREG | 0600));

    // Links: to a file in a sub-folder (relative), and to nothing yet.
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    spit(path("sub/target.png"), "old");
    ASSERT_EQ(::symlink("sub/target.png", path("link.png").c_str()), 0);
    ASSERT_EQ(::symlink("sub/new.png", path("dangling.png").c_str()), 0);
    for (const char *link : {"link.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(decode_to(path(link)).status, 0);
        EXPECT_TRUE(S_ISLNK(mode_of(path(link))));
        EXPECT_EQ(read_text(path(link)), png);
    }
    EXPECT_EQ(list_dir(path("sub")), (std::vector<std::string>{"new.png", "target.png"}));

    // Standard output, as "-" and by its name in /proc, is the pipe of run().
    for (const char *out : {"-", "/proc/self/fd/1"}) {
        const Outcome r = decode_to(out);
        EXPECT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_EQ(r.out, png) << out;
    }

    // A FIFO, read by a child process, through a link as well.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", path("fifo_link").c_str()), 0);
    for (const char *out : {"fifo", "fifo_link"}) {
        SCOPED_TRACE(out);
        const std::string got = path(std::string(out) + ".got");
        const pid_t reader = ::fork();
        if (reader == 0) {
            const std::string data = read_text(path("fifo"));
            spit(got, data);
            ::_exit(0);
        }
        EXPECT_EQ(decode_to(path(out)).status, 0);
        int st = 0;
        ::waitpid(reader, &st, 0);
        EXPECT_EQ(read_text(got), png);
        EXPECT_TRUE(S_ISFIFO(mode_of(path("fifo"))));
    }

    // A character device: a null device of our own (root only), never /dev's.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(decode_to(path("null")).status, 0);
        EXPECT_TRUE(S_ISCHR(mode_of(path("null"))));
    }
}

// A 16-bit PNG without a gamma of its own reads like its 8-bit twin: a
// 0..255 grey ramp (each 8-bit value v stored as v * 257) has exactly the
// 128 values below 128 black. A file that says it is linear is read as such.
TEST_F(EpdpicConverter, SixteenBitSamplesAreSrgbLikeEightBit) {
    struct Case {
        const char *name;
        int bit_depth, color_type;
        double gamma;
        bool srgb;
    };
    const Case cases[] = {
        {"gray8", 8, PNG_COLOR_TYPE_GRAY, 0, true},
        {"gray16", 16, PNG_COLOR_TYPE_GRAY, 0, true},
        {"rgb8", 8, PNG_COLOR_TYPE_RGB, 0, true},
        {"rgb16", 16, PNG_COLOR_TYPE_RGB, 0, true},
        {"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, 0, true},
        {"gray16_linear", 16, PNG_COLOR_TYPE_GRAY, 1.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tooltest::PngSpec s;
        s.width = 256;
        s.height = 2;
        s.bit_depth = c.bit_depth;
        s.color_type = c.color_type;
        s.gamma = c.gamma;
        const int channels = c.color_type == PNG_COLOR_TYPE_RGB         ? 3
                             : c.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                        : 1;
        for (unsigned y = 0; y < s.height; ++y) {
            std::vector<std::uint8_t> row;
            for (unsigned x = 0; x < s.width; ++x)
                for (int k = 0; k < channels; ++k) {
                    const unsigned v = (k == 3) ? 255 : x; // opaque alpha
                    row.push_back(std::uint8_t(v));
                    if (c.bit_depth == 16) row.push_back(std::uint8_t(v)); // v * 257, high byte first
                }
            s.rows.push_back(row);
        }
        const std::string file = path(std::string(c.name) + ".png");
        ASSERT_TRUE(tooltest::write_png_spec(file, s));
        Gray g;
        std::string err;
        ASSERT_TRUE(epdpic::read_png(file, g, err)) << err;
        const std::vector<std::uint8_t> ink = epdpic::to_ink(g, 128, false);
        const long black = std::count(ink.begin(), ink.end(), 1) / 2;
        if (c.srgb) {
            EXPECT_EQ(black, 128);
            for (unsigned x = 0; x < 256; ++x) ASSERT_EQ(g.px[x], x);
        } else {
            EXPECT_LT(black, 100); // linear light: only the darkest values stay black
        }
    }
}

} // namespace
