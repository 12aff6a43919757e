// The output folder as someone else may have prepared it: links planted
// under the names of the run's files, a folder that another user owns (as
// root), and what earlier runs left behind.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "epd_ops.h"
#include "sim_fixture.h"
#include "test_files.h"

using namespace simtest;
namespace fs = std::filesystem;

namespace {

struct TempDir : epdtest::TempDir {
    TempDir() : epdtest::TempDir("epdsim-folder") {}
};

epdsim::Config files_config(const std::string &dir) {
    epdsim::Config c = epdsim::in_process_config(dir);
    c.write_png = true;
    return c;
}

bool is_regular_file_itself(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A user id no account has, for a folder "of another user".
uid_t unused_uid() {
    uid_t uid = 54321;
    while (getpwuid(uid)) uid++;
    return uid;
}

} // namespace

// Whatever stands under the name of one of the run's files (a link to
// another file, a hard link, a link planted while the run writes a picture)
// is replaced, never written through: the file it leads to keeps its bytes.
TEST(SimFolder, PlantedLinksAreNotWrittenThrough) {
    struct Case {
        const char *name;
        bool hard;          // a hard link rather than a symbolic one
        bool during_run;    // planted after the run has begun, before its first picture
        const char *result; // the run's own file under that name afterwards, or null (removed)
    };
    const std::string pid = std::to_string(static_cast<long>(getpid()));
    const std::string tmp_name = "01-full.png.tmp" + pid; // where a picture used to be written first
    const Case cases[] = {
        {"protocol.log", false, false, "protocol.log"}, {"events.jsonl", false, false, "events.jsonl"},
        {"wire.bin", false, false, "wire.bin"},         {"wire.bin", true, false, "wire.bin"},
        {"01-full.png", false, false, "01-full.png"},   {tmp_name.c_str(), false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hard ? " (hard link)" : "") +
                     (c.during_run ? " (during the run)" : ""));
        TempDir tmp;
        const std::string target = tmp.path + "/precious", dir = tmp.path + "/out";
        std::ofstream(target) << "keep me\n";
        fs::create_directory(dir);
        auto plant = [&] {
            if (c.hard) {
                fs::create_hard_link(target, dir + "/" + c.name);
            } else {
                fs::create_symlink(target, dir + "/" + c.name);
            }
        };
        if (!c.during_run) plant();
        epdsim::configure(files_config(dir));
        if (c.during_run) plant();
        EPD_Init();
        EPD_WhiteScreen_White();
        EXPECT_EQ(epdsim::finish(), 0);
        EXPECT_FALSE(epdsim::output_failed());
        EXPECT_EQ(epdtest::read_text(target), "keep me\n");
#if EPDSIM_TEST_PNG
        EXPECT_TRUE(is_regular_file_itself(dir + "/01-full.png"));
#endif
        if (c.result) {
            EXPECT_TRUE(is_regular_file_itself(dir + "/" + c.result));
        } else {
            EXPECT_TRUE(fs::is_symlink(dir + "/" + c.name))
                << "the planted link was not followed, nor removed";
        }
    }
}

// The folder's lock file is never followed either: a link in its place
// stops the run with one line, before anything is written.
TEST(SimFolder, ALinkInPlaceOfTheLockStopsTheRun) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child sees this test's folder
    TempDir tmp;
    const std::string target = tmp.path + "/precious", dir = tmp.path + "/out";
    std::ofstream(target) << "keep me\n";
    fs::create_directory(dir);
    fs::create_symlink(target, dir + "/epd-sim.lock");
    EXPECT_EXIT(epdsim::configure(files_config(dir)), testing::ExitedWithCode(1),
                "epd-sim: cannot write .*/out/epd-sim.lock: Too many levels of symbolic links; the run ends");
    EXPECT_EQ(epdtest::read_text(target), "keep me\n");
    EXPECT_FALSE(fs::exists(dir + "/events.jsonl"));
}

// A run as root does not write into a folder of another user, who would
// decide where its names lead: one line, status 1, nothing written there.
// The default folder is relative, so this is what a root run in a shared
// folder (/tmp, say) would meet.
TEST(SimFolder, ARootRunRefusesAFolderOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    GTEST_FLAG_SET(death_test_style, "fast"); // the child sees this test's folder
    const uid_t other = unused_uid();
    struct Case {
        const char *name;
        bool relative;
    };
    for (const Case &c :
         {Case{"an absolute path", false}, Case{"the default, relative to the working folder", true}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string dir = tmp.path + "/epd-sim-out";
        fs::create_directory(dir);
        fs::create_symlink("/etc/passwd", dir + "/protocol.log");
        ASSERT_EQ(chown(dir.c_str(), other, other), 0);
        const std::string says =
            std::string(c.relative ? "epd-sim: the output folder epd-sim-out" : "/epd-sim-out") +
            " belongs to user " + std::to_string(other) +
            ", not to root; a run as root writes only into a folder of root's own";
        EXPECT_EXIT(
            {
                if (c.relative) {
                    if (chdir(tmp.path.c_str()) != 0) std::_Exit(9);
                    epdsim::configure(files_config(epdsim::Config().out_dir));
                } else {
                    epdsim::configure(files_config(dir));
                }
                std::_Exit(0);
            },
            testing::ExitedWithCode(1), testing::HasSubstr(says));
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"protocol.log"});
    }
    // A folder of root's own, even one that everybody may write, is the run's.
    TempDir tmp;
    chmod(tmp.path.c_str(), 01777);
    epdsim::configure(files_config(tmp.path));
    EXPECT_FALSE(epdsim::output_failed());
    EXPECT_EQ(epdsim::finish(), 0);
}

// A run removes the pictures of an earlier run in its folder and the
// temporary files of one stopped while it wrote a picture, and nothing else.
TEST(SimFolder, WhatEarlierRunsLeftIsRemoved) {
    struct Case {
        const char *name;
        bool removed;
    };
    const Case cases[] = {
        {"01-full.png", true},
        {"12-fast.png", true},
        {"123-partial.png", true},
        {"07-partial.png.tmp4242", true},
        {"03-full.png.tmpAb12Cd", true},
        {"1-full.png", false},
        {"01-full.png.bak", false},
        {"01-slow.png", false},
        {"notes.txt", false},
        {"contact-sheet.png", false},
    };
    TempDir tmp;
    for (const Case &c : cases) std::ofstream(tmp.path + "/" + c.name) << "x";
    epdsim::configure(files_config(tmp.path));
    for (const Case &c : cases) EXPECT_EQ(fs::exists(tmp.path + "/" + c.name), !c.removed) << c.name;
    epdsim::finish();
}
