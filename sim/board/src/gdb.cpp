// The GDB remote serial protocol over TCP, for the emulated board.
//
// Packets are "$data#cs" (cs: the modulo-256 sum of data, two hex digits),
// acknowledged with '+' until the debugger turns that off
// (QStartNoAckMode). A 0x03 byte outside a packet interrupts the running
// target. The registers are those of the M-profile description this server
// sends (r0-r12, sp, lr, pc, xpsr, then msp and psp); memory is the flash
// (at 0x08000000 and its alias at 0) and the SRAM.
//
// While the firmware runs, the server runs it in slices of 2 ms of emulated
// time and looks at the socket in between, so Ctrl-C takes effect at once
// in wall time.
#include "epd_board_gdb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace epdboard {

namespace {

constexpr uint64_t kSliceNs = 2000000;   // emulated time between looks at the socket
constexpr std::size_t kMaxPacket = 4096; // what qSupported announces, less room for framing

// No register entry carries a number, so the debugger numbers them by position from 0. Adding or
// moving one here means the same change in kRegs.
const char kTargetXml[] =
    "<?xml version=\"1.0\"?>"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">"
    "<target version=\"1.0\"><architecture>arm</architecture>"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/>"
    "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/><reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/><reg name=\"xpsr\" bitsize=\"32\"/>"
    "</feature>"
    "<feature name=\"org.gnu.gdb.arm.m-system\">"
    "<reg name=\"msp\" bitsize=\"32\" type=\"data_ptr\"/><reg name=\"psp\" bitsize=\"32\" type=\"data_ptr\"/>"
    "</feature></target>";

// Indexed by the debugger's register number, in the order of kTargetXml: r0 is 0, sp 13, pc 15,
// xpsr 16, psp 18.
const int kRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,   UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
                     UC_ARM_REG_R5,  UC_ARM_REG_R6,   UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
                     UC_ARM_REG_R10, UC_ARM_REG_R11,  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                     UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_MSP, UC_ARM_REG_PSP};
constexpr int kRegCount = sizeof kRegs / sizeof kRegs[0];
constexpr int kXpsr = 16;

// True when the whole range lies in one region. Subtracting instead of adding keeps a huge size
// from wrapping: 0x08000010 plus 0xFFFFFFF8 would wrap to 0x08000008 and look valid.
bool readable_range(uint32_t address, uint32_t size) {
    auto inside = [&](uint32_t base, uint32_t len) {
        return address >= base && address - base <= len && size <= len - (address - base);
    };
    return inside(0, kFlashSize) || inside(kFlashBase, kFlashSize) || inside(kRamBase, kRamSize);
}

