// Photos as people have them, end to end through epd_show on the emulated
// panel: every format and colour type, the eight orientations a camera
// records, bad and hostile inputs (each refused in bounded time with one line
// and no panel traffic), streams that never end, a picture of 200 megapixels
// in bounded memory; and the tones and the C interface of the conversion.
#include "epd_picture.h"
#include "photo_files.h"
#include "picture.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using phototest::Pixels;
using tooltest::Outcome;
using tooltest::read_text;
using tooltest::spit;

constexpr unsigned W = 800, H = 480;

// A black-and-white picture (1 black) and its samples in a format.
struct Picture {
    unsigned w = 0, h = 0;
    std::vector<std::uint8_t> black;
    bool at(unsigned x, unsigned y) const { return black[std::size_t(y) * w + x] != 0; }
};

// Random cells of `cell` pixels (cells of 16 keep JPEG's and WebP's blocks
// uniform, so a lossy format keeps them exactly enough to threshold).
Picture random_picture(unsigned w, unsigned h, unsigned cell, unsigned seed) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h)};
    std::mt19937 rng(seed);
    const unsigned cw = (w + cell - 1) / cell;
    std::vector<std::uint8_t> cells(std::size_t(cw) * ((h + cell - 1) / cell));
    for (auto &c : cells) c = std::uint8_t(rng() & 1);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            p.black[std::size_t(y) * w + x] = cells[std::size_t(y / cell) * cw + x / cell];
    return p;
}

// `channels`: 1 grey, 3 RGB, 4 RGBA (black cells every third one fully
// transparent: the panel shows them white) or, with cmyk, Adobe CMYK.
Pixels samples(const Picture &p, unsigned channels, bool cmyk = false,
               std::vector<std::uint8_t> *shown = nullptr) {
    Pixels s{p.w, p.h, channels, std::vector<std::uint8_t>(std::size_t(p.w) * p.h * channels)};
    if (shown) *shown = p.black;
    for (unsigned y = 0; y < p.h; ++y)
        for (unsigned x = 0; x < p.w; ++x) {
            std::uint8_t *o = s.at(x, y);
            const bool b = p.at(x, y);
            if (cmyk) {
                o[0] = o[1] = o[2] = 255; // no colour ink; black by K (inverted)
                o[3] = b ? 0 : 255;
                continue;
            }
            for (unsigned c = 0; c < std::min(channels, 3u); ++c) o[c] = b ? 0 : 255;
            if (channels == 4) {
                const bool clear = b && ((x / 16 + y / 16) % 3 == 0);
                o[3] = clear ? 0 : 255;
                if (clear && shown) (*shown)[std::size_t(y) * p.w + x] = 0;
            }
        }
    return s;
}

// The eight EXIF orientations as the picture a viewer shows for stored
// pixels `s`, each written from its definition.
Picture oriented(const Picture &s, unsigned o) {
    const bool swap = o >= 5;
    Picture d{swap ? s.h : s.w, swap ? s.w : s.h, {}};
    d.black.resize(s.black.size());
    for (unsigned y = 0; y < d.h; ++y)
        for (unsigned x = 0; x < d.w; ++x) {
            unsigned sx = x, sy = y;
            switch (o) {
            case 2:
                sx = s.w - 1 - x;
                break; // mirrored left-right
            case 3:
                sx = s.w - 1 - x;
                sy = s.h - 1 - y;
                break; // upside down
            case 4:
                sy = s.h - 1 - y;
                break; // mirrored top-bottom
            case 5:
                sx = y;
                sy = x;
                break; // transposed
            case 6:
                sx = y;
                sy = s.h - 1 - x;
                break; // to be turned 90 degrees clockwise
            case 7:
                sx = s.w - 1 - y;
                sy = s.h - 1 - x;
                break; // transversed
            case 8:
                sx = s.w - 1 - y;
                sy = x;
                break; // to be turned 270 degrees clockwise
            default:
                break;
            }
            d.black[std::size_t(y) * d.w + x] = s.black[std::size_t(sy) * s.w + sx];
        }
    return d;
}

