// Programs on the emulator stopped from outside: by SIGHUP, SIGINT, SIGPIPE
// or SIGTERM at random moments, with handlers of their own, and while
// another run has their output folder. Each run's files must be whole (every
// line complete, the run's end saying what stopped it), the process must die
// of the signal that stopped it, no temporary file may stay, and
// epd_run_report must make the run's page.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "epd_sim.h"
#include "json_line.h"
#include "test_files.h"

namespace fs = std::filesystem;
using epdtest::count_of;
using epdtest::read_text;

namespace {

struct TempDir : epdtest::TempDir {
    TempDir() : epdtest::TempDir("epdsim-stop") {}
};

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output, read end
};

// Starts `argv` with the emulator's output in `dir` and stderr in dir/../NAME.err.
Child start(const std::vector<std::string> &argv, const std::string &dir, const std::string &err_file,
            const std::vector<std::string> &env = {}) {
    int p[2];
    if (pipe(p) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // The stop signals as a shell in a terminal leaves them, whatever
        // this test inherited (a background job ignores SIGINT).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) signal(sig, SIG_DFL);
        setenv("EPD_SIM_OUT", dir.c_str(), 1);
        setenv("EPD_SIM_VERBOSE", "1", 1);
        setenv("EPD_SIM_IDLE_END_S", "0", 1); // the demonstration idles until it is stopped
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(p[1]);
    c.out = p[0];
    return c;
}

// Reads the child's standard output until `word` (or its end).
bool wait_for(const Child &c, const std::string &word) {
    std::string got;
    char b[256];
    for (ssize_t n; (n = read(c.out, b, sizeof b)) > 0;) {
        got.append(b, static_cast<std::size_t>(n));
        if (got.find(word) != std::string::npos) return true;
    }
    return false;
}

// Waits for the child's end: its wait status. One that does not end within
// a minute (a run that should have stopped) is killed and fails the test.
int finish(Child &c) {
    int status = 0;
    for (int i = 0; i < 6000 && waitpid(c.pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(c.pid, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "process " << c.pid << " did not end";
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
    }
    close(c.out);
    return status;
}

const char *name_of(int sig) {
    switch (sig) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "SIGTERM";
    }
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

int run_report(const std::string &dir) {
    const std::string cmd = std::string("'") + RUN_REPORT + "' '" + dir + "' >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A run's files, checked whole: every line of the two logs complete and,
// where the run had begun, ending with the run's end; `why` what that end
// says ("" for a run that ended by itself); no temporary file left. The last
// event, for more checks.
jsonl::Value check_files(const std::string &dir, const std::string &why) {
    jsonl::Value last;
    const std::string events = read_text(dir + "/events.jsonl");
    if (!fs::exists(dir + "/events.jsonl")) return last; // stopped before the emulator's first use
    EXPECT_FALSE(events.empty()) << "the run's line is written at once";
    EXPECT_EQ(events.back(), '\n') << "a line cut short: ..."
                                   << events.substr(events.size() -
                                                    std::min<std::size_t>(200, events.size()));
    for (const std::string &l : lines_of(events)) {
        std::string err;
        EXPECT_TRUE(jsonl::parse(l, last, err)) << err << ": " << l;
    }
    EXPECT_EQ(last.str("event"), "run end");
    EXPECT_EQ(last.str("why"), why);
    const std::string log = read_text(dir + "/protocol.log");
    EXPECT_FALSE(log.empty()) << "protocol.log";
    if (!log.empty()) {
        EXPECT_EQ(log.back(), '\n');
        const std::string last_log = lines_of(log).back();
        EXPECT_NE(last_log.find(why.empty() ? "run ends" : "run ends (" + why + ")"), std::string::npos)
            << last_log;
    }
    const std::string wire = read_text(dir + "/wire.bin");
    EXPECT_EQ(wire.size() % 2, 0u) << "wire.bin holds whole (DC, byte) pairs";
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    return last;
}

// True when the run's stream ends in the run's own end, not a stop's.
bool ended_by_itself(const std::string &dir) {
    const std::vector<std::string> lines = lines_of(read_text(dir + "/events.jsonl"));
    if (lines.empty()) return false;
    jsonl::Value last;
    std::string err;
    return jsonl::parse(lines.back(), last, err) && last.str("event") == "run end" && last.str("why").empty();
}

struct Program {
    const char *name;
    std::vector<std::string> argv;
    int max_ms; // stopped at a moment up to this far into the run
    int rounds; // moments for each signal
};

std::vector<Program> programs(const std::string &picture) {
    std::vector<Program> p = {{"stop_driver", {STOP_DRIVER}, 300, 2}};
#ifdef EPD_DEMO
    p.push_back({"epd_demo", {EPD_DEMO}, 300, 2});
#endif
#ifdef EPD_SHOW
    p.push_back({"epd_show", {EPD_SHOW, "--fast", picture}, 80, 2});
#endif
#if defined(EPD_BOARD) && defined(EPD_FIRMWARE_ELF)
    p.push_back({"epd_board", {EPD_BOARD, EPD_FIRMWARE_ELF}, 2000, 1});
#endif
    (void)picture;
    return p;
}

} // namespace

// Every program on the emulator, every stop signal, at random moments (from
// its start to past its panel sequence, idle): whole files whose last line
// says which signal stopped the run, and a page made of them.
TEST(SimStop, StopSignalsEndTheRunsFilesWhole) {
    TempDir tmp;
    const std::string picture = tmp.path + "/picture.png";
    std::vector<uint8_t> ink(epdsim::kWidth * epdsim::kHeight);
    for (std::size_t i = 0; i < ink.size(); i++) ink[i] = (i / 8 + i / epdsim::kWidth) % 3 == 0;
    ASSERT_TRUE(epdsim::write_png(picture, ink));
    std::mt19937 rng(20);
    int stopped = 0;
    for (const Program &p : programs(picture)) {
        for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
            for (int round = 0; round < p.rounds; round++) {
                const int ms = static_cast<int>(rng() % static_cast<unsigned>(p.max_ms));
                SCOPED_TRACE(std::string(p.name) + " " + name_of(sig) + " after " + std::to_string(ms) +
                             " ms");
                const std::string dir = tmp.path + "/run";
                fs::remove_all(dir);
                Child c = start(p.argv, dir, tmp.path + "/err.txt");
                ASSERT_GT(c.pid, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                kill(c.pid, sig);
                const int status = finish(c);
                if (WIFEXITED(status)) {
                    // It was through before the signal came.
                    EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(tmp.path + "/err.txt");
                    check_files(dir, "");
                    continue;
                }
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(WTERMSIG(status), sig) << "it dies of the signal that stopped it";
                if (ended_by_itself(dir)) {
                    // The run had ended (its files closed at exit) and the
                    // signal came while the process was on its way out.
                    check_files(dir, "");
                    continue;
                }
                const jsonl::Value end = check_files(dir, std::string("stopped by ") + name_of(sig));
                if (end.kind != jsonl::Value::Object) continue;
                stopped++;
                EXPECT_EQ(end.num("signal"), static_cast<uint64_t>(sig));
                const std::string err = read_text(tmp.path + "/err.txt");
                EXPECT_NE(err.find(std::string("epd-sim: stopped by ") + name_of(sig) + ": "),
                          std::string::npos)
                    << err;
                EXPECT_EQ(run_report(dir), 0);
                EXPECT_NE(read_text(dir + "/index.html").find("<b>stopped</b>run ends (stopped by "),
                          std::string::npos);
            }
        }
    }
    EXPECT_GT(stopped, 0) << "no run was stopped in the middle";
}

// A program with handlers of its own keeps them: the emulator's own are set
// only where a signal is at its default. The program then ends as it
// chooses, and its files are closed at its normal exit; an ignored SIGHUP
// stays ignored.
TEST(SimStop, AProgramsOwnHandlersStayItsOwn) {
    struct Case {
        const char *mode;
        int sig;
        bool survives_sig; // the program goes on after it (until SIGTERM)
    };
    const Case cases[] = {
        {"own-before", SIGTERM, false},
        {"own-before", SIGHUP, false},
        {"own-after", SIGINT, false},
        {"ignore-hup", SIGHUP, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + name_of(c.sig));
        TempDir tmp;
        const std::string dir = tmp.path + "/run";
        Child child = start({STOP_DRIVER, c.mode}, dir, tmp.path + "/err.txt");
        ASSERT_TRUE(wait_for(child, "ready"));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kill(child.pid, c.sig);
        if (c.survives_sig) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "the ignored signal ended it";
            kill(child.pid, SIGTERM);
            const int status = finish(child);
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            check_files(dir, "stopped by SIGTERM");
            continue;
        }
        const int status = finish(child);
        ASSERT_TRUE(WIFEXITED(status)) << "the program's handler let it end by itself";
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(tmp.path + "/err.txt");
        check_files(dir, "");
        // It finished the refresh under way and put the panel to sleep.
        const std::string events = read_text(dir + "/events.jsonl");
        const std::vector<std::string> lines = lines_of(events.substr(0, events.size() - 1));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_NE(lines[lines.size() - 2].find("\"event\":\"deep sleep\""), std::string::npos)
            << lines[lines.size() - 2];
        EXPECT_EQ(run_report(dir), 0);
    }
}

// Two programs into one output folder at once: the second says which
// process has it and exits 1 before it sends the panel a byte; the first
// run's files stay its own.
TEST(SimStop, ASecondRunInTheSameFolderStopsBeforeItsFirstByte) {
    TempDir tmp;
    const std::string dir = tmp.path + "/out/c";
    Child first = start({STOP_DRIVER, "default"}, dir, tmp.path + "/first.err");
    ASSERT_TRUE(wait_for(first, "ready"));
    std::vector<std::vector<std::string>> seconds = {{STOP_DRIVER, "default"}};
#ifdef EPD_DEMO
    seconds.push_back({EPD_DEMO});
#endif
#ifdef EPD_SHOW
    const std::string picture = tmp.path + "/picture.png";
    ASSERT_TRUE(epdsim::write_png(picture, std::vector<uint8_t>(epdsim::kWidth * epdsim::kHeight, 0)));
    seconds.push_back({EPD_SHOW, "-q", picture}); // -q: only the emulator speaks
#endif
    for (const std::vector<std::string> &argv : seconds) {
        SCOPED_TRACE(argv[0]);
        struct stat before {};
        ASSERT_EQ(stat((dir + "/events.jsonl").c_str(), &before), 0);
        Child second = start(argv, dir, tmp.path + "/second.err");
        const int status = finish(second);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = read_text(tmp.path + "/second.err");
        EXPECT_NE(err.find("epd-sim: the output folder " + dir + " is in use by another run (process " +
                           std::to_string(first.pid) + ")"),
                  std::string::npos)
            << err;
        EXPECT_EQ(count_of(err, "\n"), 1u) << err;
        struct stat after {};
        ASSERT_EQ(stat((dir + "/events.jsonl").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the first run's stream was made anew";
        EXPECT_GE(after.st_size, before.st_size) << "the first run's stream was cut";
        EXPECT_EQ(read_text(dir + "/protocol.log").find("stop_driver: default\n"),
                  read_text(dir + "/protocol.log").rfind("stop_driver: default\n"))
            << "the second run's note reached the first run's log";
    }
    kill(first.pid, SIGTERM);
    finish(first);
    check_files(dir, "stopped by SIGTERM");
    // The folder is free again once its run has ended.
    Child again = start({STOP_DRIVER, "default"}, dir, tmp.path + "/again.err");
    EXPECT_TRUE(wait_for(again, "ready")) << read_text(tmp.path + "/again.err");
    kill(again.pid, SIGINT);
    finish(again);
    check_files(dir, "stopped by SIGINT");
}
