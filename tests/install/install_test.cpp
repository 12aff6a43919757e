// The project as a user gets it: installed into a fresh prefix, the programs
// of examples/installed built against that prefix with CMake's
// find_package(EpdPanel) and with the plain g++ (or gcc) line over
// pkg-config, over the archives and over the shared library, then run on the
// panel emulator without LD_LIBRARY_PATH. Each program must start, exit 0 and
// leave on the emulated panel what it drew. Also: the shared library exports
// exactly the public C names of the installed headers, every installed
// program has its manual page, and a prefix with a space in it works with
// pkg-config and is removed whole by the uninstall script.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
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
const std::string kCc = EPD_CC;
const std::string kNm = EPD_NM;
const std::string kVersion = EPD_VERSION_TEXT;
const std::string kUninstall = EPD_UNINSTALL_SCRIPT;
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
    for (const char *c : {"dev", "runtime", "tools", "emulator"}) {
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
                in.prefix + "' -DCMAKE_CXX_COMPILER='" + kCxx + "' -DCMAKE_CXX_FLAGS='" + warn +
                "' -DCMAKE_C_COMPILER='" + kCc + "' -DCMAKE_C_FLAGS='" + warn + "' && " + kCmake +
                " --build '" + in.root + "/cmake-build'",
            in.root + "/cmake-build.log");

    const std::string pc = "PKG_CONFIG_PATH='" + in.prefix + "/lib/pkgconfig' " + kPkgConfig;
    std::string cmd = "mkdir -p '" + in.root + "/pc-build' && cd '" + kExamples + "'";
    const char *programs[][2] = {{"card_lgpio", "epd-panel-lgpio"},
                                 {"card_wiringpi", "epd-panel-wiringpi"},
                                 {"page_paint", "epd-gui epd-panel-lgpio"}};
    for (const auto &p : programs)
        cmd += " && " + kCxx + " -std=c++17 " + warn + " " + p[0] + ".cpp $(" + pc + " --cflags --libs " +
               p[1] + ") -o '" + in.root + "/pc-build/" + p[0] + "'";
    // The C program over the shared library.
    cmd += " && " + kCc + " -std=c99 -Wpedantic " + warn + " page_shared.c $(" + pc +
           " --cflags --libs epd-panel) -o '" + in.root + "/pc-build/page_shared'";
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
                          "lib/libepd-panel.so",
                          "lib/libepd-panel.so.0",
                          "lib/libepd-panel.so.0.1.0",
                          "lib/pkgconfig/epd-panel.pc",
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
                          "lib/epd-panel/libepdsim.so",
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
    {"page_shared", page, false},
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
            if (std::string(p.name) == "page_shared") {
                const std::string needed = in_->root + "/needed-" + way + ".txt";
                run("readelf -d '" + in_->root + "/" + way + "/page_shared'", needed);
                EXPECT_NE(read_text(needed).find("[libepd-panel.so.0]"), std::string::npos)
                    << "not linked against the shared library: " << read_text(needed);
            }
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

// The names a C program can use, as the installed headers declare them:
// functions and extern variables at file scope (types and macros are not
// symbols).
std::set<std::string> declared_names(const std::string &incdir, const std::string &scratch) {
    std::ofstream(scratch + ".c") << "#include <epd_panel.h>\n#include <pi_gpio.h>\n#include <epd_gui.h>\n"
                                     "#include <epd_picture.h>\n#include <epd_update.h>\n";
    run(kCc + " -E -I'" + incdir + "' '" + scratch + ".c' -o '" + scratch + ".i'", scratch + ".log");
    // Only what comes from the project's headers, not from <stdint.h>.
    std::istringstream in(read_text(scratch + ".i"));
    std::string line, text;
    bool ours = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') {
            ours = line.find("\"" + incdir + "/") != std::string::npos;
            continue;
        }
        if (ours) text += line + "\n";
    }
    // Statements at file scope, with what is inside braces (a struct's
    // members) left out.
    std::set<std::string> names;
    std::string stmt;
    int depth = 0;
    auto ident_before = [](const std::string &s, std::size_t end) {
        while (end > 0 && std::isspace(static_cast<unsigned char>(s[end - 1]))) end--;
        std::size_t b = end;
        while (b > 0 && (std::isalnum(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '_')) b--;
        return s.substr(b, end - b);
    };
    for (char c : text) {
        if (c == '{') depth++;
        if (depth == 0 && c != '}') stmt += c;
        if (c == '}') depth--;
        if (c != ';' || depth != 0) continue;
        std::istringstream words(stmt);
        std::string first;
        words >> first;
        if (first != "typedef" && first != "static") {
            const std::size_t paren = stmt.find('(');
            if (paren != std::string::npos)
                names.insert(ident_before(stmt, paren));
            else if (first == "extern")
                names.insert(ident_before(stmt, std::min(stmt.find('['), stmt.size() - 1)));
        }
        stmt.clear();
    }
    names.erase("");
    return names;
}

