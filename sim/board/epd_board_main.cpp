// epd_board: runs a firmware ELF image on the emulated STM32F103 board with
// the panel emulator on SPI2, then reports how the run ended and its figures.
//
//   epd_board [--max-s S] [--idle-s S] [--stall-s S] [--no-hse] [--busy-stuck]
//             [--gdb PORT [--gdb-wait-s S]] FIRMWARE.elf
//
// The panel emulator takes its settings from the environment (EPD_SIM_OUT
// for the PNG screens and the protocol log, EPD_SIM_VERBOSE).
// Exit status: 0 when the firmware reached its idle loop with no board or
// panel diagnostics; 1 for any other end of the run (or no debugger); 2 for
// bad arguments ("epd_board: ...; see epd_board --help") or an image that
// cannot be loaded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "epd_board.h"
#include "epd_board_gdb.h"
#include "epd_cli.h"
#include "epd_sim.h"

namespace {

// Turns a command line into one emulated run and a report on it. The options fill an
// epdboard::Options, the ELF image is loaded, and a Board is built from both; a debugger may drive
// that board first, and board.run() carries on unless the run has already ended there. The figures
// printed afterwards are read from the board once it has stopped. The optional record is written
// before epdsim::finish() closes the panel side, whose status joins the stop kind and the board's
// diagnostics in the exit status.
const char kUsage[] =
    "usage: epd_board [--max-s S] [--idle-s S] [--stall-s S] [--no-hse] [--busy-stuck]\n"
    "                 [--no-fast-forward] [--gdb PORT [--gdb-wait-s S]]\n"
    "                 [--record FILE] FIRMWARE.elf\n"
    "Runs a firmware image on the emulated STM32F103 board with the panel on SPI2.\n"
    "  --max-s S       end the run after S seconds of emulated time (default 120)\n"
    "  --idle-s S      idle this long in the idle loop ends the run (default 1)\n"
    "  --stall-s S     no peripheral write, panel byte or BUSY edge for S seconds ends it (default 15)\n"
    "  --no-hse        the 8 MHz crystal never starts\n"
    "  --busy-stuck    the panel's BUSY line stays low for ever (--stall-s then defaults to 60)\n"
    "  --no-fast-forward  emulate every round of wait loops (slower, for comparison)\n"
    "  --gdb PORT      wait for a GDB remote debugger on 127.0.0.1:PORT (0: any free port)\n"
    "  --gdb-wait-s S  how long to wait for the debugger to connect, and then for its\n"
    "                  first packet (default 60)\n"
    "  --record FILE   write a summary of the run for tools: its end, pin changes, SRAM words\n"
    "Lines the firmware sends on USART1 are printed as \"uart: TEXT\". Screens and the\n"
    "protocol log go to EPD_SIM_OUT (default epd-sim-out).\n"
    "  --help, --version\n"
    "Exit status: 0 the firmware reached its idle loop with no board or panel diagnostics,\n"
    "1 any other end of the run, 2 bad arguments or an image that cannot be loaded.\n";

const char kProg[] = "epd_board";

int bad_argument(const std::string &why) { return epd_cli::usage_error(kProg, why); }

// Accepts a whole string that strtod can read as a number from 0 to 1e6. Comparing end with text
// catches an empty or non-numeric string, and *end catches a tail: "1.5" passes, "2s" does not.
// The test is written !(v >= 0) so that NaN, which fails every comparison, is refused with the
// negatives; the upper bound refuses infinity. On failure out keeps its value.
bool seconds(const char *text, double &out) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (!end || end == text || *end != '\0' || !(v >= 0) || v > 1e6) return false;
    out = v;
    return true;
}

