#include "picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using epdpic::Gray;
using epdpic::Polarity;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

Gray picture(unsigned w, unsigned h, unsigned seed) {
    Gray g;
    g.width = w;
    g.height = h;
    g.px.resize(std::size_t(w) * h);
    std::mt19937 rng(seed);
    for (auto& p : g.px) p = (rng() & 1) ? 255 : 0;
    return g;
}

struct Outcome {
    int status;
    std::string err;
};

class EpdpicConverter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "epdpic.XXXXXX";
        ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        for (const auto& n : list_dir(dir_)) std::remove((dir_ + n).c_str());
        ::rmdir(dir_.c_str());
    }

    std::string path(const std::string& name) const { return dir_ + name; }

    void write_png(const std::string& name, const Gray& g) {
        std::string err;
        ASSERT_TRUE(epdpic::write_png(path(name), g, err)) << err;
    }

    // Runs the program with the given arguments; stderr is captured.
    Outcome run(std::vector<std::string> args) {
        const std::string errfile = dir_ + ".stderr";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), EPDPIC_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid;
        int rc = posix_spawn(&pid, EPDPIC_PATH, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        int st = 0;
        ::waitpid(pid, &st, 0);
        Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(errfile)};
        std::remove(errfile.c_str());
        return r;
    }

    std::string dir_;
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
    auto count_ink = [](const std::vector<std::uint8_t>& b) {
        int n = 0;
        for (auto v : b) n += __builtin_popcount(v);
        return n;
    };
    EXPECT_EQ(count_ink(epdpic::pack(g, Polarity::ink, 128, false)), 64 * 64);
    EXPECT_EQ(count_ink(epdpic::pack(g, Polarity::ink, 127, false)), 0);
    // Dithering keeps the mean: about half the pixels inked.
    const int n = count_ink(epdpic::pack(g, Polarity::ink, 128, true));
    EXPECT_NEAR(n, 64 * 64 / 2, 64 * 64 / 50);
    // Pure black and white stay exactly as they are under dithering.
    const Gray bw = picture(64, 8, 7);
    EXPECT_EQ(epdpic::unpack(epdpic::pack(bw, Polarity::ink, 128, true), 64, Polarity::ink).px, bw.px);
}

TEST(EpdpicCArray, ParsesGeneratedSourceAndRejectsDamage) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x12, 0x80, 7};
    const std::string src = epdpic::c_source("Foo", bytes, "note */ with\nnewline") +
                            epdpic::c_source("Bar", {1, 2}, "");
    std::vector<std::uint8_t> got;
    std::string err;
    ASSERT_TRUE(epdpic::parse_c_array(src, "Foo", got, err)) << err;
    EXPECT_EQ(got, bytes);
    ASSERT_TRUE(epdpic::parse_c_array(src, "Bar", got, err)) << err;
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(epdpic::parse_c_array(src, "", got, err)) << err;
    EXPECT_EQ(got, bytes);  // first array by default

    struct Bad {
        const char* text;
        const char* why;
    };
    const Bad bad[] = {
        {"const unsigned char A[2] = { 1, 2, 3 };", "declared 2"},
        {"const unsigned char A[2] = { 1, 256 };", "bad byte value"},
        {"const unsigned char A[2] = { 1, 2", "missing closing brace"},
        {"const unsigned char A[2] = { 1 2 };", "expected ','"},
        {"extern const unsigned char A[2];", "no array named A"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(epdpic::parse_c_array(b.text, "A", got, err)) << b.text;
        EXPECT_NE(err.find(b.why), std::string::npos) << b.text << " -> " << err;
    }
}

