// The emulated panel shows what the real panel operations send, diagnoses
// misuse, models BUSY, writes its files and ends runs as documented.
#if EPDSIM_TEST_PNG
#include <png.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "sim_fixture.h"
#include "test_files.h"

using namespace simtest;
using epdsim::DiagKind;

namespace {

// Builds a picture in the layout of `epdsim::shown()`, row by row with one byte a pixel, 1 for
// ink. Pixel (2, 1) is at index `kWidth + 2`, so the tests can compare whole vectors at once.
std::vector<uint8_t> expected_ink(const PixelFn &fn) {
    std::vector<uint8_t> ink(epdsim::kWidth * epdsim::kHeight);
    for (int y = 0; y < epdsim::kHeight; y++)
        for (int x = 0; x < epdsim::kWidth; x++) ink[y * epdsim::kWidth + x] = fn(x, y) ? 1 : 0;
    return ink;
}

// Glyph g of the clock test: 48 x 104, set bits (white in partial polarity)
// differ per glyph so a glyph in the wrong place shows.
bool glyph_bit(int g, int x, int y) { return (x + 2 * y + 5 * g) % 9 < 4 || (x == g && y < 50); }

// True for a folder as well as a file; a failed `stat` for whatever reason counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// Sends one picture through four initialisations and checks what each makes of the same bytes. The
// expected pixels are computed from `pattern`, not read back from the emulator.
TEST_F(Sim, FramesBecomeTheScreenUnderPolarityAndScan) {
    const std::vector<uint8_t> pic = frame(pattern);
    struct Case {
        const char *name;
        void (*init)();
        void (*write)(const unsigned char *);
        const char *kind;
        PixelFn shows;
    };
    // `shows` maps a panel pixel to the ink expected there. Reversed scan mirrors columns only, so
    // panel column 0 shows picture column `kWidth - 1`, while partial polarity swaps ink and white
    // and leaves every pixel in its place.
    const Case cases[] = {
        {"normal", EPD_Init, EPD_WhiteScreen_ALL, "full", pattern},
        {"reversed scan", EPD_Init_Gui, EPD_WhiteScreen_ALL, "full",
         [](int x, int y) { return pattern(epdsim::kWidth - 1 - x, y); }},
        {"fast", EPD_Init_Fast, EPD_WhiteScreen_ALL_Fast, "fast", pattern},
        {"partial polarity", EPD_Init_Part, EPD_Dis_PartAll, "partial",
         [](int x, int y) { return !pattern(x, y); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh run, since the check below expects exactly one screen.
        epdsim::configure(quiet_config());
        c.init();
        c.write(pic.data());
        ASSERT_EQ(epdsim::screens().size(), 1u);
        EXPECT_EQ(epdsim::screens()[0].kind, c.kind);
        // The recorded screen and the live panel are checked separately; they must agree after a
        // single refresh.
        EXPECT_TRUE(epdsim::screens()[0].ink == expected_ink(c.shows));
        EXPECT_TRUE(epdsim::shown() == expected_ink(c.shows));
        EXPECT_EQ(total_diagnostics(), 0u);
    }
}

TEST_F(Sim, WhiteAndBlackScreens) {
    EPD_Init();
    EPD_WhiteScreen_Black();
    EXPECT_TRUE(epdsim::shown() == expected_ink([](int, int) { return true; }));
    EPD_WhiteScreen_White();
    EXPECT_TRUE(epdsim::shown() == expected_ink([](int, int) { return false; }));
    EPD_WhiteScreen_White_Basemap();
    EXPECT_TRUE(epdsim::shown() == expected_ink([](int, int) { return false; }));
    EXPECT_EQ(epdsim::screens().size(), 3u);
    EXPECT_EQ(total_diagnostics(), 0u);
}

// Paints windows over a full base picture. Each expected function answers for the newest window
// and passes all other pixels to the one before it, so a stray change outside a window fails the
// comparison.
TEST_F(Sim, PartialWindowChangesOnlyItsPixels) {
    const std::vector<uint8_t> base = frame(pattern);
    EPD_Init();
    EPD_SetRAMValue_BaseMap(base.data());
    EPD_Init_Part();

    // The clock strip: five different glyphs at 240,180, 240 x 104.
    std::vector<std::vector<uint8_t>> g;
    for (int i = 0; i < 5; i++)
        g.push_back(picture(48, 104, [i](int x, int y) { return glyph_bit(i, x, y); }));
    // Five glyphs 48 wide fill columns 240 to 479, and 104 rows fill 180 to 283. The base map made
    // the first screen, so the strip is the second.
    EPD_Dis_Part_Time(240, 180, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(), 5, 104, 48);
    ASSERT_EQ(epdsim::screens().size(), 2u);
    EXPECT_EQ(epdsim::screens()[1].kind, "partial");
    // The strip's call leaves partial mode when done, while `EPD_Dis_Part` further down stays in
    // it.
    EXPECT_FALSE(epdsim::panel_state().partial);
    const PixelFn clock = [](int x, int y) {
        // Finds the glyph, then the column inside it: x = 300 is 60 into the strip, so glyph 1,
        // column 12. The result is negated because a set bit is white here.
        if (x >= 240 && x <= 479 && y >= 180 && y <= 283)
            return !glyph_bit((x - 240) / 48, (x - 240) % 48, y - 180);
        return pattern(x, y);
    };
    EXPECT_TRUE(epdsim::shown() == expected_ink(clock));

    // A window whose x_start is not a multiple of 8 is placed bit by bit.
    const PixelFn small = [](int x, int y) { return (x + y) % 3 == 0; };
    const std::vector<uint8_t> pic = picture(16, 3, small);
    // The size goes in as height, then width: 3 rows of 16 pixels, covering columns 241 to 256 and
    // rows 300 to 302.
    EPD_Dis_Part(241, 300, pic.data(), 3, 16);
    EXPECT_TRUE(epdsim::panel_state().partial);
    const PixelFn both = [&](int x, int y) {
        if (x >= 241 && x <= 256 && y >= 300 && y <= 302) return !small(x - 241, y - 300);
        return clock(x, y);
    };
    EXPECT_TRUE(epdsim::shown() == expected_ink(both));

    // A width that is not a multiple of 8 (columns 3..14, two bytes a row):
    // the padding bits past column 14 do not reach the picture memory. Rows
    // 400..401, columns 0..31 white first, then the narrow window black, then
    // the wide window shown again from memory.
    const char *wide = "c50 dA9 d07 c91 c90 d00 d00 d00 d1E d01 d90 d01 d90 d01 ";
    // The window's end values are sent as one less than the last column and row covered: 0x1E ends
    // at column 31 and 0x190 (400) at row 401. That is 4 bytes a row for 2 rows, hence 8 bytes.
    run(std::string(wide) + "c13 dFF*8 c12 w");
    // 0x0D ends at column 14, so each row has 12 pixels and 4 padding bits. The padding is 0,
    // which is black here: if it were stored, columns 15 to 18 would turn black in memory.
    run("c90 d00 d03 d00 d0D d01 d90 d01 d90 d01 c13 d00*4 c12 w");
    // No data is sent this time, so the refresh can only show what memory holds. The narrow
    // refresh alone would not reveal stray bits beyond its own window.
    run(std::string(wide) + "c12 w");
    const PixelFn padded = [&](int x, int y) {
        if (x <= 31 && y >= 400 && y <= 401) return x >= 3 && x <= 14;
        return both(x, y);
    };
    EXPECT_TRUE(epdsim::shown() == expected_ink(padded));
    EXPECT_EQ(total_diagnostics(), 0u);
}

// Separates what reset clears (sleep, power, partial mode, cascade) from what it must keep: the
// visible picture and the list of screens.
TEST_F(Sim, ResetWakesAndClearsTheControllerButKeepsThePicture) {
    EPD_Init();
    EPD_WhiteScreen_Black();
    EPD_DeepSleep();
    epdsim::PanelState st = epdsim::panel_state();
    EXPECT_TRUE(st.asleep);
    EXPECT_FALSE(st.powered);

    EPD_Init_Part();
    // Sets partial mode and a nonzero cascade value first, so that the checks under reset have
    // something to see cleared.
    run("c91 cE0 d07");
    epdsim::set_rst(0);
    // `st` is a snapshot and has to be fetched again after the line changes. It is read while RST
    // is still low, so the clearing must not wait for the rising edge.
    st = epdsim::panel_state();
    EXPECT_FALSE(st.asleep);
    EXPECT_FALSE(st.powered);
    EXPECT_FALSE(st.partial);
    EXPECT_EQ(st.cascade, 0x00);
    epdsim::set_rst(1);
    EXPECT_TRUE(epdsim::shown() == expected_ink([](int, int) { return true; }));
    EXPECT_EQ(epdsim::screens().size(), 1u);
    EXPECT_EQ(total_diagnostics(), 0u);

    EPD_Init();
    EPD_WhiteScreen_White();
    EXPECT_TRUE(epdsim::shown() == expected_ink([](int, int) { return false; }));
}

// Checks each busy period to the nanosecond on the simulated clock, with BUSY low (0) while the
// controller works.
TEST_F(Sim, BusyLastsAsModeledPerKind) {
    struct Case {
        const char *name;
        const char *setup;
        uint8_t command;
        uint64_t ms;
        const char *kind; // refreshes only
    };
    // `setup` powers the panel before refreshes and power off, as a refresh without power is
    // itself a diagnostic. The two temperature rows differ only in the last byte: 0x5A gives the
    // fast refresh, 0x6E the full one.
    const Case cases[] = {
        {"power on", "r0 r1", 0x04, 150, nullptr},
        {"power off", "c04 w", 0x02, 40, nullptr},
        {"full refresh", "c04 w", 0x12, 3500, "full"},
        {"fast refresh", "c04 w cE0 d02 cE5 d5A", 0x12, 1500, "fast"},
        {"partial temperature is not fast", "c04 w cE0 d02 cE5 d6E", 0x12, 3500, "full"},
        {"partial refresh", "c04 w c91", 0x12, 600, "partial"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        epdsim::configure(quiet_config());
        run(c.setup);
        epdsim::set_dc(0);
        epdsim::set_cs(0);
        // The command is clocked in by hand so that `t0` is taken right before its byte.
        const uint64_t t0 = epdsim::now_ns();
        epdsim::spi_byte(c.command);
        epdsim::set_cs(1);
        EXPECT_EQ(epdsim::busy(), 0);
        // Stops one nanosecond short: power on must still be busy at 149,999,999 ns and idle at
        // 150,000,000. The clock check after it also shows that sending the byte took no simulated
        // time.
        epdsim::advance_ns(c.ms * 1000000u - 1);
        EXPECT_EQ(epdsim::busy(), 0);
        EXPECT_EQ(epdsim::now_ns(), t0 + c.ms * 1000000u - 1);
        epdsim::advance_ns(1);
        EXPECT_EQ(epdsim::busy(), 1);
        if (c.kind) {
            ASSERT_EQ(epdsim::screens().size(), 1u);
            EXPECT_EQ(epdsim::screens()[0].kind, c.kind);
            // A screen is stamped when its refresh ends, not when the command arrives.
            EXPECT_EQ(epdsim::screens()[0].t_ns, t0 + c.ms * 1000000u);
        }
        EXPECT_EQ(total_diagnostics(), 0u);
    }
}

// Each script commits one fault, and several bytes of the same fault, such as those sent in reset,
// must still give a single diagnostic.
TEST_F(Sim, MisuseIsDiagnosedOncePerFault) {
    struct Case {
        const char *script;
        DiagKind kind;
    };
    // A full plane is 800 x 480 / 8 = 48000 bytes, so 47999 and 48001 miss by one. The small
    // window covers columns 0 to 15 and rows 0 to 3, which takes 8 bytes: 5 are too few, 9 too
    // many. For the outside windows, end 0x31F means column 800 and 0x1DF row 480, both one past
    // the edge; the middle one starts at column 256 but ends at 15.
    const Case cases[] = {
        {"r0 c00 d1F d1F r1", DiagKind::BytesInReset},
        {"c04 w c02 w c07 dA5 c00 d1F", DiagKind::BytesAsleep},
        {"c04 c00 d1F w", DiagKind::CommandWhileBusy},
        {"c00 d1F d1F c04 w", DiagKind::WrongDataCount},
        {"c61 d03 d20 c04 w", DiagKind::WrongDataCount},
        {"c50 c04 w", DiagKind::WrongDataCount},
        {"c50 d10 d07 d00 c04 w", DiagKind::WrongDataCount},
        {"c04 d00 w", DiagKind::WrongDataCount},
        {"c12", DiagKind::RefreshPowerOff},
        {"c10 d00*47999 c04 w", DiagKind::BadPlaneLoad},
        {"c13 d00*48001 c04 w", DiagKind::BadPlaneLoad},
        {"c04 w c91 c90 d00 d00 d00 d0E d00 d00 d00 d02 d01 c13 d00*5 c12 w", DiagKind::BadPlaneLoad},
        {"c04 w c91 c90 d00 d00 d00 d0E d00 d00 d00 d02 d01 c13 d00*9 c12 w", DiagKind::BadPlaneLoad},
        {"c90 d00 d00 d03 d1F d00 d00 d01 dDE d01 c04 w", DiagKind::WindowOutside},
        {"c90 d01 d00 d00 d0E d00 d00 d01 dDE d01 c04 w", DiagKind::WindowOutside},
        {"c90 d00 d00 d03 d1E d00 d00 d01 dDF d01 c04 w", DiagKind::WindowOutside},
        {"c42 d00 d01 c04 w", DiagKind::UnknownCommand},
        {"r0 r1 d00 d00 c04 w", DiagKind::DataWithoutCommand},
        {"c04 w c02 w c07 d00 c00 d1F", DiagKind::BadSleepCode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        epdsim::configure(quiet_config());
        run(c.script);
        EXPECT_EQ(epdsim::finish(), 1);
        EXPECT_EQ(epdsim::diagnostic_count(c.kind), 1u);
        // The total rules out side effects of another kind. In the last script it also shows that
        // a wrong sleep code leaves the controller awake, or the bytes after it would be diagnosed
        // too.
        EXPECT_EQ(total_diagnostics(), 1u);
        ASSERT_EQ(epdsim::diagnostics().size(), 1u);
        EXPECT_EQ(epdsim::diagnostics()[0].kind, c.kind);
    }
    // The partial window that fills exactly passes, and 0x50 with the single
    // deep-sleep byte is fine.
    epdsim::configure(quiet_config());
    run("c04 w c91 c90 d00 d00 d00 d0E d00 d00 d00 d02 d01 c13 d00*8 c12 w c50 dF7 c02 w c07 dA5");
    EXPECT_EQ(epdsim::finish(), 0);
}

// Compares the in-memory records with the files of the same run, so both must describe the same
// bytes.
TEST_F(Sim, RecordsWhatItTookAndWritesFiles) {
    const epdtest::TempDir tmp("epdsim-test");
    ASSERT_FALSE(tmp.path.empty());
    const std::string dir = tmp.path + "/out/nested";
    epdsim::Config c = quiet_config();
    c.out_dir = dir;
    c.write_png = true;
    // A picture left by an earlier run would mix with this one's.
    ASSERT_EQ(std::system(
                  ("mkdir -p " + dir + " && touch " + dir + "/07-partial.png " + dir + "/keep.png").c_str()),
              0);
    epdsim::configure(c);

    const std::vector<uint8_t> pic = frame(pattern);
    EPD_Init();
    EPD_WhiteScreen_ALL(pic.data());
    EPD_DeepSleep();
    epdsim::note("hello from the host");
    // The run is finished before its files are read; the records in memory stay readable
    // afterwards.
    EXPECT_EQ(epdsim::finish(), 0);

    // This run makes only screen 1, so the old 07 picture can be gone only because it was cleared.
    // A PNG not named like a run's picture is left alone.
    EXPECT_FALSE(exists(dir + "/07-partial.png"));
    EXPECT_TRUE(exists(dir + "/keep.png"));
    ASSERT_EQ(epdsim::screens().size(), 1u);
#if EPDSIM_TEST_PNG
    EXPECT_EQ(epdsim::screens()[0].png_path, dir + "/01-full.png");

    // The PNG shows the picture: black ink on white.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir + "/01-full.png").c_str()));
    ASSERT_EQ(img.width, 800u);
    ASSERT_EQ(img.height, 480u);
    // Setting the format after the header is read makes libpng convert to 8-bit grey, whatever the
    // file stores.
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(800 * 480);
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, grey.data(), 800, nullptr));
    const std::vector<uint8_t> ink = expected_ink(pattern);
    std::size_t wrong = 0;
    // Counts mismatches so that a bad picture gives one failure instead of up to 384,000.
    for (std::size_t i = 0; i < grey.size(); i++) wrong += grey[i] != (ink[i] ? 0 : 255);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::system(("ls " + dir + " | grep -q tmp").c_str()) == 0, false) << "temporary file left";
#endif

    // Commands keep their data, count and digest.
    uint32_t fnv = 2166136261u;
    for (uint8_t b : pic) fnv = (fnv ^ b) * 16777619u;
    const epdsim::Command *load = nullptr;
    for (const auto &cmd : epdsim::commands())
        if (cmd.code == 0x13) load = &cmd;
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->count, 48000u);
    EXPECT_TRUE(load->data == pic);
    EXPECT_EQ(load->fnv, fnv);

    // wire.bin holds every byte taken, as (dc, byte) pairs, like wire().
    const std::string wire = epdtest::read_text(dir + "/wire.bin");
    ASSERT_EQ(wire.size(), 2 * epdsim::wire().size());
    ASSERT_EQ(epdsim::wire().size(), epdsim::panel_state().bytes_taken);
    for (std::size_t i = 0; i < epdsim::wire().size(); i++) {
        // The high byte is the DC level and the low byte the value, so data 0xFF is 0x01FF.
        const uint16_t w = epdsim::wire()[i];
        ASSERT_EQ(static_cast<uint8_t>(wire[2 * i]), w >> 8);
        ASSERT_EQ(static_cast<uint8_t>(wire[2 * i + 1]), w & 0xFF);
    }
    // Configuration 25 bytes, two planes and the refresh 96 003, sleep 5.
    EXPECT_EQ(epdsim::wire().size(), 25u + 96003u + 5u);

    const std::string log = epdtest::read_text(dir + "/protocol.log");
    char fnv_text[16];
    std::snprintf(fnv_text, sizeof fnv_text, "%08X", fnv);
    for (const std::string &want :
         {std::string("cmd 0x13 new-data plane, 48000 bytes:"), std::string("fnv1a ") + fnv_text,
          std::string("busy start: refresh full, 3.500 s"), std::string("screen 1 full"),
          std::string("deep sleep"), std::string("busy end: power off after 0.040 s"),
          std::string("note: hello from the host"), std::string("RST low")})
        EXPECT_NE(log.find(want), std::string::npos) << want;
    EXPECT_EQ(log.find("DIAG"), std::string::npos);
    std::size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    // Equal counts mean that no record is missing from the file and none spans two lines.
    EXPECT_EQ(lines, epdsim::log_lines().size());
    // Cuts the 11 characters of "/out/nested", so the whole temporary folder goes.
    std::system(("rm -rf " + dir.substr(0, dir.size() - 11)).c_str());
}

// The run must end itself inside the sleep loop, after 5 of its 100 simulated seconds. Exit code 7
// marks a run that never ended, and `_Exit` keeps exit handlers from changing it.
TEST(SimRunEnd, IdlePanelEndsTheRunWithTheStatusItDeserves) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run_until_idle = [](bool misuse) {
        epdsim::Config c = quiet_config();
        c.idle_end_s = 5;
        c.verbose = 1;
        epdsim::configure(c);
        EPD_Init();
        EPD_WhiteScreen_White();
        if (misuse) run("c42");
        EPD_DeepSleep();
        for (int i = 0; i < 100; i++) epdsim::sleep_ns(1000000000ull);
        std::fprintf(stderr, "still running\n");
        std::_Exit(7);
    };
    EXPECT_EXIT(run_until_idle(false), ::testing::ExitedWithCode(0), "idle end: 1 screen, .* 0 diagnostics");
    EXPECT_EXIT(run_until_idle(true), ::testing::ExitedWithCode(1), "unknown command +1");
}

