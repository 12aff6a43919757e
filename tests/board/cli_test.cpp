// epd_board as a user runs it: --help, bad arguments and unreadable images
// (one line, exit 2), the lines a firmware sends on USART1 on its standard
// output, and its GDB remote server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_run.h"

namespace {

struct BoardRun {
    int status = -1;
    std::string out, err;
};

// Runs epd_board with the arguments (no shell), its screens in a folder of
// its own, and collects its exit status and both output streams.
BoardRun run_board(const std::vector<std::string> &args) {
    const epdtest::TempDir tmp("board-cli");
    if (tmp.path.empty()) throw std::runtime_error("no scratch folder");
    const std::string dir = tmp.path;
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
    r.out = epdtest::read_text(out);
    r.err = epdtest::read_text(err);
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

// ---- the GDB remote server, spoken to directly ----

namespace rsp {

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_packet(int fd, const std::string &data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    const std::string s = "$" + data + tail;
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

// The next packet's data (acks skipped, the packet acked), or "<timeout>".
std::string get_packet(int fd, int timeout_ms = 10000) {
    std::string data;
    bool in = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return "<timeout>";
        char c;
        if (recv(fd, &c, 1, 0) != 1) return "<closed>";
        if (!in) {
            in = c == '$';
            continue;
        }
        if (c == '#') {
            char cs[2];
            for (char &x : cs)
                if (recv(fd, &x, 1, 0) != 1) return "<closed>";
            send(fd, "+", 1, MSG_NOSIGNAL);
            return data;
        }
        data += c;
    }
}

std::string ask(int fd, const std::string &packet) {
    send_packet(fd, packet);
    return get_packet(fd);
}

uint32_t le32(const std::string &hex, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint32_t>(std::stoul(hex.substr(at + 2 * i, 2), nullptr, 16));
    return v;
}

} // namespace rsp

uint32_t symbol_of(const std::string &elf, const char *name) {
    // The address from the image's own symbol table, as nm shows it.
    const std::string cmd = std::string(EPD_ARM_NM) + " '" + elf + "'";
    std::istringstream lines(epdtest::run_shell(cmd).out);
    uint32_t found = 0;
    for (std::string line; std::getline(lines, line);) {
        unsigned addr;
        char type, sym[200];
        if (std::sscanf(line.c_str(), "%x %c %199s", &addr, &type, sym) == 3 && std::string(sym) == name)
            found = addr;
    }
    return found;
}

TEST(BoardGdb, BreakpointStepMemoryRegistersAndInterrupt) {
    const uint32_t main_at = symbol_of(kUart, "main");
    ASSERT_NE(main_at, 0u);
    const epdtest::TempDir tmp("board-cli");
    ASSERT_FALSE(tmp.path.empty());
    const std::string dir = tmp.path;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen((dir + "/stdout").c_str(), "w", stdout) ||
            !freopen((dir + "/stderr").c_str(), "w", stderr))
            _exit(127);
        setenv("EPD_SIM_OUT", (dir + "/screens").c_str(), 1);
        setenv("EPD_SIM_VERBOSE", "0", 1);
        // Idles for a long time after its lines: there is time to interrupt it.
        execl(EPD_BOARD_EXE, EPD_BOARD_EXE, "--gdb", "0", "--gdb-wait-s", "30", "--idle-s", "100000",
              "--max-s", "200000", kUart.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Whatever happens below, the board does not outlive the test.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    int port = 0;
    for (int i = 0; i < 200 && !port; i++) {
        usleep(50000);
        std::sscanf(epdtest::read_text(dir + "/stdout").c_str(),
                    "epd_board: waiting for a debugger on 127.0.0.1:%d", &port);
    }
    ASSERT_NE(port, 0) << epdtest::read_text(dir + "/stdout") << epdtest::read_text(dir + "/stderr");
    const int fd = rsp::connect_to(port);
    ASSERT_GE(fd, 0);

    EXPECT_NE(rsp::ask(fd, "qSupported:swbreak+").find("qXfer:features:read+"), std::string::npos);
    EXPECT_NE(rsp::ask(fd, "qXfer:features:read:target.xml:0,fff").find("org.gnu.gdb.arm.m-profile"),
              std::string::npos);
    EXPECT_EQ(rsp::ask(fd, "?"), "S05");
    std::string regs = rsp::ask(fd, "g");
    ASSERT_EQ(regs.size(), 19u * 8u) << regs;
    EXPECT_EQ(rsp::le32(regs, 13 * 8), 0x20005000u);           // sp: the initial stack pointer
    EXPECT_EQ(rsp::le32(regs, 16 * 8) & (1u << 24), 1u << 24); // xpsr: Thumb

    // Break at main, continue, and land there.
    char z[32];
    std::snprintf(z, sizeof z, "Z0,%x,2", main_at);
    EXPECT_EQ(rsp::ask(fd, z), "OK");
    EXPECT_EQ(rsp::ask(fd, "c"), "S05");
    regs = rsp::ask(fd, "g");
    EXPECT_EQ(rsp::le32(regs, 15 * 8), main_at);
    z[0] = 'z';
    EXPECT_EQ(rsp::ask(fd, z), "OK");

    // One instruction further.
    EXPECT_EQ(rsp::ask(fd, "s"), "S05");
    const uint32_t pc = rsp::le32(rsp::ask(fd, "pf"), 0);
    EXPECT_GT(pc, main_at);
    EXPECT_LT(pc, main_at + 8);

    // Registers and SRAM written, then read back; outside memory refused.
    EXPECT_EQ(rsp::ask(fd, "P5=78563412"), "OK");
    EXPECT_EQ(rsp::ask(fd, "p5"), "78563412");
    EXPECT_EQ(rsp::ask(fd, "M20004000,4:efbeadde"), "OK");
    EXPECT_EQ(rsp::ask(fd, "m20004000,4"), "efbeadde");
    EXPECT_EQ(rsp::ask(fd, "m40000000,4"), "E01");
    EXPECT_EQ(rsp::ask(fd, "P5=00000000"), "OK");

    // Running: it prints its lines and idles; Ctrl-C stops it.
    rsp::send_packet(fd, "c");
    usleep(300000);
    ASSERT_EQ(send(fd, "\x03", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(rsp::get_packet(fd, 10000), "S02");
    EXPECT_EQ(rsp::ask(fd, "g").size(), 19u * 8u);

    // Kill ends the run.
    rsp::send_packet(fd, "k");
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && (ended = waitpid(pid, &status, WNOHANG)) == 0; i++) usleep(50000);
    ASSERT_EQ(ended, pid) << "epd_board did not end after kill";
    close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const std::string out = epdtest::read_text(dir + "/stdout");
    EXPECT_NE(out.find("uart: fixture: hello over USART1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the debugger ended the run"), std::string::npos) << out;
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
