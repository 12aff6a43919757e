// epd_board as a user runs it: --help, bad arguments and unreadable images
// (one line, exit 2), and the lines a firmware sends on USART1 on its
// standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct BoardRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string temp_dir() {
    char tmpl[] = "/tmp/board-cli-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Runs epd_board with the arguments (no shell), its screens in a folder of
// its own, and collects its exit status and both output streams.
BoardRun run_board(const std::vector<std::string> &args) {
    const std::string dir = temp_dir();
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
        setenv("EPD_SIM_OUT", (dir + "/screens").c_str(), 1);
        setenv("EPD_SIM_VERBOSE", "0", 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(EPD_BOARD_EXE));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(EPD_BOARD_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    BoardRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    return r;
}

std::size_t lines(const std::string &text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

const std::string kUart = BOARD_FIXTURE_DIR "/board_fixture_uart.elf";
const std::string kBusy = BOARD_FIXTURE_DIR "/board_fixture_busy_wait.elf";

TEST(BoardCli, HelpAndBadArguments) {
    const BoardRun help = run_board({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: epd_board", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--busy-stuck"), std::string::npos);
    EXPECT_NE(help.out.find("--gdb PORT"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no firmware image given"},
        {{"--frobnicate", kUart}, "unknown option --frobnicate"},
        {{kUart, "--max-s"}, "--max-s needs a number of seconds"},
        {{"--stall-s", "soon", kUart}, "not a number of seconds: soon"},
        {{"--idle-s", "-1", kUart}, "not a number of seconds"},
        {{"--gdb", "70000", kUart}, "not a TCP port"},
        {{"--gdb"}, "--gdb needs a TCP port"},
        {{kUart, kBusy}, "one firmware image only"},
        {{"/"}, "is a directory"},
        {{"/dev/zero"}, "too large for a firmware image"},
        {{"/nonexistent/fw.elf"}, "cannot open"},
        {{"/etc/passwd"}, "not an ELF file"},
    };
    for (const Case &c : cases) {
        const BoardRun r = run_board(c.args);
        const std::string what = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
    }
}

TEST(BoardCli, PrintsWhatTheFirmwareSendsOnUsart1) {
    const BoardRun r = run_board({kUart});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // CR dropped, control bytes shown as \xNN, the unfinished last line
    // written out when the run ends, all before the board's report.
    const std::string expected =
        "uart: fixture: hello over USART1\n"
        "uart: tab\\x09bell\\x07 end\n"
        "uart: no line end\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    EXPECT_NE(r.out.find("epd_board: idle:"), std::string::npos) << r.out;
}

// A panel whose BUSY never rises: the firmware's busy wait gives up and
// says so on the serial line.
TEST(BoardCli, BusyStuckKeepsBusyLowUntilTheWaitGivesUp) {
    const BoardRun normal = run_board({kBusy});
    EXPECT_NE(normal.out.find("uart: busy: high\n"), std::string::npos) << normal.out;
    const BoardRun stuck = run_board({"--busy-stuck", kBusy});
    EXPECT_NE(stuck.out.find("uart: busy: still low after 300 ms, wait abandoned\n"), std::string::npos)
        << stuck.out << stuck.err;
    EXPECT_EQ(stuck.out.find("uart: busy: high"), std::string::npos);
}

}  // namespace