// The refresh takes 3.5 s, so after 4 s of sleep the panel has rested only 0.5 s. The next command
// restarts the count: 0.9 s more is still under the 1 s limit, and the final 0.2 s passes it. Had
// the count not restarted, 1.4 s would have ended the run before the message.
TEST(SimRunEnd, BusyOrShortRestDoesNotEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            epdsim::Config c = quiet_config();
            c.idle_end_s = 1;
            epdsim::configure(c);
            run("c04 w c12");
            epdsim::sleep_ns(2000000000ull); // refresh still busy
            epdsim::sleep_ns(2000000000ull); // busy ended 0.5 s ago
            run("c00 d1F");
            epdsim::sleep_ns(900000000ull);
            std::fprintf(stderr, "still running\n");
            epdsim::sleep_ns(200000000ull);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "still running");
}

// Uses `std::exit` so that exit handlers run. The program's own status 3 must survive a run
// without diagnostics and become 1 after a misuse.
TEST(SimRunEnd, ExitSummaryTurnsStatusToFailureOnDiagnostics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run_and_exit = [](bool misuse) {
        epdsim::Config c = quiet_config();
        c.summary_at_exit = true;
        c.verbose = 1;
        epdsim::configure(c);
        if (misuse) run("c12");
        std::exit(3);
    };
    EXPECT_EXIT(run_and_exit(true), ::testing::ExitedWithCode(1), "refresh with power off +1");
    EXPECT_EXIT(run_and_exit(false), ::testing::ExitedWithCode(3), "0 diagnostics");
}
