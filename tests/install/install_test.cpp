// The project as a user gets it: installed into a fresh prefix, the programs
// of examples/installed built against that prefix with CMake's
// find_package(EpdPanel) and with the plain g++ line over pkg-config, then
// run on the panel emulator without LD_LIBRARY_PATH. Each program must start,
// exit 0 and leave on the emulated panel what it drew.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture.h"
#include "test_files.h"

namespace {

const std::string kBuild = EPD_BUILD_DIR;
const std::string kExamples = EPD_EXAMPLES_DIR;
const std::string kCmake = EPD_CMAKE;
const std::string kCxx = EPD_CXX;
const std::string kPkgConfig = EPD_PKG_CONFIG;
const std::string kFlags = EPD_CONSUMER_FLAGS; // the sanitizers, in that build

bool exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::string read_text(const std::string &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a shell command, its output into log; returns the exit status.
int run(const std::string &cmd, const std::string &log) {
    const int rc = std::system(("(" + cmd + ") >'" + log + "' 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

struct Install {
    epdtest::TempDir dir{"epd-install"}; // kept when a step failed, for its logs
    std::string root;                    // temporary folder of this run
    std::string prefix;                  // root/prefix
    int installed = -1;
    int cmake_built = -1;
    int pc_built = -1;
};

Install &setup() {
    static Install in;
    if (in.installed >= 0) return in;
    if (in.dir.path.empty()) return in;
    in.root = in.dir.path;
    in.prefix = in.root + "/prefix";
    in.installed = 0;
    for (const char *c : {"dev", "tools", "emulator"}) {
        const int rc =
            run(kCmake + " --install '" + kBuild + "' --prefix '" + in.prefix + "' --component " + c,
                in.root + "/install-" + c + ".log");
        if (rc != 0) in.installed = rc;
    }
    if (in.installed != 0) {
        in.dir.keep = true;
        return in;
    }

    // The consumers' own warnings are errors: a public header that warns in a
    // user's program is a fault of the header.
    const std::string warn = "-Wall -Wextra -Werror " + kFlags;
    in.cmake_built =
        run(kCmake + " -S '" + kExamples + "' -B '" + in.root + "/cmake-build'" + " -DCMAKE_PREFIX_PATH='" +
                in.prefix + "' -DCMAKE_CXX_COMPILER='" + kCxx + "' -DCMAKE_CXX_FLAGS='" + warn + "' && " +
                kCmake + " --build '" + in.root + "/cmake-build'",
            in.root + "/cmake-build.log");

    const std::string pc = "PKG_CONFIG_PATH='" + in.prefix + "/lib/pkgconfig' " + kPkgConfig;
    std::string cmd = "mkdir -p '" + in.root + "/pc-build' && cd '" + kExamples + "'";
    const char *programs[][2] = {{"card_lgpio", "epd-panel-lgpio"},
                                 {"card_wiringpi", "epd-panel-wiringpi"},
                                 {"page_paint", "epd-gui epd-panel-lgpio"}};
    for (const auto &p : programs)
        cmd += " && " + kCxx + " -std=c++17 " + warn + " " + p[0] + ".cpp $(" + pc + " --cflags --libs " +
               p[1] + ") -o '" + in.root + "/pc-build/" + p[0] + "'";
    in.pc_built = run(cmd, in.root + "/pc-build.log");
    in.dir.keep = in.cmake_built != 0 || in.pc_built != 0;
    return in;
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        in_ = &setup();
        ASSERT_EQ(in_->installed, 0) << "cmake --install failed; see " << in_->root;
    }
    Install *in_ = nullptr;
};

TEST_F(Installed, PutsTheHeadersLibrariesAndPackageFilesInPlace) {
    const std::string p = in_->prefix;
    for (const char *f : {"include/epd-panel/epd_panel.h",
                          "include/epd-panel/epd_ops.h",
                          "include/epd-panel/epd_ops_pi.h",
                          "include/epd-panel/pi_gpio.h",
                          "include/epd-panel/epd_gui.h",
                          "include/epd-panel/fonts.h",
                          "lib/libepd_panel_lgpio.a",
                          "lib/libpi_gpio.a",
                          "lib/libepd_panel.a",
                          "lib/libepd_gui.a",
                          "lib/cmake/EpdPanel/EpdPanelConfig.cmake",
                          "lib/cmake/EpdPanel/EpdPanelConfigVersion.cmake",
                          "lib/pkgconfig/epd-panel-lgpio.pc",
                          "lib/pkgconfig/epd-panel-wiringpi.pc",
                          "lib/pkgconfig/epd-gui.pc",
                          "bin/epd_demo",
                          "bin/epdpic",
                          "bin/epd_run_report",
                          "lib/liblgpio.so.1",
                          "lib/liblgpio.so",
                          "lib/libwiringPi.so",
                          "lib/libepdsim.so",
                          "include/lgpio.h",
                          "include/wiringPi.h",
                          "include/wiringPiSPI.h"})
        EXPECT_TRUE(exists(p + "/" + f)) << f;
    // The emulators' test access is not for users' programs.
    EXPECT_FALSE(exists(p + "/include/lgpio_sim.h"));
    EXPECT_FALSE(exists(p + "/include/wiringpi_sim.h"));
    // The pkg-config files name the prefix they were installed to.
    EXPECT_NE(read_text(p + "/lib/pkgconfig/epd-gui.pc").find("prefix=" + p + "\n"), std::string::npos);
}

TEST_F(Installed, ConsumersBuildWithCmakeAndWithPkgConfig) {
    EXPECT_EQ(in_->cmake_built, 0) << read_text(in_->root + "/cmake-build.log");
    EXPECT_EQ(in_->pc_built, 0) << read_text(in_->root + "/pc-build.log");
}

// What the program's one screen must show, pixel by pixel (x, y) -> ink.
using Expect = bool (*)(unsigned x, unsigned y, const epdpic::Gray &screen);

bool ink(const epdpic::Gray &g, unsigned x, unsigned y) { return g.px[y * g.width + x] < 128; }

// The test card of examples/installed/test_card.h, every pixel.
bool card(unsigned x, unsigned y, const epdpic::Gray &g) {
    const bool border = x < 8 || y < 8 || x >= 792 || y >= 472;
    return ink(g, x, y) == (border || (x / 80 + y / 80) % 2 == 0);
}

// The paint page at a few places that tell its orientation and its shapes.
bool page(unsigned, unsigned, const epdpic::Gray &g) {
    unsigned text_ink = 0;
    for (unsigned y = 200; y < 224; y++)
        for (unsigned x = 39; x < 460; x++) text_ink += ink(g, x, y);
    return ink(g, 100, 80)                                           // the filled block, top left
           && !ink(g, 700, 80)                                       // nothing at its mirror place
           && ink(g, 599, 299)                                       // the disc's centre
           && !ink(g, 199, 299)                                      // nothing at its mirror place
           && ink(g, 9, 240) && ink(g, 789, 240) && !ink(g, 20, 240) // the frame's sides
           && text_ink > 500 && text_ink < 421 * 24 / 2;             // a line of text
}

struct Program {
    const char *name;
    Expect expect;
    bool every_pixel;
};

const Program kPrograms[] = {
    {"card_lgpio", card, true},
    {"card_wiringpi", card, true},
    {"page_paint", page, false},
};

TEST_F(Installed, ProgramsRunOnTheEmulatorWithoutLibraryPathAndShowTheirPicture) {
    ASSERT_EQ(in_->cmake_built, 0);
    ASSERT_EQ(in_->pc_built, 0);
    for (const char *way : {"cmake-build", "pc-build"}) {
        for (const Program &p : kPrograms) {
            SCOPED_TRACE(std::string(way) + "/" + p.name);
            const std::string out = in_->root + "/run-" + way + "-" + p.name;
            const int rc = run("cd '" + in_->root + "' && env -u LD_LIBRARY_PATH EPD_SIM_OUT='" + out +
                                   "' EPD_SIM_VERBOSE=1 '" + in_->root + "/" + way + "/" + p.name + "'",
                               out + ".log");
            ASSERT_EQ(rc, 0) << read_text(out + ".log");
            EXPECT_EQ(read_text(out + ".log").find("DIAG"), std::string::npos) << read_text(out + ".log");
            EXPECT_FALSE(exists(out + "/02-full.png")) << "one refresh only";
            epdpic::Gray screen;
            std::string err;
            ASSERT_TRUE(epdpic::read_png(out + "/01-full.png", screen, err)) << err;
            ASSERT_EQ(screen.width, 800u);
            ASSERT_EQ(screen.height, 480u);
            if (p.every_pixel) {
                unsigned wrong = 0;
                for (unsigned y = 0; y < 480; y++)
                    for (unsigned x = 0; x < 800; x++) wrong += !p.expect(x, y, screen);
                EXPECT_EQ(wrong, 0u) << "pixels that differ from the test card";
            } else {
                EXPECT_TRUE(p.expect(0, 0, screen));
            }
        }
    }
}

} // namespace
