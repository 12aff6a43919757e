// epd_demo end to end on the emulated panel: the console, every byte and
// pause the panel received against the demonstration's own sequence of
// steps, the screens it showed, and what it does without a panel link.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_pictures.h"
#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "epd_port.h"
#include "few_fds.h"
#include "frame_ink.h"
#include "panel_script.h"
#include "pi5_model.h"
#include "port_lgpio/epd_lgpio_pins.h"
#include "test_files.h"
#include "test_run.h"

namespace {

using epdtest::describe;
using epdtest::frame_ink;
using epdtest::Outcome;
using epdtest::read_bytes;
using rec::Event; // what the panel saw: Command, Data or Sleep, in order
using rec::Op;

Outcome run(const std::string &command) { return epdtest::run_shell(command); }

// The demonstration as its steps, each a driver call or a pause. The driver's
// bytes come from the panel operations compiled over a recording transport
// (their bytes are checked against literal tables in the panel tests).
std::vector<Event> expected_sequence() {
    const unsigned char *glyph[10];
    for (int d = 0; d < 10; d++) glyph[d] = Num + 624 * d;
    std::vector<std::function<void()>> steps = {
        EPD_Init,
        EPD_WhiteScreen_White,
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
        EPD_Init,
        [] { EPD_WhiteScreen_ALL(gImage_1); },
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
        [] { epd_port_sleep_ms(1000); },
        EPD_Init_Fast,
        [] { EPD_WhiteScreen_ALL_Fast(gImage_2); },
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
        [] { epd_port_sleep_ms(1000); },
        EPD_Init,
        [] { EPD_SetRAMValue_BaseMap(gImage_basemap); },
        EPD_Init_Part,
    };
    for (int i = 0; i <= 5; i++) {
        steps.push_back([&glyph, i] {
            EPD_Dis_Part_Time(240, 180, glyph[1], glyph[0], gImage_numdot, glyph[0], glyph[i], 5, 104, 48);
        });
    }
    const std::vector<std::function<void()>> rest = {
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
        EPD_Init,
        EPD_WhiteScreen_White,
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
        // The graphics page: its configuration, one frame, deep sleep, 3000 ms.
        EPD_Init_Gui,
        [] {
            static const unsigned char page[48000] = {};
            EPD_WhiteScreen_ALL(page);
        },
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(3000); },
        EPD_Init,
        EPD_WhiteScreen_White,
        EPD_DeepSleep,
        [] { epd_port_sleep_ms(2000); },
    };
    steps.insert(steps.end(), rest.begin(), rest.end());

    rec::events().clear();
    for (auto &step : steps) step();
    std::vector<Event> out;
    for (const rec::Event &e : rec::events())
        if (e.op == Op::Command || e.op == Op::Data || e.op == Op::Sleep) out.push_back({e.op, e.value});
    return out;
}

// The panel's bytes from wire.bin merged with the sleeps the spy saw.
std::vector<Event> observed_sequence(const std::string &dir) {
    const std::vector<uint8_t> wire = read_bytes(dir + "/wire.bin");
    std::vector<std::pair<long long, double>> sleeps;
    std::ifstream spy(dir + "/spy.log");
    long long at;
    double seconds;
    while (spy >> at >> seconds) sleeps.push_back({at, seconds});
    std::vector<Event> out;
    size_t s = 0;
    for (size_t i = 0; i + 1 < wire.size() || s < sleeps.size(); i += 2) {
        while (s < sleeps.size() && sleeps[s].first <= static_cast<long long>(i / 2)) {
            out.push_back({Op::Sleep, static_cast<uint32_t>(sleeps[s].second * 1000 + 0.5)});
            s++;
        }
        if (i + 1 < wire.size()) out.push_back({wire[i] ? Op::Data : Op::Command, wire[i + 1]});
    }
    return out;
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> ink; // 1 = black
};

Image read_png(const std::string &path) {
    Image img;
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str())) return img;
    p.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, grey.data(), 0, nullptr)) return img;
    img.w = static_cast<int>(p.width);
    img.h = static_cast<int>(p.height);
    for (uint8_t g : grey) img.ink.push_back(g < 128);
    return img;
}

// The base picture with the clock strip 1 0 : 0 d at (240, 180).
std::vector<uint8_t> clock_ink(int d) {
    std::vector<uint8_t> ink = frame_ink(gImage_basemap);
    const unsigned char *strip[5] = {Num + 624, Num, gImage_numdot, Num, Num + 624 * d};
    for (int r = 0; r < 104; r++)
        for (int k = 0; k < 5; k++)
            for (int c = 0; c < 48; c++) {
                const bool white = (strip[k][r * 6 + c / 8] >> (7 - c % 8)) & 1;
                ink[(180 + r) * 800 + 240 + 48 * k + c] = !white;
            }
    return ink;
}

