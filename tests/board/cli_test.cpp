// epd_board as a user runs it: --help, --version, bad arguments and
// unreadable images (one line, exit 2), the lines a firmware sends on USART1 on its standard
// output, and its GDB remote server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

#include "epd_version.h"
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

TEST(BoardCli, HelpVersionAndBadArguments) {
    const BoardRun help = run_board({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: epd_board", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--busy-stuck"), std::string::npos);
    EXPECT_NE(help.out.find("--gdb PORT"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const BoardRun version = run_board({"--version", kUart});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "epd_board " EPD_VERSION "\n");

    // A bad command line: "epd_board: WHAT; see epd_board --help". An image
    // that cannot be loaded: "epd_board: WHAT". Both exit 2, having run nothing.
    struct Case {
        std::vector<std::string> args;
        const char *message;
        bool command_line;
    } cases[] = {
        {{}, "no firmware image given", true},
        {{"--frobnicate", kUart}, "unknown option --frobnicate", true},
        {{kUart, "--max-s"}, "--max-s needs a number of seconds", true},
        {{"--stall-s", "soon", kUart}, "--stall-s: not a number of seconds: soon", true},
        {{"--idle-s", "-1", kUart}, "--idle-s: not a number of seconds: -1", true},
        {{"--gdb-wait-s", "1e9", kUart}, "--gdb-wait-s: not a number of seconds: 1e9", true},
        {{"--gdb", "70000", kUart}, "--gdb: not a TCP port: 70000", true},
        {{"--gdb"}, "--gdb needs a TCP port", true},
        {{"--record"}, "--record needs a file name", true},
        {{kUart, kBusy}, "one firmware image only", true},
        {{"/"}, "is a directory", false},
        {{"/dev/zero"}, "too large for a firmware image", false},
        {{"/nonexistent/fw.elf"}, "cannot open", false},
        {{"/etc/passwd"}, "not an ELF file", false},
    };
    for (const Case &c : cases) {
        const BoardRun r = run_board(c.args);
        const std::string what = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1u) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("epd_board: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        const std::string hint = "; see epd_board --help\n";
        const bool hinted =
            r.err.size() > hint.size() && r.err.compare(r.err.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(hinted, c.command_line) << what << ": " << r.err;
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
    const int one = 1; // an ack and the next packet go out at once, as from GDB
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string framed(const std::string &data);

void send_packet(int fd, const std::string &data) {
    const std::string s = framed(data);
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

std::string ask(int fd, const std::string &packet, int timeout_ms = 10000) {
    send_packet(fd, packet);
    return get_packet(fd, timeout_ms);
}

std::string framed(const std::string &data) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + data + tail;
}

// Raw bytes out; back: "-" when the server refuses the packet, else the
// data of its reply (after its ack).
std::string exchange(int fd, const std::string &raw) {
    if (send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(raw.size())) return "<send>";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return "<timeout>";
    char c;
    if (recv(fd, &c, 1, 0) != 1) return "<closed>";
    if (c == '-') return "-";
    if (c != '+') return std::string("<unexpected ") + c + ">";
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

// epd_board --gdb 0 on an image, in a folder of its own, with the port it
// listens on; the board does not outlive the test.
struct GdbBoard {
    epdtest::TempDir tmp{"board-cli"};
    std::string dir = tmp.path;
    pid_t pid;
    int port = 0;

    explicit GdbBoard(const std::vector<std::string> &options, const std::string &elf = kUart) : pid(fork()) {
        if (pid == 0) {
            if (!freopen((dir + "/stdout").c_str(), "w", stdout) ||
                !freopen((dir + "/stderr").c_str(), "w", stderr))
                _exit(127);
            setenv("EPD_SIM_OUT", (dir + "/screens").c_str(), 1);
            setenv("EPD_SIM_VERBOSE", "0", 1);
            std::vector<const char *> argv{EPD_BOARD_EXE, "--gdb", "0"};
            for (const std::string &o : options) argv.push_back(o.c_str());
            argv.push_back(elf.c_str());
            argv.push_back(nullptr);
            execv(EPD_BOARD_EXE, const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        for (int i = 0; i < 200 && !port; i++) {
            usleep(50000);
            std::sscanf(out().c_str(), "epd_board: waiting for a debugger on 127.0.0.1:%d", &port);
        }
    }
    ~GdbBoard() {
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string out() const { return epdtest::read_text(dir + "/stdout"); }
    std::string err() const { return epdtest::read_text(dir + "/stderr"); }
    // The exit status once the board has ended (within ten seconds), else -1.
    int wait_status() {
        int status = 0;
        for (int i = 0; i < 200; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            usleep(50000);
        }
        return -1;
    }
};

TEST(BoardGdb, BreakpointStepMemoryRegistersAndInterrupt) {
    const uint32_t main_at = symbol_of(kUart, "main");
    ASSERT_NE(main_at, 0u);
    // Idles for a long time after its lines: there is time to interrupt it.
    GdbBoard board({"--gdb-wait-s", "30", "--idle-s", "100000", "--max-s", "200000"});
    ASSERT_NE(board.port, 0) << board.out() << board.err();
    const int fd = rsp::connect_to(board.port);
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

    // One instruction further, as the step actions GDB sends ask for.
    for (const char *step : {"s", "vCont;s:1;c", "vCont;s", "vCont;c:2;s:-1", "vCont;S05:pa410.1"}) {
        const uint32_t before = rsp::le32(rsp::ask(fd, "pf"), 0);
        EXPECT_EQ(rsp::ask(fd, step), "S05") << step;
        const uint32_t pc = rsp::le32(rsp::ask(fd, "pf"), 0);
        EXPECT_GT(pc, before) << step;
        EXPECT_LT(pc, before + 8) << step;
    }

    // Registers and SRAM written, then read back; outside memory refused.
    EXPECT_EQ(rsp::ask(fd, "P5=78563412"), "OK");
    EXPECT_EQ(rsp::ask(fd, "p5"), "78563412");
    EXPECT_EQ(rsp::ask(fd, "M20004000,4:efbeadde"), "OK");
    EXPECT_EQ(rsp::ask(fd, "m20004000,4"), "efbeadde");
    EXPECT_EQ(rsp::ask(fd, "m40000000,4"), "E01");
    EXPECT_EQ(rsp::ask(fd, "P5=00000000"), "OK");

    // Running: it prints its lines and idles; Ctrl-C stops it.
    rsp::send_packet(fd, "vCont;c");
    usleep(300000);
    ASSERT_EQ(send(fd, "\x03", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(rsp::get_packet(fd, 10000), "S02");
    EXPECT_EQ(rsp::ask(fd, "g").size(), 19u * 8u);

    // Kill ends the run.
    rsp::send_packet(fd, "k");
    EXPECT_EQ(board.wait_status(), 1) << "epd_board did not end with status 1 after kill";
    close(fd);
    const std::string out = board.out();
    EXPECT_NE(out.find("uart: fixture: hello over USART1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the debugger ended the run"), std::string::npos) << out;
}

// What a debugger might send that this server does not carry out: each is
// answered (a refusal '-' of a broken packet, an error, or the empty reply
// of a packet it does not know), nothing crashes, and the core stays where
// it stopped at reset. A packet that resumed it would leave the next
// question unanswered while the image idles.
TEST(BoardGdb, MalformedAndUnsupportedPacketsAreAnsweredWithoutResuming) {
    GdbBoard board({"--gdb-wait-s", "30", "--idle-s", "100000", "--max-s", "200000"});
    ASSERT_NE(board.port, 0) << board.out() << board.err();
    const int fd = rsp::connect_to(board.port);
    ASSERT_GE(fd, 0);
    const std::string reset_pc = rsp::ask(fd, "pf");
    ASSERT_EQ(reset_pc.size(), 8u) << reset_pc;

    const std::string long_packet(5000, 'q');
    struct Case {
        std::string raw;      // bytes on the wire; a row without '$' is the data of a well-framed packet
        std::string expected; // "-": refused before any reply; otherwise the reply's data
        std::size_t size = 0; // instead of `expected`: the reply's length
    } cases[] = {
        // Framing: checksums that are not hex, wrong or cut; stray bytes; too long.
        {"$?#zz", "-"},
        {"$?#z3", "-"},
        {"$g#00", "-"},
        {"+++-\x03$?#3f", "S05"},
        {"$#00", ""},
        {long_packet, "E01"},
        // Memory: cut hex, huge and zero lengths, addresses past 32 bits or memory.
        {"m20000000", "E01"},
        {"m20000000,", "E01"},
        {"m20000000,4x", "E01"},
        {"m100000000,4", "E01"},
        {"mffffffff,2", "E01"},
        {"m20004fff,ffffffff", "E01"},
        {"m20000000,ffffffff", "", 2 * 2040},
        {"m20000000,0", ""},
        {"M20000000,ffffffff:00", "E01"},
        {"M20000000,2:0", "E01"},
        {"M20000000,2:00z0", "E01"},
        {"M20000000,2", "E01"},
        {"M08000000,0:", "OK"},
        {"M00000000,0:", "OK"},
        {"M40000000,1:00", "E01"},
        // Registers.
        {"p", "E01"},
        {"pzz", "E01"},
        {"p13", "E01"},
        {"P5=78", "E01"},
        {"P5", "E01"},
        {"G00", "E01"},
        {"G", "E01"},
        // Queries and packets it does not know.
        {"qFrobnicate", ""},
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:features:read:target.xml:zz", "E01"},
        {"qXfer:features:read:target.xml:0", "E01"},
        {"Z2,20000000,4", ""},
        {"Z0,zz,2", "E01"},
        {"X20000000,1:\x01", ""},
        {"vFrobnicate", ""},
        // Resuming in ways it cannot, or in a malformed way: refused, and
        // the core does not move.
        {"vCont?", "vCont;c;C;s;S"},
        {"vCont", ""},
        {"vCont;", "E01"},
        {"vCont;x", "E01"},
        {"vCont;t", "E01"},
        {"vCont;r8000000,8000100", "E01"},
        {"vCont;r8000000,8000100:1", "E01"},
        {"vCont;c:2", "E01"},
        {"vCont;c:p1.2", "E01"},
        {"vCont;c:p", "E01"},
        {"vCont;c:1x", "E01"},
        {"vCont;cz", "E01"},
        {"vCont;C", "E01"},
        {"vCont;Czz", "E01"},
        {"vCont;c;", "E01"},
        {"vCont;s:1;t", "E01"},
        {"cxyz", "E01"},
        {"c100000000", "E01"},
        {"C", "E01"},
        {"Szz", "E01"},
        {"C05;", "E01"},
        {"C05;8000000x", "E01"},
    };
    for (const Case &c : cases) {
        const std::string raw = c.raw.find('$') == std::string::npos ? rsp::framed(c.raw) : c.raw;
        const std::string answer = rsp::exchange(fd, raw);
        const std::string shown = c.raw.size() > 40 ? c.raw.substr(0, 40) + "..." : c.raw;
        if (c.size)
            EXPECT_EQ(answer.size(), c.size) << shown;
        else
            EXPECT_EQ(answer, c.expected) << shown;
        ASSERT_EQ(rsp::ask(fd, "pf", 3000), reset_pc)
            << "after " << shown << ": no answer, or the core moved";
    }

    // Without acks a packet whose checksum is not hex is dropped unanswered;
    // a wrong checksum is the debugger's own affair.
    ASSERT_EQ(rsp::ask(fd, "QStartNoAckMode"), "OK");
    const std::string dropped = "$g#zz$?#00";
    ASSERT_EQ(send(fd, dropped.data(), dropped.size(), MSG_NOSIGNAL), static_cast<ssize_t>(dropped.size()));
    EXPECT_EQ(rsp::get_packet(fd, 3000), "S05");
    EXPECT_EQ(rsp::ask(fd, "pf", 3000), reset_pc);
    close(fd);
    // The debugger went away: the run goes on, and ends in its idle loop.
}

// A client that connects and never speaks does not hold the board: it is
// dropped with one line once the wait for the debugger is over.
TEST(BoardGdb, SilentClientIsDroppedAfterTheWait) {
    GdbBoard board({"--gdb-wait-s", "1"});
    ASSERT_NE(board.port, 0) << board.out() << board.err();
    const int fd = rsp::connect_to(board.port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(board.wait_status(), 1);
    close(fd);
    const std::string err = board.err();
    EXPECT_EQ(lines(err), 1u) << err;
    EXPECT_NE(err.find("sent nothing within 1 s; dropped"), std::string::npos) << err;
}

} // namespace
