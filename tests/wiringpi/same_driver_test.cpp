// The wiringPi build and the lgpio build are the same driver: the panel
// sequence example, built once over each, gives the emulated panel the same
// bytes with the same DC level on every byte, and the same screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct EmulatorRun {
    int status = -1;
    std::string dir;
    std::string out;               // what the program printed
    std::vector<uint8_t> wire;     // wire.bin: DC level, byte; for every byte taken
    std::vector<std::string> pngs; // NN-kind.png, in order
};

using epdtest::read_bytes;

void remove_dir(const std::string &dir) {
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Runs a program on the emulator with its output folder `dir` (made afresh)
// and its standard output and error in dir/console.txt.
EmulatorRun run_on_emulator(const char *program, const std::string &dir) {
    EmulatorRun r;
    r.dir = dir;
    remove_dir(dir);
    mkdir(dir.c_str(), 0755);
    const std::string console = dir + "/console.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("EPD_SIM_OUT", dir.c_str(), 1);
        setenv("EPD_SIM_VERBOSE", "1", 1);
        setenv("EPD_SIM_IDLE_END_S", "0", 1);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid > 0) waitpid(pid, &r.status, 0);
    const auto text = read_bytes(console);
    r.out.assign(text.begin(), text.end());
    r.wire = read_bytes(dir + "/wire.bin");
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) r.pngs.push_back(name);
        }
        closedir(d);
    }
    std::sort(r.pngs.begin(), r.pngs.end());
    return r;
}

TEST(SameDriver, WiringPiBuildSendsTheLgpioBuildsBytesAndScreens) {
    const std::string base = OUT_DIR;
    mkdir(base.c_str(), 0755);
    const EmulatorRun wpi = run_on_emulator(SEQUENCE_WIRINGPI, base + "/wiringpi");
    const EmulatorRun lg = run_on_emulator(SEQUENCE_LGPIO, base + "/lgpio");
    for (const EmulatorRun *r : {&wpi, &lg}) {
        const bool clean = WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0;
        EXPECT_TRUE(clean) << r->dir << ": the run failed or the panel saw a fault (status " << r->status
                           << "):\n"
                           << r->out;
    }
    EXPECT_EQ(wpi.out.rfind("Init gpio for wiringpi\r\n", 0), 0u) << wpi.out;

    // Byte for byte, DC level included (wire.bin holds DC, byte pairs).
    ASSERT_GT(lg.wire.size(), 2u * 5 * 96000) << "the sequence is five full frames and more";
    const size_t common = std::min(wpi.wire.size(), lg.wire.size());
    size_t first = 0;
    while (first < common && wpi.wire[first] == lg.wire[first]) first++;
    if (first < common) {
        const size_t at = first & ~size_t{1};
        ADD_FAILURE() << "byte " << at / 2 << " differs: wiringPi build DC " << int(wpi.wire[at]) << " byte "
                      << int(wpi.wire[at + 1]) << ", lgpio build DC " << int(lg.wire[at]) << " byte "
                      << int(lg.wire[at + 1]);
    }
    EXPECT_EQ(wpi.wire.size(), lg.wire.size()) << "the panel took a different number of bytes";

    // The same screens, in the same order, of the same kinds, pixel for pixel.
    const std::vector<std::string> expected = {"01-full.png",    "02-full.png",    "03-fast.png",
                                               "04-full.png",    "05-partial.png", "06-partial.png",
                                               "07-partial.png", "08-partial.png", "09-partial.png",
                                               "10-partial.png", "11-full.png"};
    EXPECT_EQ(lg.pngs, expected);
    ASSERT_EQ(wpi.pngs, lg.pngs);
    for (const std::string &png : lg.pngs)
        EXPECT_TRUE(read_bytes(wpi.dir + "/" + png) == read_bytes(lg.dir + "/" + png))
            << png << " differs between " << wpi.dir << " and " << lg.dir;
}

} // namespace