std::size_t differing(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += (a[i] != 0) != (b[i] != 0);
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class Photos : public tooltest::TempFolder {
  protected:
    std::string out_dir() const { return path("panel"); }

    Outcome show(std::vector<std::string> args, const std::string &stdin_path = "/dev/null") {
        tooltest::remove_tree(out_dir());
        return tooltest::run(EPD_SHOW_PATH, std::move(args),
                             {"EPD_SIM_OUT=" + out_dir(), "EPD_SIM_VERBOSE=0"}, stdin_path);
    }
    std::string file(const std::string &name, const std::string &data) {
        spit(path(name), data);
        return path(name);
    }
    // What the panel shows after the run, 1 black.
    std::vector<std::uint8_t> screen(const std::string &name = "01-full") const {
        epdpic::Gray g;
        std::string err;
        EXPECT_TRUE(epdpic::read_png(out_dir() + "/" + name + ".png", g, err)) << err;
        std::vector<std::uint8_t> s(g.px.size());
        for (std::size_t i = 0; i < g.px.size(); ++i) s[i] = g.px[i] < 128;
        return s;
    }
    bool no_traffic() const {
        const std::string wire = out_dir() + "/wire.bin";
        return !tooltest::exists(wire) || read_text(wire).empty();
    }
};

// Each format and colour type, from a file and from standard input: the
// panel shows the picture (lossy formats: within a few pixels at the cells'
// edges), and one line says what was read.
TEST_F(Photos, EveryFormatShowsAsDrawn) {
    const Picture p = random_picture(W, H, 16, 5);
    std::vector<std::uint8_t> alpha_shown;
    const Pixels grey = samples(p, 1), rgb = samples(p, 3), cmyk = samples(p, 4, true),
                 rgba = samples(p, 4, false, &alpha_shown);
    phototest::JpegSpec progressive;
    progressive.progressive = true;
    phototest::JpegSpec subsampled;
    subsampled.full_chroma = false;
    struct Case {
        const char *name, *said;
        std::string data;
        bool lossy, alpha;
    };
    const Case cases[] = {
        {"jpeg baseline", "JPEG 800 \xC3\x97 480,", phototest::write_jpeg(rgb), true, false},
        {"jpeg 4:2:0", "JPEG 800 \xC3\x97 480,", phototest::write_jpeg(rgb, subsampled), true, false},
        {"jpeg progressive", "JPEG 800 \xC3\x97 480 (progressive)", phototest::write_jpeg(rgb, progressive),
         true, false},
        {"jpeg grey", "JPEG 800 \xC3\x97 480 (baseline, grey)", phototest::write_jpeg(grey), true, false},
        {"jpeg cmyk", "JPEG 800 \xC3\x97 480 (baseline, CMYK)", phototest::write_jpeg(cmyk), true, false},
        {"webp lossy", "WebP 800 \xC3\x97 480,", phototest::write_webp(rgb, 90), true, false},
        {"webp lossy alpha", "WebP 800 \xC3\x97 480 (lossy, alpha)", phototest::write_webp(rgba, 90), true,
         true},
        {"webp lossless", "WebP 800 \xC3\x97 480 (lossless)", phototest::write_webp(rgb, -1), false, false},
        {"webp lossless alpha", "WebP 800 \xC3\x97 480 (lossless, alpha)", phototest::write_webp(rgba, -1),
         false, true},
        {"png", "PNG 800 \xC3\x97 480,", phototest::write_png(rgb), false, false},
    };
    for (const Case &c : cases) {
        for (const bool from_stdin : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (from_stdin ? " on standard input" : ""));
            // A name that does not say the format: the content decides.
            const std::string f = file("picture.dat", c.data);
            const Outcome r = from_stdin ? show({"-"}, f) : show({f});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(tooltest::count_lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            const std::size_t off = differing(screen(), c.alpha ? alpha_shown : p.black);
            EXPECT_LE(off, c.lossy ? W * H / 500 : 0u);
        }
    }
    // -q: nothing said.
    const Outcome r = show({"-q", file("p.jpg", cases[0].data)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// All eight orientations a camera records (PNG eXIf, lossless, so every
// pixel is known), then the same in a JPEG and a WebP, --rotate after the
// orientation, and --no-orientation.
TEST_F(Photos, TheEightOrientations) {
    for (unsigned o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const Picture stored = o >= 5 ? random_picture(H, W, 1, o) : random_picture(W, H, 1, o);
        const Outcome r =
            show({file("o.png", phototest::write_png(samples(stored, 1), phototest::exif_block(o, false)))});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(differing(screen(), oriented(stored, o).black), 0u);
        EXPECT_EQ(r.err.find("(camera)") != std::string::npos, o != 1) << r.err;
    }
    const Picture portrait = random_picture(H, W, 16, 9);
    phototest::JpegSpec phone;
    phone.exif = phototest::exif_block(6);
    const std::string jpeg = file("phone.jpg", phototest::write_jpeg(samples(portrait, 3), phone));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        Picture want;
        std::size_t tolerance;
    };
    const Case cases[] = {
        {"jpeg, 6", {jpeg}, oriented(portrait, 6), W * H / 500},
        {"jpeg, 6, then --rotate 180",
         {"--rotate", "180", jpeg},
         oriented(oriented(portrait, 6), 3),
         W * H / 500},
        {"webp, 8",
         {file("w.webp", phototest::write_webp(samples(portrait, 3), -1, phototest::exif_block(8, false)))},
         oriented(portrait, 8),
         0},
        {"--no-orientation", {"--no-orientation", "--center", jpeg}, Picture{}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = show(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.want.w == 0) {
            // As stored: a 480 x 800 portrait centred and cropped top and bottom.
            const std::vector<std::uint8_t> s = screen();
            for (unsigned y = 0; y < H; ++y)
                for (unsigned x = 0; x < W; ++x) {
                    const bool in = x >= 160 && x < 640;
                    ASSERT_EQ(s[std::size_t(y) * W + x] != 0, in && portrait.at(x - 160, y + 160))
                        << x << "," << y;
                }
        } else {
            EXPECT_LE(differing(screen(), c.want.black), c.tolerance);
        }
    }
}

// Bad and hostile inputs: one line, exit status 2, nothing sent to the
// panel, and judged quickly whatever the input holds (the bound only
// catches a run that decodes gigabytes of zeros or waits for ever).
TEST_F(Photos, BadInputsAreRefusedQuickly) {
    const Picture p = random_picture(W, H, 16, 3);
    const std::string jpeg = phototest::write_jpeg(samples(p, 3)),
                      webp = phototest::write_webp(samples(p, 3), 80);
    std::string broken_webp = webp;
    const std::size_t tag = broken_webp.find("\x9d\x01\x2a");
    ASSERT_NE(tag, std::string::npos);
    broken_webp[tag] = 'x'; // the frame's start code
    // A JPEG whose header declares 17000 x 17000 and whose data ends at once.
    std::string tall = jpeg;
    const std::size_t sof = tall.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    tall[sof + 5] = char(17000 >> 8), tall[sof + 6] = char(17000 & 0xFF), tall[sof + 7] = char(17000 >> 8),
               tall[sof + 8] = char(17000 & 0xFF);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    struct Case {
        const char *name;
        std::string input;
        const char *message;
    };
    const Case cases[] = {
        {"truncated JPEG", file("t.jpg", jpeg.substr(0, jpeg.size() / 2)), "damaged or truncated JPEG"},
        {"JPEG header only", file("h.jpg", jpeg.substr(0, 600)), "damaged or truncated JPEG"},
        {"JPEG declaring more than it holds", file("d.jpg", tall.substr(0, 2000)),
         "damaged or truncated JPEG"},
        {"truncated WebP", file("t.webp", webp.substr(0, webp.size() / 2)), "damaged or truncated WebP"},
        {"corrupt WebP", file("c.webp", broken_webp), "damaged or truncated WebP"},
        {"wrong magic", file("g.png", "GIF89a" + std::string(100, '\0')),
         "not a picture this program reads (PNG, JPEG or WebP)"},
        {"empty file", file("e.jpg", ""), "empty, not a picture"},
        {"a folder", path("folder"), "it is a folder"},
        {"PNG of 70000 x 70000",
         file("x.png", tooltest::with_declared_size(phototest::write_png(samples(p, 1)), 70000, 70000)),
         "larger than the 65535 pixels a side"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Outcome r = show({"--fit", c.input});
        EXPECT_LT(seconds_since(start), 20.0);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tooltest::count_lines(r.err), 1) << r.err;
        EXPECT_TRUE(no_traffic());
    }
    // A bomb that is a good frame: shown, in bounded time, by both tools.
    const std::string bomb = file("bomb.png", phototest::png_bomb(W, H, 16u << 20));
    auto start = std::chrono::steady_clock::now();
    Outcome r = show({bomb});
    EXPECT_LT(seconds_since(start), 20.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing(screen(), std::vector<std::uint8_t>(W * H, 0)), 0u);
    start = std::chrono::steady_clock::now();
    r = tooltest::run(EPDPIC_PATH, {"encode", "--name", "b", "--mode", "frame", "--polarity", "ink", "-o",
                                    path("b.cpp"), bomb});
    EXPECT_LT(seconds_since(start), 20.0);
    EXPECT_EQ(r.status, 0) << r.err;
    // A C source of "a[" repeated (64 MiB, the limit), then "]".
    std::string brackets;
    for (std::size_t i = 0; i + 2 < (std::size_t(64) << 20); i += 2) brackets += "a[";
    brackets += ']';
    start = std::chrono::steady_clock::now();
    r = tooltest::run(EPDPIC_PATH, {"decode", "--width", "8", "--polarity", "ink", "-o", path("a.png"),
                                    file("a.c", brackets)});
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no byte array found"), std::string::npos) << r.err;
}

// A pipe that goes on sending after a complete picture: the picture is shown
// and the rest never read. A FIFO no one writes to: a line after the wait.
TEST_F(Photos, StreamsThatNeverEnd) {
    const Picture p = random_picture(W, H, 16, 7);
    for (const std::string &pic : {phototest::write_png(samples(p, 1)), phototest::write_jpeg(samples(p, 3)),
                                   phototest::write_webp(samples(p, 3), -1)}) {
        SCOPED_TRACE(pic.substr(0, 4));
        const std::string fifo = path("stream");
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::signal(SIGPIPE, SIG_IGN);
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::size_t done = 0;
            while (done < pic.size()) {
                const ssize_t n = ::write(fd, pic.data() + done, pic.size() - done);
                if (n <= 0) ::_exit(1);
                done += std::size_t(n);
            }
            const std::string more(65536, '\x55');
            for (;;)
                if (::write(fd, more.data(), more.size()) < 0) ::_exit(0); // the reader is gone
        }
        const auto start = std::chrono::steady_clock::now();
        const Outcome r = show({"-"}, fifo);
        EXPECT_LT(seconds_since(start), 20.0);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LE(differing(screen(), p.black), W * H / 500);
    }
    const std::string silent = path("silent");
    ASSERT_EQ(::mkfifo(silent.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = show({"--input-wait", "1", silent});
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nothing came for 1 s (is anything writing to it?)"), std::string::npos) << r.err;
    EXPECT_TRUE(no_traffic());
}

// A picture of 200 megapixels (a JPEG, as a camera makes it) fitted to the
// panel: its rows stream through, shrunk while decoding, and the run stays
// well under 256 MiB resident.
TEST_F(Photos, TwoHundredMegapixelsInBoundedMemory) {
    const unsigned w = 16384, h = 12288;
    const std::string big =
        file("big.jpg", phototest::write_jpeg_rows(w, h, 1, [&](unsigned y, std::uint8_t *row) {
                 // Left half black, right half white, a white band across the middle.
                 const bool band = y >= h / 2 - h / 16 && y < h / 2 + h / 16;
                 for (unsigned x = 0; x < w; ++x) row[x] = (band || x >= w / 2) ? 255 : 0;
             }));
    tooltest::remove_tree(out_dir());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("EPD_SIM_OUT", out_dir().c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::execl(EPD_SHOW_PATH, EPD_SHOW_PATH, "--fit", big.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    struct rusage use {};
    ASSERT_EQ(::wait4(pid, &st, 0, &use), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
#if !EPD_SANITIZED
    EXPECT_LT(use.ru_maxrss, 256 * 1024) << "KiB resident at the peak";
#endif
    // 4:3 fitted to 640 x 480 at 80,0: the left half of it black but the band.
    const std::vector<std::uint8_t> s = screen();
    for (unsigned y : {5u, 100u, 380u, 475u}) {
        EXPECT_TRUE(s[std::size_t(y) * W + 100]) << y;
        EXPECT_FALSE(s[std::size_t(y) * W + 500]) << y;
        EXPECT_FALSE(s[std::size_t(y) * W + 20]) << y; // the margin
    }
    EXPECT_FALSE(s[std::size_t(240) * W + 100]); // the band
}

// ---- the conversion itself, through its C interface ----

std::vector<unsigned char> convert_pixels(const std::vector<std::uint8_t> &px, unsigned w, unsigned h,
                                          int format, const epd_picture_options &o, epd_picture_result &r,
                                          int &status) {
    std::vector<unsigned char> out(epd_picture_output_size(&o));
    status = epd_picture_convert_pixels(px.data(), w, h, std::size_t(w) * unsigned(format), format, &o,
                                        out.data(), out.size(), &r);
    return out;
}

bool white_at(const std::vector<unsigned char> &frame, unsigned w, unsigned x, unsigned y) {
    return ((frame[std::size_t(y) * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1u) == 0; // ink polarity
}

// The tones are linear light: a horizontal ramp of sRGB greys, dithered,
// shows across every 4 columns (error diffusion: a single column's share
// swings by up to 0.06 with the dither's texture) or every aligned 8 columns
// (the ordered matrix, whose column holds 8 of its 64 levels) the columns'
// share of white's light, within 0.02. Dithering the sRGB values instead
// would be off by up to 0.2.
TEST(PictureTones, RampColumnsShowTheirLight) {
    std::vector<std::uint8_t> ramp(std::size_t(W) * H);
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) ramp[std::size_t(y) * W + x] = std::uint8_t((x * 255 + 399) / 799);
    auto light = [](unsigned v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    struct Method {
        int method;
        unsigned group, step;
    };
    for (const Method m : {Method{EPD_PICTURE_FS, 4, 1}, Method{EPD_PICTURE_ORDERED, 8, 8}}) {
        SCOPED_TRACE(m.method);
        epd_picture_options o;
        epd_picture_default_options(&o);
        o.dither = m.method;
        epd_picture_result r;
        int status = 0;
        const auto frame = convert_pixels(ramp, W, H, EPD_PICTURE_GREY8, o, r, status);
        ASSERT_EQ(status, EPD_PICTURE_OK) << r.error;
        double worst = 0;
        for (unsigned x0 = 0; x0 + m.group <= W; x0 += m.step) {
            double white = 0, want = 0;
            for (unsigned x = x0; x < x0 + m.group; ++x) {
                want += light(ramp[x]) * H;
                for (unsigned y = 0; y < H; ++y) white += white_at(frame, W, x, y);
            }
            worst = std::max(worst, std::abs(white - want) / (m.group * H));
        }
        EXPECT_LE(worst, 0.02);
    }
}

// A small logo enlarged 20 times has smooth edges, not blocks: down the
// side of a disc of radius 10 in 40 x 24, the edge moves from row to row by
// a few pixels, where copies of each pixel would jump 20 at once.
TEST(PictureTones, EnlargedLogoHasNoBlocks) {
    const unsigned w = 40, h = 24;
    std::vector<std::uint8_t> logo(std::size_t(w) * h, 255);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (std::hypot(x + 0.5 - 20, y + 0.5 - 12) < 10) logo[std::size_t(y) * w + x] = 0;
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.placement = EPD_PICTURE_FIT;
    epd_picture_result r;
    int status = 0;
    const auto frame = convert_pixels(logo, w, h, EPD_PICTURE_GREY8, o, r, status);
    ASSERT_EQ(status, EPD_PICTURE_OK) << r.error;
    int worst_step = 0, previous = -1;
    for (unsigned y = 100; y < 380; ++y) {
        int left = 0;
        while (left < int(W) && white_at(frame, W, unsigned(left), y)) ++left;
        ASSERT_GT(left, 150) << y;
        ASSERT_LT(left, 400) << y;
        if (previous >= 0) worst_step = std::max(worst_step, std::abs(left - previous));
        previous = left;
    }
    EXPECT_LE(worst_step, 6);
}

// The same picture as bytes and as pixels in memory gives the same frame;
// windows of any width pad their rows with white in either polarity; bad
// options and short buffers are refused with a line.
TEST(PictureApi, OneConversionForEveryCaller) {
    Pixels rgb{300, 200, 3, std::vector<std::uint8_t>(300 * 200 * 3)};
    for (unsigned y = 0; y < rgb.h; ++y)
        for (unsigned x = 0; x < rgb.w; ++x) {
            std::uint8_t *p = rgb.at(x, y);
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x * y) >> 6);
        }
    const std::string png = phototest::write_png(rgb);
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.placement = EPD_PICTURE_FIT;
    o.dither = EPD_PICTURE_FS;
    o.mirror = 1;
    std::vector<unsigned char> a(EPD_PICTURE_FRAME_BYTES), b(EPD_PICTURE_FRAME_BYTES);
    epd_picture_result r;
    ASSERT_EQ(epd_picture_convert_bytes(png.data(), png.size(), &o, a.data(), a.size(), &r), EPD_PICTURE_OK)
        << r.error;
    EXPECT_EQ(std::string(r.format), "PNG");
    EXPECT_EQ(r.x, 40u);
    EXPECT_EQ(r.w, 720u);
    ASSERT_EQ(epd_picture_convert_pixels(rgb.s.data(), rgb.w, rgb.h, rgb.w * 3, EPD_PICTURE_RGB8, &o,
                                         b.data(), b.size(), &r),
              EPD_PICTURE_OK)
        << r.error;
    EXPECT_TRUE(a == b);

    // A 13 x 2 white window: two bytes a row, the three padding bits white.
    const std::vector<std::uint8_t> white(13 * 2, 255);
    o = {};
    epd_picture_default_options(&o);
    o.width = 13;
    o.height = 2;
    for (const int pol : {EPD_PICTURE_INK, EPD_PICTURE_WHITE}) {
        o.polarity = pol;
        int status = 0;
        const auto w = convert_pixels(white, 13, 2, EPD_PICTURE_GREY8, o, r, status);
        ASSERT_EQ(status, EPD_PICTURE_OK) << r.error;
        const unsigned char all = pol == EPD_PICTURE_INK ? 0x00 : 0xFF;
        EXPECT_EQ(w, (std::vector<unsigned char>{all, all, all, all})) << pol;
    }

    struct Bad {
        const char *name;
        std::function<void(epd_picture_options &)> change;
        std::size_t out_size;
        const char *message;
    };
    const Bad bad[] = {
        {"short buffer", [](epd_picture_options &) {}, 100, "the output takes 48000 bytes"},
        {"threshold", [](epd_picture_options &x) { x.threshold = 0; }, 48000, "threshold"},
        {"placement", [](epd_picture_options &x) { x.placement = 7; }, 48000, "placement"},
        {"exact size", [](epd_picture_options &) {}, 48000,
         "picture is 300 x 200, not the 800 x 480 asked for"},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.name);
        epd_picture_default_options(&o);
        c.change(o);
        std::vector<unsigned char> out(c.out_size);
        EXPECT_EQ(epd_picture_convert_bytes(png.data(), png.size(), &o, out.data(), out.size(), &r),
                  EPD_PICTURE_BAD_INPUT);
        EXPECT_NE(std::string(r.error).find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(std::string(r.error).find('\n'), std::string::npos);
    }
}

} // namespace