// Base 10 makes "0x50" stop at the x and fail as trailing text. A number too large for long comes
// back from strtol as its limit, which the range test refuses, so errno need not be read. Zero is
// valid here; on failure out is left alone.
bool port_number(const char *text, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end != '\0' || v < 0 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

// The run as text, one fact a line: "stop KIND", "now_ns N",
// "idle_since_ns N", "frame_loop_min N", "frame_loop_max N",
// "frame_loop_bytes N", "usart_bytes N", "diagnostics N", then for each
// pin that changed "pin PORT PIN changes N first_high_ns NS last_change_ns
// NS" (0: never), and "ram NAME VALUE" for every 4-byte variable in SRAM at
// the end. Written to
// a temporary file renamed over the path, so a reader never sees half.
bool write_record(const std::string &path, const epdboard::Board &board, const epdboard::StopInfo &stop) {
    // The temporary file sits in the same directory as the target, so the final rename does not
    // have to cross file systems.
    const std::string tmp = path + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    // errno still holds fopen's reason here, and main prints it.
    if (!f) return false;
    const epdboard::Stats &st = board.stats();
    std::fprintf(f, "stop %s\nnow_ns %llu\nidle_since_ns %llu\n", epdboard::stop_name(stop.kind),
                 static_cast<unsigned long long>(board.now_ns()),
                 static_cast<unsigned long long>(st.idle_since_ns));
    std::fprintf(f, "frame_loop_min %llu\nframe_loop_max %llu\nframe_loop_bytes %llu\n",
                 static_cast<unsigned long long>(st.frame_loop_min),
                 static_cast<unsigned long long>(st.frame_loop_max),
                 static_cast<unsigned long long>(st.frame_loop_bytes));
    std::fprintf(f, "usart_bytes %zu\ndiagnostics %zu\n", board.usart1().sent.size(),
                 board.diagnostics().size());
    // Indexed by port letter minus 'A' and pin number, so PB12 is pins[1][12]. The member
    // initialisers zero the whole table, and a pin whose changes stay 0 is left out of the record.
    struct PinSummary {
        uint64_t changes = 0, first_high = 0, last_change = 0;
    } pins[4][16];
    for (const epdboard::PinEvent &e : board.pin_events()) {
        PinSummary &p = pins[e.port - 'A'][e.pin];
        p.changes++;
        // A level of -1 (not driven) counts as a change and moves last_change, but is not taken
        // for a high.
        if (e.level == 1 && !p.first_high) p.first_high = e.ns;
        p.last_change = e.ns;
    }
    for (int port = 0; port < 4; port++)
        for (int pin = 0; pin < 16; pin++)
            if (pins[port][pin].changes)
                std::fprintf(f, "pin %c %d changes %llu first_high_ns %llu last_change_ns %llu\n", 'A' + port,
                             pin, static_cast<unsigned long long>(pins[port][pin].changes),
                             static_cast<unsigned long long>(pins[port][pin].first_high),
                             static_cast<unsigned long long>(pins[port][pin].last_change));
    // Testing the address against kRamBase first keeps the unsigned subtraction from wrapping for
    // symbols below SRAM, such as those in flash. The values are printed unsigned, so an int
    // holding -1 reads 4294967295.
    for (const epdboard::Symbol &sym : board.image().symbols)
        if (!sym.function && sym.size == 4 && sym.address >= epdboard::kRamBase &&
            sym.address - epdboard::kRamBase < epdboard::kRamSize)
            std::fprintf(f, "ram %s %u\n", sym.name.c_str(), board.read_u32(sym.address));
    // Flushing here brings out write errors, such as a full disk, while the old file at path is
    // still untouched; ferror adds any error from the earlier prints.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    // The order matters: fclose comes first so that the file is closed whatever ok says, and
    // rename is reached only when everything before it succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // remove may overwrite errno, so the cause of the failure is kept across it for the
        // caller's message.
        const int e = errno;
        std::remove(tmp.c_str());
        errno = e;
        return false;
    }
    return true;
}

} // namespace

