// Helpers of the report tests: a temporary folder, a file's text, and a
// command run through the shell with its status and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "test_files.h"

namespace reporttest {

struct TempDir : epdtest::TempDir {
    TempDir() : epdtest::TempDir("epd-report-test") {}
};

using epdtest::count_of;
using epdtest::read_text;

inline std::string quote(const std::string &s) {
    std::string o = "'";
    for (char c : s) o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

struct Outcome {
    int status = -1; // exit status, or -1 when killed
    std::string out, err;
};

// Runs a shell command line; stdout and stderr are kept apart.
inline Outcome run(const std::string &command, const std::string &scratch) {
    const std::string out = scratch + "/cmd.out", err = scratch + "/cmd.err";
    const int st = std::system((command + " >" + quote(out) + " 2>" + quote(err) + " </dev/null").c_str());
    Outcome o;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = read_text(out);
    o.err = read_text(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return o;
}

// Every match of a regex's first group (or the whole match).
inline std::vector<std::string> all(const std::string &text, const std::string &pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(it->size() > 1 ? (*it)[1].str() : it->str());
    return out;
}

} // namespace reporttest