class Demo : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A folder of this process's own: ctest runs the tests of this suite in parallel.
        dir_ = testing::TempDir() + "epd-demo-run-" + std::to_string(getpid());
        run("rm -rf " + dir_ + " && mkdir -p " + dir_);
        result_ =
            run("EPD_SIM_OUT=" + dir_ + " EPD_SIM_VERBOSE=0 EPD_SIM_GPIO_LAYOUT=pi4 EPD_SPY_LOG=" + dir_ +
                "/spy.log ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" SLEEP_SPY " " EPD_DEMO);
    }
    static std::string dir_;
    static Outcome result_;
};
std::string Demo::dir_;
Outcome Demo::result_;

TEST_F(Demo, ConsoleAndExit) {
    // The emulator ends the idle program after its rest; no diagnostics.
    EXPECT_EQ(result_.status, 0);
    EXPECT_EQ(result_.out, "7.5inch epaper demo\r\nopen pi gpiochip\n");
}

TEST_F(Demo, PanelReceivesTheDemonstrationsSequence) {
    const std::vector<Event> want = expected_sequence();
    const std::vector<Event> got = observed_sequence(dir_);
    // The page's frame is the one stretch the table cannot know byte for
    // byte (the paint library's tests check it): compare it by length.
    // It is the new-data plane after the GUI configuration's panel setting 0x1B.
    size_t page_from = 0;
    for (size_t i = 1; i < want.size() && page_from == 0; i++) {
        if (want[i - 1] == Event{Op::Command, 0x00} && want[i] == Event{Op::Data, 0x1B}) {
            for (size_t j = i; j < want.size(); j++)
                if (want[j] == Event{Op::Command, 0x13}) {
                    page_from = j + 1;
                    break;
                }
        }
    }
    ASSERT_GT(page_from, 0u);
    ASSERT_GE(got.size(), want.size());
    size_t i = 0;
    for (; i < want.size() && i < got.size(); i++) {
        if (i >= page_from && i < page_from + 48000) {
            ASSERT_EQ(got[i].op, Op::Data) << "page frame byte " << i - page_from;
            continue;
        }
        ASSERT_EQ(got[i], want[i]) << "event " << i << ": want " << describe(want[i]) << ", got "
                                   << describe(got[i]);
    }
    // After the last white screen and its pause only the idle loop's sleeps follow.
    for (; i < got.size(); i++) EXPECT_EQ(got[i].op, Op::Sleep) << "after the sequence: " << describe(got[i]);
}

TEST_F(Demo, ScreensShowThePictures) {
    struct Want {
        std::string name;
        std::vector<uint8_t> ink;
    };
    std::vector<Want> want = {{"01-full", frame_ink(nullptr)},
                              {"02-full", frame_ink(gImage_1)},
                              {"03-fast", frame_ink(gImage_2)},
                              {"04-full", frame_ink(gImage_basemap)}};
    for (int d = 0; d <= 5; d++) {
        char name[16];
        snprintf(name, sizeof name, "%02d-partial", 5 + d);
        want.push_back({name, clock_ink(d)});
    }
    want.push_back({"11-full", frame_ink(nullptr)});
    want.push_back({"12-full", {}}); // the graphics page: checked by the paint library's tests
    want.push_back({"13-full", frame_ink(nullptr)});
    for (const Want &w : want) {
        const Image img = read_png(dir_ + "/" + w.name + ".png");
        ASSERT_EQ(img.w, 800) << w.name;
        ASSERT_EQ(img.h, 480) << w.name;
        if (!w.ink.empty()) {
            EXPECT_TRUE(img.ink == w.ink) << w.name << " differs from its picture";
        }
    }
    EXPECT_TRUE(read_png(dir_ + "/14-full.png").ink.empty()) << "a screen after the last";
}