// Arguments are handled from left to right and the first one that ends the program wins: --help
// before an unknown option prints the usage, after it the error is reported instead. No image is
// loaded until all of them have been accepted.
int main(int argc, char **argv) {
    epdboard::Options opt;
    // Options leaves this null, which would drop the firmware's USART1 lines; stdout puts them in
    // the same stream as the report.
    opt.uart_out = stdout;
    const char *path = nullptr;
    // -1 stands for no debugger, since 0 is a port the user may ask for.
    int gdb_port = -1;
    const char *record_path = nullptr;
    bool stall_given = false;
    double gdb_wait_s = 60;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Points at the setting a seconds option fills, or is null for any other argument, so one
        // branch below parses and checks all four.
        double *target = a == "--max-s"        ? &opt.max_s
                         : a == "--idle-s"     ? &opt.idle_s
                         : a == "--stall-s"    ? &opt.stall_s
                         : a == "--gdb-wait-s" ? &gdb_wait_s
                                               : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return epd_cli::kOk;
        } else if (a == "--version") {
            epd_cli::print_version(kProg);
            return epd_cli::kOk;
        } else if (target) {
            if (i + 1 >= argc) return bad_argument(a + " needs a number of seconds");
            if (!seconds(argv[i + 1], *target))
                return bad_argument(a + ": not a number of seconds: " + argv[i + 1]);
            // Records that the user chose a stall bound, whatever its value, so --busy-stuck does
            // not replace it. The choice is made after the loop, so the order of the two options
            // does not matter: with --stall-s 20 the bound stays 20, without it 60.
            stall_given = stall_given || a == "--stall-s";
            i++;
        } else if (a == "--gdb") {
            if (i + 1 >= argc) return bad_argument("--gdb needs a TCP port");
            if (!port_number(argv[i + 1], gdb_port))
                return bad_argument(std::string("--gdb: not a TCP port: ") + argv[i + 1]);
            i++;
        } else if (a == "--record") {
            if (i + 1 >= argc) return bad_argument("--record needs a file name");
            record_path = argv[++i];
        } else if (a == "--no-hse") {
            opt.hse_starts = false;
        } else if (a == "--no-fast-forward") {
            opt.fast_forward = false;
        } else if (a == "--busy-stuck") {
            opt.busy_stuck = true;
        } else if (!a.empty() && a[0] == '-') {
            // An image whose name starts with a dash ends up here; it has to be given with a path,
            // as in ./-name.elf.
            return bad_argument("unknown option " + a);
        } else if (path) {
            return bad_argument("one firmware image only");
        } else {
            path = argv[i];
        }
    }
    if (!path) return bad_argument("no firmware image given");
    // A panel stuck busy makes the firmware wait out its 30 s busy timeout
    // with nothing else happening: the stall bound must outlast it.
    if (opt.busy_stuck && !stall_given) opt.stall_s = 60;

    epdboard::ElfImage image;
    std::string error;
    if (!epdboard::load_elf(path, image, error)) return epd_cli::error(kProg, epd_cli::kBadInput, error);
    // Board cannot be copied, and it has to outlive the try block that catches a failing
    // constructor, hence the pointer.
    std::unique_ptr<epdboard::Board> made;
    try {
        made.reset(new epdboard::Board(image, opt));
    } catch (const std::exception &e) {
        return epd_cli::error(kProg, epd_cli::kBadInput, e.what());
    }
    epdboard::Board &board = *made;
    epdboard::StopInfo stop;
    bool have_stop = false;
    // The debugger session ends in one of four ways: no debugger fails the program, a finished run
    // supplies the stop, a kill leaves at once with status 1, and a detach falls through to
    // board.run(), which continues from where the debugger left the board.
    if (gdb_port >= 0) {
        const epdboard::GdbOutcome g = epdboard::serve_gdb(board, gdb_port, gdb_wait_s, stdout);
        if (g.end == epdboard::GdbOutcome::End::NoDebugger)
            return epd_cli::error(kProg, epd_cli::kFailure, g.error);
        if (g.end == epdboard::GdbOutcome::End::RunEnded) {
            stop = g.stop;
            have_stop = true;
        } else if (g.end == epdboard::GdbOutcome::End::Killed) {
            std::printf("epd_board: the debugger ended the run at %.6f s\n", board.now_ns() / 1e9);
            board.flush_uart();
            std::fflush(stdout);
            epdsim::finish();
            return 1;
        } else {
            std::printf("epd_board: the debugger detached at %.6f s; the run goes on\n",
                        board.now_ns() / 1e9);
        }
    }
    // Skipped when the run already ended under the debugger, whose stop is then the one reported.
    if (!have_stop) stop = board.run();
    // Brings out a last USART1 line that never got its LF, so that it stands before the report.
    board.flush_uart();
    const epdboard::Stats &st = board.stats();
    // These are the clocks in force at the end of the run, so the rates below describe the final
    // setting, not an average.
    const epdboard::Clocks clk = board.clocks();

    std::printf("epd_board: %s (%u bytes of flash)\n", path, image.flash_used);
    std::printf("epd_board: %s\n", stop.line().c_str());
    if (st.idle_since_ns)
        std::printf("epd_board: emulated duration %.3f s; idle loop reached at %.3f s\n",
                    board.now_ns() / 1e9, st.idle_since_ns / 1e9);
    else
        std::printf("epd_board: emulated duration %.3f s; the idle loop was never reached\n",
                    board.now_ns() / 1e9);
    std::printf(
        "epd_board: %llu instructions, %llu cycles, HCLK %.1f MHz, PCLK1 %.1f MHz, SPI2 SCK %.1f kHz\n",
        static_cast<unsigned long long>(st.instructions), static_cast<unsigned long long>(st.cycles),
        clk.hclk / 1e6, clk.pclk1 / 1e6, epdboard::spi_sck_hz(board.spi2(), clk.pclk1) / 1e3);
    // Fast-forwarded rounds are included in both cycles and instructions, so they cancel out of
    // the second figure.
    std::printf("epd_board: %llu cycles of wait loops fast-forwarded, %llu of idling skipped\n",
                static_cast<unsigned long long>(st.fast_forwarded),
                static_cast<unsigned long long>(st.cycles - st.instructions));
    // The guard avoids a division by zero. Fast-forwarded instructions are taken off because they
    // were counted, not emulated: 300 million with 200 million of them forwarded in 2 s of wall
    // time gives 50 M a second.
    if (st.wall_s > 0)
        std::printf(
            "epd_board: emulator speed %.1f M emulated instructions per wall second (%.2f s wall, %.2fx "
            "real time)\n",
            (st.instructions - st.fast_forwarded) / st.wall_s / 1e6, st.wall_s,
            board.now_ns() / 1e9 / st.wall_s);
    // Without such bytes the average would divide by zero and the minimum and maximum would mean
    // nothing.
    if (st.frame_loop_bytes) {
        // HCLK cycles for the 8 bits of a byte: the prescaler is 2 << BR, with BR in bits 3 to 5
        // of CR1, scaled by HCLK over PCLK1. At 72 and 36 MHz with BR 0 that is 8 * 2 * 2 * 1 = 32
        // cycles, with BR 1 it is 64. A PCLK1 of 0 counts as a ratio of 1 to avoid dividing by
        // zero.
        const uint64_t floor =
            8u * 2u * (clk.pclk1 ? clk.hclk / clk.pclk1 : 1u) * ((2u << ((board.spi2().cr1 >> 3) & 7u)) / 2u);
        std::printf(
            "epd_board: frame loops: %llu bytes, %.1f cycles a byte (min %llu, max %llu); one byte on the "
            "wire takes %llu cycles\n",
            static_cast<unsigned long long>(st.frame_loop_bytes),
            static_cast<double>(st.frame_loop_cycles) / st.frame_loop_bytes,
            static_cast<unsigned long long>(st.frame_loop_min),
            static_cast<unsigned long long>(st.frame_loop_max), static_cast<unsigned long long>(floor));
    }
    std::printf(
        "epd_board: %llu bytes to the panel, %zu USART1 bytes, %llu peripheral accesses, %llu exceptions "
        "(%llu SysTick)\n",
        static_cast<unsigned long long>(st.panel_bytes), board.usart1().sent.size(),
        static_cast<unsigned long long>(st.mmio_accesses),
        static_cast<unsigned long long>(board.exceptions().taken),
        static_cast<unsigned long long>(board.exceptions().taken_systick));
    for (const std::string &d : board.diagnostics()) std::printf("epd_board: diagnostic: %s\n", d.c_str());
    std::fflush(stdout);
    if (record_path && !write_record(record_path, board, stop)) {
        // finish() may change errno, so the reason write_record left there is saved first.
        const int e = errno;
        epdsim::finish();
        return epd_cli::errorf(kProg, epd_cli::kFailure, "cannot write %s: %s", record_path,
                               std::strerror(e));
    }
    // Called on its own line, not inside the condition below, where a failed earlier test would
    // skip it. An idle stop is not enough for status 0: a single board diagnostic or a nonzero
    // panel status still gives 1.
    const int panel_status = epdsim::finish();
    const bool ok = stop.kind == epdboard::StopKind::Idle && board.diagnostics().empty() && panel_status == 0;
    return ok ? 0 : 1;
}
