// A shell command line run to its end: its exit status and standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace epdtest {

struct Outcome {
    int status = -1; // exit status; -1 when it could not start or was killed
    std::string out; // standard output
};

inline Outcome run_shell(const std::string &command) {
    Outcome r;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace epdtest