TEST_F(Installed, SharedLibraryExportsExactlyThePublicCNames) {
    const std::string lib = in_->prefix + "/lib/libepd-panel.so.0";
    const std::string nm = in_->root + "/exports.txt";
    ASSERT_EQ(run(kNm + " -D --defined-only --format=posix '" + lib + "' | cut -d' ' -f1", nm), 0)
        << read_text(nm);
    std::set<std::string> exported;
    std::istringstream in(read_text(nm));
    for (std::string name; std::getline(in, name);)
        if (!name.empty()) exported.insert(name);
    for (const std::string &name : exported) {
        EXPECT_NE(name.rfind("_Z", 0), 0u) << "a C++ name is exported: " << name;
        EXPECT_EQ(name.find("std"), std::string::npos) << name;
    }
    const std::set<std::string> declared =
        declared_names(in_->prefix + "/include/epd-panel", in_->root + "/headers");
    ASSERT_GT(declared.size(), 60u) << "the headers were not read";
    for (const char *name : {"EPD_Init", "EPD_GPIO_Check", "Image_Init", "Image", "Gui_Draw_Str", "Font24",
                             "Lgpio_write_pin", "LG_SPI_Init", "SPI_handle", "delay"})
        EXPECT_TRUE(declared.count(name)) << name << " not found in the headers";
    for (const std::string &name : declared)
        EXPECT_TRUE(exported.count(name)) << "declared in the installed headers, not exported: " << name;
    for (const std::string &name : exported)
        EXPECT_TRUE(declared.count(name)) << "exported, not declared in the installed headers: " << name;
}

TEST_F(Installed, EveryProgramHasItsManualPage) {
    DIR *bin = ::opendir((in_->prefix + "/bin").c_str());
    ASSERT_NE(bin, nullptr);
    std::vector<std::string> programs;
    while (const dirent *e = ::readdir(bin))
        if (e->d_name[0] != '.') programs.push_back(e->d_name);
    ::closedir(bin);
    EXPECT_GE(programs.size(), 4u);
    for (const std::string &p : programs) {
        SCOPED_TRACE(p);
        const std::string page = in_->prefix + "/share/man/man1/" + p + ".1.gz";
        ASSERT_TRUE(exists(page));
        const std::string text = in_->root + "/man-" + p + ".txt";
        ASSERT_EQ(run("gzip -dc '" + page + "'", text), 0);
        const std::string t = read_text(text);
        EXPECT_NE(t.find("\n.SH NAME\n" + p + " \\- "), std::string::npos) << t.substr(0, 400);
        EXPECT_NE(t.find(p + " " + kVersion), std::string::npos) << "the page does not name the version";
    }
}

// Every file under dir (not folders).
std::vector<std::string> files_under(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::lstat((dir + "/" + n).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string &f : files_under(dir + "/" + n)) out.push_back(f);
        } else {
            out.push_back(dir + "/" + n);
        }
    }
    ::closedir(d);
    return out;
}

// pkg-config's flags for a prefix with a space come escaped, as a shell
// reads them (eval); the programs then build and run; the uninstall script
// leaves no file of the install behind.
TEST_F(Installed, PrefixWithASpaceThenUninstalled) {
    const std::string prefix = in_->root + "/pre fix";
    const std::string manifests = in_->root + "/manifests";
    std::string cmd = "mkdir -p '" + manifests + "'";
    for (const char *c : {"dev", "runtime", "emulator"})
        cmd += " && " + kCmake + " --install '" + kBuild + "' --prefix '" + prefix + "' --component " + c +
               " && cp '" + kBuild + "/install_manifest_" + c + ".txt' '" + manifests + "/'";
    ASSERT_EQ(run(cmd, in_->root + "/space-install.log"), 0) << read_text(in_->root + "/space-install.log");

    const std::string pc = "PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' " + kPkgConfig;
    const std::string flags = in_->root + "/space-flags.txt";
    ASSERT_EQ(run("eval \"set -- $(" + pc + " --cflags-only-I epd-gui)\" && printf '%s\\n' \"$@\"", flags),
              0);
    EXPECT_EQ(read_text(flags), "-I" + prefix + "/include/epd-panel\n");

    // program, its compile command, the pkg-config modules it uses
    const std::vector<std::vector<std::string>> consumers = {
        {"card_lgpio", kCxx + " -std=c++17 " + kFlags + " card_lgpio.cpp", "epd-panel-lgpio"},
        {"page_shared", kCc + " -std=c99 " + kFlags + " page_shared.c", "epd-panel"},
    };
    for (const auto &c : consumers) {
        SCOPED_TRACE(c[0]);
        const std::string &modules = c[2];
        const std::string exe = in_->root + "/space-" + c[0];
        const std::string out = in_->root + "/space-out-" + c[0];
        const std::string log = in_->root + "/space-" + c[0] + ".log";
        ASSERT_EQ(run("cd '" + kExamples + "' && flags=$(" + pc + " --cflags --libs " + modules +
                          ") && eval \"" + c[1] + " $flags -o '" + exe + "'\"",
                      log),
                  0)
            << read_text(log);
        ASSERT_EQ(
            run("cd '" + in_->root + "' && env -u LD_LIBRARY_PATH EPD_SIM_OUT='" + out + "' '" + exe + "'",
                log),
            0)
            << read_text(log);
        EXPECT_TRUE(exists(out + "/01-full.png"));
    }

    const std::string log = in_->root + "/space-uninstall.log";
    ASSERT_EQ(run(kCmake + " -DEPD_BUILD_DIR='" + manifests + "' -P '" + kUninstall + "'", log), 0)
        << read_text(log);
    const std::vector<std::string> left = files_under(prefix);
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
    EXPECT_FALSE(exists(prefix + "/include/epd-panel"));
    EXPECT_FALSE(exists(prefix + "/lib/cmake/EpdPanel"));
    // The build folder has the target that runs it.
    EXPECT_NE(read_text(kBuild + "/build.ninja").find("\nbuild uninstall:"), std::string::npos);
}

} // namespace