// Every way set-up can fail ends epd_demo with one line on standard error
// (what failed, lgpio's code and text, what to check) and status 1, in no
// time and before a single byte reaches the panel.
TEST(DemoWithoutLink, EverySetUpFailureIsOneLineAndExitOne) {
    struct Case {
        const char *what;
        std::string env;
        std::string out; // standard output: the banner and the probe's line
        std::string err; // the one line on standard error
    };
    const std::string banner = "7.5inch epaper demo\r\n";
    const Case cases[] = {
        {"no GPIO chip", "EPD_SIM_GPIOCHIPS=1", banner + "gpiochip0 open failed\n",
         "epd_demo: GPIO chip 0 cannot be opened (can not open gpiochip, -78): is "
         "/dev/gpiochip0 there, and may this user open it (group gpio)?\n"},
        {"a Pi 5 without its header chip",
         epdtest::pi5_model("demo") + "EPD_SIM_GPIO_LAYOUT=pi5-legacy EPD_SIM_GPIOCHIPS=0,1,2,3",
         banner + "gpiochip4 open failed\n",
         "epd_demo: the Raspberry Pi 5's header GPIO chip cannot be opened (gpiochip4: can not "
         "open gpiochip, -78; gpiochip0 missing or not pinctrl-rp1): is /dev/gpiochip4 or a pinctrl-rp1 "
         "/dev/gpiochip0 there, and may this user open it (group gpio)?\n"},
        {"no SPI device", "EPD_SIM_SPIDEVS=1", banner + "open pi gpiochip\n",
         "epd_demo: SPI device 0.0 cannot be opened (can not open SPI device, -28): is SPI "
         "enabled (dtparam=spi=on)?\n"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Each of the panel's lines held by another program.
    const struct {
        const char *what;
        const char *name;
        int gpio;
    } lines[] = {{"RST held by another program", "RST", EPD_RST_PIN},
                 {"DC held by another program", "DC", EPD_DC_PIN},
                 {"BUSY held by another program", "BUSY", EPD_BUSY_PIN}};
    for (const auto &l : lines) {
        const std::string gpio = std::to_string(l.gpio);
        all.push_back({l.what, "EPD_SIM_GPIO_HELD=" + gpio, banner + "open pi gpiochip\n",
                       "epd_demo: GPIO " + gpio + " (the panel's " + l.name +
                           " line) cannot be claimed (GPIO busy, -79): is another program or a "
                           "device-tree overlay using it?\n"});
    }
    for (const Case &c : all) {
        SCOPED_TRACE(c.what);
        const std::string dir = testing::TempDir() + "epd-demo-fail-" + std::to_string(getpid());
        run("rm -rf " + dir + " && mkdir -p " + dir);
        const Outcome r = run("EPD_SIM_OUT=" + dir + " EPD_SIM_VERBOSE=0 EPD_SIM_GPIO_LAYOUT=pi4 " + c.env +
                              " " EPD_DEMO " 2>" + dir + "/stderr.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        const std::vector<uint8_t> err = read_bytes(dir + "/stderr.txt");
        EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
        EXPECT_TRUE(read_bytes(dir + "/wire.bin").empty()) << "bytes reached the panel";
    }
}

// The SPI device fails in the middle of the second picture's old-data
// plane: one line says so, nothing more reaches the panel (no screen beyond
// the first), and the demonstration ends with status 1 at that segment's end
// instead of running on blind.
TEST(DemoMidRun, AFailedSpiWriteIsReportedOnceAndEndsTheRun) {
    const std::string dir = testing::TempDir() + "epd-demo-midrun-" + std::to_string(getpid());
    run("rm -rf " + dir + " && mkdir -p " + dir);
    const Outcome r = run("EPD_SIM_OUT=" + dir +
                          " EPD_SIM_VERBOSE=0 EPD_SIM_GPIO_LAYOUT=pi4 "
                          "EPD_SIM_SPI_FAIL_AFTER=100000 " EPD_DEMO " 2>" +
                          dir + "/stderr.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "7.5inch epaper demo\r\nopen pi gpiochip\n");
    const std::vector<uint8_t> err = read_bytes(dir + "/stderr.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "epd_demo: SPI write failed after command 0x10 (spi xfer/read/write failed, -48); nothing "
              "more is sent to the panel\n");
    EXPECT_EQ(read_bytes(dir + "/wire.bin").size(), 2u * 100000);
    EXPECT_EQ(read_png(dir + "/01-full.png").w, 800);
    EXPECT_TRUE(read_png(dir + "/02-full.png").ink.empty()) << "a screen after the failure";
}

// The probe's pipeline cannot start (no file descriptor left for its pipe):
// without the mend, Gpio_handle would keep its start value 0 and look valid.
TEST(DemoWithoutLink, AProbeThatCannotStartIsASetUpFailure) {
    const FewFdsRun r = run_with_one_free_fd(EPD_DEMO);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "7.5inch epaper demo\r\nThe Raspberry PI model is not determine!\n");
    EXPECT_EQ(r.err,
              "epd_demo: the board model cannot be probed (the pipeline \"cat /proc/cpuinfo | grep "
              "'Pi 5'\" could not be started): can this process start /bin/sh (process and file "
              "limits)?\n");
}

} // namespace
