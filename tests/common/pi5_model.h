// The board model probe reads /proc/cpuinfo through the shell's `cat`: a
// `cat` of our own first on PATH shows it the cpuinfo of a Raspberry Pi 5.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace epdtest {

// The environment prefix ("PATH=...:$PATH ") of a shell command line that
// runs its program on a Raspberry Pi 5; `tag` names the folder of the `cat`.
inline std::string pi5_model(const std::string &tag) {
    const std::string dir = testing::TempDir() + tag + "-pi5-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/cat") << "#!/bin/sh\necho 'Model\t\t: Raspberry Pi 5 Model B Rev 1.0'\n";
    chmod((dir + "/cat").c_str(), 0755);
    return "PATH=" + dir + ":$PATH ";
}

} // namespace epdtest