// PNG -> array -> PNG through the program is exact for one-bit pictures, in
// both polarities, for a frame and for a stack of window pictures.
TEST_F(EpdpicConverter, RoundTripIsExact) {
    struct Case {
        const char* mode;
        const char* polarity;
        unsigned w, h, count;
    };
    const Case cases[] = {
        {"frame", "ink", 800, 480, 1},
        {"window", "white", 48, 104, 3},
        {"window", "ink", 400, 240, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.polarity);
        std::vector<std::string> args = {"encode", "--name", "pic", "--mode", c.mode, "--polarity",
                                         c.polarity, "-o", path("pic.cpp")};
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
        EXPECT_EQ(r.err, "");
        const std::string src = slurp(path("pic.cpp"));
        EXPECT_NE(src.find("const unsigned char pic[" + std::to_string(all.px.size() / 8) + "]"),
                  std::string::npos);

        r = run({"decode", "--width", std::to_string(c.w), "--polarity", c.polarity, "-o",
                 path("out.png"), path("pic.cpp")});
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
    Outcome r = run({"decode", "--width", "800", "--polarity", "ink", "-o", path("raw.png"), path("frame.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    Gray g;
    std::string err;
    ASSERT_TRUE(epdpic::read_png(path("raw.png"), g, err)) << err;
    ASSERT_EQ(g.height, 2u);
    EXPECT_EQ(g.px[0], 255);    // row 0: 0x00 with ink polarity is white
    EXPECT_EQ(g.px[800], 0);    // row 1: 0xFF is black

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
    ASSERT_TRUE(epdpic::parse_c_array(slurp(path("a.cpp")), "a", bytes, err)) << err;
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{0x40});
}

// Every bad input: one line on stderr naming the fault, a non-zero exit, and
// no output (nor a temporary) left in the folder. A previous output is kept.
TEST_F(EpdpicConverter, BadInputLeavesNoFile) {
    write_png("frame.png", picture(800, 480, 1));
    write_png("odd.png", picture(50, 10, 2));
    write_png("glyph.png", picture(48, 104, 3));
    write_png("small.png", picture(48, 100, 4));
    const std::string good = slurp(path("frame.png"));
    spit(path("truncated.png"), good.substr(0, good.size() / 2));
    spit(path("header_only.png"), good.substr(0, 40));
    spit(path("text.png"), "this is not a picture\n");
    spit(path("empty.png"), "");
    spit(path("rows.bin"), std::string(99, '\0'));

    const std::string out = path("out.cpp");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    auto enc = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"encode", "--name", "pic", "--polarity", "ink", "-o", out};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {enc({"--mode", "frame", path("missing.png")}), "cannot open"},
        {enc({"--mode", "frame", path("text.png")}), "not a PNG file"},
        {enc({"--mode", "frame", path("empty.png")}), "not a PNG file"},
        {enc({"--mode", "frame", path("truncated.png")}), "damaged or truncated"},
        {enc({"--mode", "frame", path("header_only.png")}), "damaged or truncated"},
        {enc({"--mode", "frame", path("glyph.png")}), "picture is 48 x 104, expected 800 x 480"},
        {enc({"--mode", "window", path("odd.png")}), "width 50 is not a multiple of 8"},
        {enc({"--mode", "window", "--size", "50x10", path("odd.png")}), "width 50 is not a multiple of 8"},
        {enc({"--mode", "window", "--size", "48x104", path("glyph.png"), path("small.png")}),
         "picture is 48 x 100, expected 48 x 104"},
        {enc({"--mode", "window", path("glyph.png"), path("small.png")}), "the first input is 48 x 104"},
        {enc({"--mode", "window", path("glyph.png"), path("truncated.png")}), "damaged or truncated"},
        {{"encode", "--name", "x;y", "--mode", "frame", "--polarity", "ink", "-o", out, path("frame.png")},
         "must be a C identifier"},
        {enc({"--mode", "sideways", path("frame.png")}), "--mode must be frame or window"},
        {{"decode", "--width", "800", "--polarity", "ink", "-o", out, path("rows.bin")},
         "99 bytes are not whole rows of 100 bytes"},
        {{"decode", "--width", "44", "--polarity", "ink", "-o", out, path("rows.bin")},
         "width 44 is not a multiple of 8"},
        {{"decode", "--width", "8", "--polarity", "ink", "-o", out, path("text.png")}, "no byte array found"},
    };
    for (const Case& c : cases) {
        std::string cmd;
        for (const auto& a : c.args) cmd += a + " ";
        SCOPED_TRACE(cmd);
        const auto before = list_dir(dir_);
        Outcome r = run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("epdpic: ", 0), 0u) << r.err;
        EXPECT_FALSE(exists(out));
        EXPECT_EQ(list_dir(dir_), before);
    }

    // A failed run does not clobber what an earlier good run wrote.
    ASSERT_EQ(run(enc({"--mode", "frame", path("frame.png")})).status, 0);
    const std::string first = slurp(out);
    EXPECT_NE(run(enc({"--mode", "frame", path("truncated.png")})).status, 0);
    EXPECT_EQ(slurp(out), first);
}

}  // namespace
