// Runs a program with a single free file descriptor (0, 1 and 2 taken, the
// limit at 4): enough for the loader, too few for a pipe, so popen cannot
// start a pipeline. Its standard output and error come back separately;
// stderr is read after stdout, so keep it short.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct FewFdsRun {
    int status = -1; // exit status, or -1 when it did not exit
    std::string out, err;
};

inline FewFdsRun run_with_one_free_fd(const char *program) {
    FewFdsRun r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        const rlimit limit{4, 4};
        setrlimit(RLIMIT_NOFILE, &limit);
        setenv("EPD_SIM_OUT", "", 1); // no files: there is no descriptor for them
        setenv("EPD_SIM_VERBOSE", "0", 1);
        setenv("EPD_SIM_GPIO_LAYOUT", "pi4", 1);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    auto drain = [](int fd) {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(fd);
        return text;
    };
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
