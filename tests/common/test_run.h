// A shell command line run to its end: its exit status and standard output;
// a program started with its standard error on a pipe.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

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

// Starts args[0] with `args`, standard input and output on /dev/null and
// standard error on a pipe, its environment `env` and then this process's
// (of two settings of a name, getenv finds the first). Returns the pipe's
// reading end and sets `pid`, or -1 when it cannot start.
inline int spawn_reading_stderr(std::vector<std::string> args, std::vector<std::string> env, pid_t &pid) {
    for (char **e = environ; *e; ++e) env.push_back(*e);
    int p[2];
    if (pipe(p) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        return -1;
    }
    return p[0];
}

} // namespace epdtest