std::string hex_bytes(const uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs two digits a byte; an empty string gives an empty result and succeeds. After a bad digit,
// out holds the bytes decoded so far, so callers must not use it on false.
bool parse_hex_bytes(const std::string &s, std::vector<uint8_t> &out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// A hex number at s[pos], up to a character not a hex digit; pos moves past it.
bool parse_hex(const std::string &s, std::size_t &pos, uint32_t &v) {
    const std::size_t start = pos;
    uint64_t x = 0;
    while (pos < s.size() && hex_digit(s[pos]) >= 0) {
        x = x << 4 | static_cast<uint64_t>(hex_digit(s[pos]));
        // Checked after each digit, before x can outgrow 64 bits. "100000000" fails on its ninth
        // digit, while leading zeros may be of any length.
        if (x > 0xFFFFFFFFull) return false;
        pos++;
    }
    v = static_cast<uint32_t>(x);
    // No digits at all is a failure, so a missing field is not read as 0.
    return pos > start;
}

// The protocol sends registers in target byte order, here low byte first: 0x08000101 becomes
// "01010008".
std::string reg_hex(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return hex_bytes(b, 4);
}

// n indexes kRegs unchecked; callers keep it within 0 to kRegCount - 1.
uint32_t read_reg(const Board &board, int n) {
    uint32_t v = board.reg(kRegs[n]);
    if (n == kXpsr) v |= 1u << 24; // the T bit: the core only runs Thumb code
    return v;
}

// For xpsr only the top five bits get through: 0x61000003 sets Z and C and leaves the exception
// number alone.
void write_reg(Board &board, int n, uint32_t v) {
    if (n == kXpsr)
        board.set_reg(UC_ARM_REG_APSR, v & 0xF8000000u); // the flags; the exception number is the core's
    else
        board.set_reg(kRegs[n], v);
}

// One debugger connection. serve reads a packet, handle answers it or starts a run through resume,
// and a false result travels back up to end the session. The board and the socket are borrowed:
// the caller closes the socket and keeps both alive meanwhile.
class Session {
  public:
    Session(Board &board, int fd) : board_(board), fd_(fd) {}

    GdbOutcome serve() {
        for (;;) {
            std::string packet;
            if (!get_packet(packet)) return ended(GdbOutcome::End::Detached);
            if (!handle(packet)) {
                // A reply that could not be sent ends the loop without setting an end, and counts
                // as detached. Ends set by resume, 'D' or 'k' stay as they are.
                if (outcome_.end == GdbOutcome::End::NoDebugger) outcome_.end = GdbOutcome::End::Detached;
                return outcome_;
            }
        }
    }

  private:
    Board &board_;
    int fd_;
    // Starts true, as the protocol requires, and goes false once for the rest of the session.
    bool ack_ = true;
    bool interrupted_ = false;
    std::string pending_; // bytes read ahead
    // Also the answer to '?'. The first value reports SIGTRAP, so a debugger that has just
    // connected finds a stopped target.
    std::string last_stop_ = "S05";
    GdbOutcome outcome_;

    GdbOutcome ended(GdbOutcome::End end) {
        outcome_.end = end;
        return outcome_;
    }

    bool send_raw(const std::string &s) {
        std::size_t off = 0;
        while (off < s.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return; without it SIGPIPE could end the whole process.
            const ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    // One byte, waiting at most timeout_ms (-1: for ever); -1 on EOF or
    // error, -2 on timeout.
    int get_byte(int timeout_ms) {
        // Bytes read ahead must be used before polling, because poll sees only what is still in
        // the socket.
        if (!pending_.empty()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and pass for the -1 and -2
            // results.
            const int c = static_cast<unsigned char>(pending_[0]);
            pending_.erase(0, 1);
            return c;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout_ms);
        if (r == 0) return -2;
        if (r < 0) return errno == EINTR ? -2 : -1;
        char buf[512];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return -1;
        // pending_ is empty at this point, so the assignment loses nothing. A read of one byte
        // leaves it empty.
        pending_.assign(buf + 1, static_cast<std::size_t>(n - 1));
        return static_cast<unsigned char>(buf[0]);
    }

    // Frames data, sends it and, while acks are on, waits up to 10 s for each byte of the answer.
    // A '-' sends the packet again, five sends in all. "OK" sums to 0x9A and goes out as "$OK#9a".
    bool put_packet(const std::string &data) {
        unsigned sum = 0;
        for (char c : data) sum += static_cast<unsigned char>(c);
        // Exactly '#', two digits and the terminating null.
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFu);
        const std::string framed = "$" + data + tail;
        for (int attempt = 0; attempt < 5; attempt++) {
            if (!send_raw(framed)) return false;
            if (!ack_) return true;
            for (;;) {
                const int c = get_byte(10000);
                if (c == '+') return true;
                if (c == '-') break; // send it again
                if (c == 0x03) {
                    interrupted_ = true;
                    continue;
                }
                if (c < 0) return false;
            }
        }
        return false;
    }

    // Waits without limit for a packet to start, but at most 10 s for each byte once it has, so a
    // sender that stalls halfway ends the session.
    bool get_packet(std::string &out) {
        for (;;) {
            int c;
            do {
                c = get_byte(-1);
                if (c < 0) return false;
            } while (c != '$'); // a 0x03 while stopped, or a stray ack, means nothing
            std::string data;
            unsigned sum = 0;
            for (;;) {
                c = get_byte(10000);
                if (c < 0) return false;
                if (c == '#') break;
                data += static_cast<char>(c);
                sum += static_cast<unsigned>(c);
                // The limit is 8256 characters, which bounds memory when no '#' ever comes.
                if (data.size() > 2 * kMaxPacket + 64) return false; // not a debugger
            }
            // The two declarators are evaluated in order, so the high digit is read first.
            const int h = get_byte(10000), l = get_byte(10000);
            if (h < 0 || l < 0) return false;
            // A checksum digit that is no hex digit matches no sum (and is not shifted).
            const int hd = hex_digit(static_cast<char>(h)), ld = hex_digit(static_cast<char>(l));
            const int given = hd < 0 || ld < 0 ? -1 : hd << 4 | ld;
            if (ack_) {
                if (given != static_cast<int>(sum & 0xFFu)) {
                    if (!send_raw("-")) return false;
                    // Drops this copy and waits for the debugger to send the packet again after
                    // the '-'.
                    continue;
                }
                if (!send_raw("+")) return false;
            }
            out = data;
            return true;
        }
    }

    std::string stop_reply(const StopInfo &s) {
        switch (s.kind) {
        case StopKind::Breakpoint:
        case StopKind::Paused:
            return "S05"; // SIGTRAP
        case StopKind::Idle:
            // "W" reports that the program exited with the given status, so diagnostics from the
            // board show up as exit status 1.
            return board_.diagnostics().empty() ? "W00" : "W01";
        case StopKind::TimeLimit:
        case StopKind::Stall:
            return "S0e"; // SIGALRM: a bound of the run
        default:
            return "S0b"; // SIGSEGV: faults, hangs, lockups, board errors
        }
    }

    // Runs (or steps) until a stop, or until the debugger interrupts.
    // Returns false when the session is over.
    bool resume(bool step) {
        StopInfo s;
        if (step) {
            // A single step is not sliced and does not look at the socket before it replies.
            s = board_.step();
        } else {
            interrupted_ = false;
            for (;;) {
                s = board_.run_for(kSliceNs);
                // Paused means the slice ran out with nothing to report; every other kind ends the
                // run.
                if (s.kind != StopKind::Paused) break;
                // A timeout of 0 polls without waiting. With nothing received it gives -2, which
                // matches neither test below, and the next slice starts.
                const int c = interrupted_ ? 0x03 : get_byte(0);
                if (c == -1) { // the debugger went away while the firmware ran
                    outcome_.end = GdbOutcome::End::Detached;
                    return false;
                }
                if (c == 0x03) {
                    interrupted_ = false;
                    last_stop_ = "S02"; // SIGINT
                    return put_packet(last_stop_);
                }
                // Anything else while the target runs (acks of an all-stop
                // debugger) carries no request.
            }
        }
        last_stop_ = stop_reply(s);
        // Kept for the caller of serve_gdb, which gets the last stop along with the way the
        // session ended.
        outcome_.stop = s;
        // Only Idle ends the session. After a fault or lockup the session goes on, so registers
        // and memory can still be examined.
        if (s.kind == StopKind::Idle) {
            outcome_.end = GdbOutcome::End::RunEnded;
            put_packet(last_stop_);
            return false;
        }
        return put_packet(last_stop_);
    }

    bool reply(const std::string &s) { return put_packet(s); }

    // Answers one packet; false ends the session. An empty reply is the protocol's way of saying
    // that a request is not supported.
    bool handle(const std::string &p) {
        if (p.empty()) return reply("");
        const char cmd = p[0];
        if (p.rfind("qSupported", 0) == 0)
            return reply("PacketSize=" + std::to_string(kMaxPacket) +
                         ";qXfer:features:read+;QStartNoAckMode+");
        if (p == "QStartNoAckMode") {
            // Acks are turned off only after this reply, because the debugger still acknowledges
            // the OK itself. Clearing ack_ first would leave that '+' unread.
            const bool ok = reply("OK");
            ack_ = false;
            return ok;
        }
        if (p.rfind("qXfer:features:read:target.xml:", 0) == 0) {
            std::size_t pos = std::strlen("qXfer:features:read:target.xml:");
            uint32_t off = 0, len = 0;
            // The || chain runs left to right: the bounds test guards p[pos++], which also steps
            // over the comma before the length is parsed.
            if (!parse_hex(p, pos, off) || pos >= p.size() || p[pos++] != ',' || !parse_hex(p, pos, len))
                return reply("E01");
            const std::string xml = kTargetXml;
            if (off >= xml.size()) return reply("l");
            // Half a packet at most, since escaping can double each character.
            const std::string part = xml.substr(off, std::min<std::size_t>(len, kMaxPacket / 2));
            std::string escaped;
            for (char c : part) {
                if (c == '#' || c == '$' || c == '}' || c == '*') {
                    escaped += '}';
                    escaped += static_cast<char>(c ^ 0x20);
                } else {
                    escaped += c;
                }
            }
            // 'l' marks the last part and 'm' says that more follows; the debugger then asks again
            // from a higher offset.
            return reply((off + part.size() >= xml.size() ? "l" : "m") + escaped);
        }
        // "1" means attached to a target that already existed, so the debugger detaches on
        // quitting instead of killing it.
        if (p == "qAttached") return reply("1");
        if (p.rfind("qSymbol", 0) == 0) return reply("OK");
        // There is a single thread of execution, so selecting a thread or asking whether it lives
        // gets OK.
        if (cmd == 'H' || cmd == 'T') return reply("OK");
        if (cmd == '?') return reply(last_stop_);
        if (cmd == 'g') {
            std::string s;
            for (int n = 0; n < kRegCount; n++) s += reg_hex(read_reg(board_, n));
            return reply(s);
        }
        if (cmd == 'G') {
            std::vector<uint8_t> bytes;
            // r0 to xpsr, 17 registers or 68 bytes, are required; msp and psp are written only if
            // the packet has them.
            if (!parse_hex_bytes(p.substr(1), bytes) || bytes.size() < 4u * 17u) return reply("E01");
            for (int n = 0; n < kRegCount && 4u * static_cast<unsigned>(n) + 4u <= bytes.size(); n++) {
                uint32_t v;
                std::memcpy(&v, &bytes[4u * static_cast<unsigned>(n)], 4);
                write_reg(board_, n, v);
            }
            return reply("OK");
        }
        if (cmd == 'p' || cmd == 'P') {
            std::size_t pos = 1;
            uint32_t n = 0;
            // Register numbers are hexadecimal: "p10" asks for register 16, xpsr.
            if (!parse_hex(p, pos, n) || n >= static_cast<uint32_t>(kRegCount)) return reply("E01");
            if (cmd == 'p') return reply(reg_hex(read_reg(board_, static_cast<int>(n))));
            std::vector<uint8_t> bytes;
            if (pos >= p.size() || p[pos] != '=' || !parse_hex_bytes(p.substr(pos + 1), bytes) ||
                bytes.size() != 4)
                return reply("E01");
            uint32_t v;
            std::memcpy(&v, bytes.data(), 4);
            write_reg(board_, static_cast<int>(n), v);
            return reply("OK");
        }
        if (cmd == 'm' || cmd == 'M') {
            std::size_t pos = 1;
            uint32_t addr = 0, len = 0;
            if (!parse_hex(p, pos, addr) || pos >= p.size() || p[pos++] != ',' || !parse_hex(p, pos, len))
                return reply("E01");
            if (cmd == 'm') {
                // At most 2040 bytes, or 4080 hex digits, so the framed reply fits in kMaxPacket.
                // A short answer is allowed, and the debugger asks for the rest.
                len = std::min<uint32_t>(len, kMaxPacket / 2 - 8);
                std::vector<uint8_t> buf(len);
                if (!readable_range(addr, len) || !board_.read(addr, buf.data(), len)) return reply("E01");
                return reply(hex_bytes(buf.data(), len));
            }
            std::vector<uint8_t> bytes;
            // The data must match the stated length exactly, so a cut packet writes nothing.
            if (pos >= p.size() || p[pos] != ':' || !parse_hex_bytes(p.substr(pos + 1), bytes) ||
                bytes.size() != len)
                return reply("E01");
            return reply(board_.write_memory(addr, bytes.data(), bytes.size()) ? "OK" : "E01");
        }
        // Software (0) and hardware (1) breakpoints are handled alike, and the kind after the
        // address is ignored. Watchpoint types fall through to the empty reply.
        if ((cmd == 'Z' || cmd == 'z') && p.size() > 3 && (p[1] == '0' || p[1] == '1') && p[2] == ',') {
            std::size_t pos = 3;
            uint32_t addr = 0;
            if (!parse_hex(p, pos, addr)) return reply("E01");
            if (cmd == 'Z')
                board_.set_breakpoint(addr);
            else
                board_.clear_breakpoint(addr);
            return reply("OK");
        }
        if (p == "vCont?") return reply("vCont;c;C;s;S");
        if (p.rfind("vCont;", 0) == 0) {
            // Only the first action counts, as there is one thread: "vCont;s:1;c" steps. Signal
            // numbers are ignored.
            const char action = p.size() > 6 ? p[6] : 'c';
            return resume(action == 's' || action == 'S');
        }
        if (cmd == 'c' || cmd == 's' || cmd == 'C' || cmd == 'S') {
            // c [addr], s [addr], C sig[;addr], S sig[;addr]: resume where given.
            std::size_t pos = 1;
            if (cmd == 'C' || cmd == 'S') {
                const std::size_t semi = p.find(';');
                // The signal is dropped and only an address after ';' is used: "C05;08000100"
                // resumes at 0x08000100, and "C05" where the core stopped.
                pos = semi == std::string::npos ? p.size() : semi + 1;
            }
            uint32_t addr = 0;
            if (pos < p.size() && parse_hex(p, pos, addr)) board_.set_reg(UC_ARM_REG_PC, addr);
            return resume(cmd == 's' || cmd == 'S');
        }
        if (cmd == 'D') {
            reply("OK");
            outcome_.end = GdbOutcome::End::Detached;
            return false;
        }
        if (cmd == 'k' || p.rfind("vKill", 0) == 0) {
            // The protocol expects an answer to vKill but none to a plain 'k'.
            if (cmd != 'k') reply("OK");
            outcome_.end = GdbOutcome::End::Killed;
            return false;
        }
        return reply(""); // not supported: the debugger does without it
    }
};

} // namespace

// Serves one debugger and blocks until its session ends. If listening fails or nobody connects
// within wait_s seconds, the result carries the reason in error.
GdbOutcome serve_gdb(Board &board, int port, double wait_s, std::FILE *say) {
    GdbOutcome out;
    const int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) {
        out.error = std::string("cannot open a socket: ") + std::strerror(errno);
        return out;
    }
    // SO_REUSEADDR lets a new run bind the port while connections of an earlier one linger in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // the debugger controls the chip: this machine only
    if (::bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(ls, 1) != 0) {
        out.error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(ls);
        return out;
    }
    // With port 0 the system picks a free port, so the real number is read back for the messages.
    socklen_t alen = sizeof addr;
    ::getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &alen);
    const int bound = ntohs(addr.sin_port);
    if (say) {
        std::fprintf(say, "epd_board: waiting for a debugger on 127.0.0.1:%d\n", bound);
        std::fflush(say);
    }
    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    int fd = -1;
    while (fd < 0) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{ls, POLLIN, 0};
        // The extra millisecond keeps a remainder of 0.4 ms from becoming a zero timeout and a
        // busy loop; the cap of 1000 keeps a long wait within int.
        const int r = ::poll(&p, 1, static_cast<int>(std::min(left * 1000.0 + 1.0, 1000.0)));
        // A failed accept leaves fd negative, and the loop waits on until the deadline.
        if (r > 0) fd = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(ls);
    // The listening socket is closed by now in either case, so no second debugger can connect
    // during the session.
    if (fd < 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "no debugger connected to 127.0.0.1:%d within %g s", bound, wait_s);
        out.error = buf;
        return out;
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Session session(board, fd);
    out = session.serve();
    ::close(fd);
    return out;
}

} // namespace epdboard
