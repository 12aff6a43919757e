// epd_board: runs a firmware ELF image on the emulated STM32F103 board with
// the panel emulator on SPI2, then reports how the run ended and its figures.
//
//   epd_board [--max-s S] [--idle-s S] [--stall-s S] [--no-hse] [--busy-stuck]
//             [--gdb PORT [--gdb-wait-s S]] FIRMWARE.elf
//
// The panel emulator takes its settings from the environment (EPD_SIM_OUT
// for the PNG screens and the protocol log, EPD_SIM_VERBOSE).
// Exit status: 0 when the firmware reached its idle loop with no board or
// panel diagnostics; 1 for any other end of the run; 2 for bad arguments or
// an image that cannot be loaded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "epd_board.h"
#include "epd_board_gdb.h"
#include "epd_sim.h"

namespace {

const char kUsage[] =
    "usage: epd_board [--max-s S] [--idle-s S] [--stall-s S] [--no-hse] [--busy-stuck]\n"
    "                 [--no-fast-forward] [--gdb PORT [--gdb-wait-s S]] FIRMWARE.elf\n"
    "Runs a firmware image on the emulated STM32F103 board with the panel on SPI2.\n"
    "  --max-s S       end the run after S seconds of emulated time (default 120)\n"
    "  --idle-s S      idle this long in the idle loop ends the run (default 1)\n"
    "  --stall-s S     no peripheral write, panel byte or BUSY edge for S seconds ends it (default 15)\n"
    "  --no-hse        the 8 MHz crystal never starts\n"
    "  --busy-stuck    the panel's BUSY line stays low for ever\n"
    "  --no-fast-forward  emulate every round of wait loops (slower, for comparison)\n"
    "  --gdb PORT      wait for a GDB remote debugger on 127.0.0.1:PORT (0: any free port)\n"
    "  --gdb-wait-s S  how long to wait for the debugger to connect (default 60)\n"
    "Lines the firmware sends on USART1 are printed as \"uart: TEXT\". Screens and the\n"
    "protocol log go to EPD_SIM_OUT (default epd-sim-out).\n"
    "Exit status: 0 the firmware reached its idle loop with no board or panel diagnostics,\n"
    "1 any other end of the run, 2 bad arguments or an image that cannot be loaded.\n";

int bad_argument(const std::string &why) {
    std::fprintf(stderr, "epd_board: %s (see epd_board --help)\n", why.c_str());
    return 2;
}

bool seconds(const char *text, double &out) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (!end || end == text || *end != '\0' || !(v >= 0) || v > 1e6) return false;
    out = v;
    return true;
}

bool port_number(const char *text, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end != '\0' || v < 0 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    epdboard::Options opt;
    opt.uart_out = stdout;
    const char *path = nullptr;
    int gdb_port = -1;
    double gdb_wait_s = 60;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        double *target = a == "--max-s" ? &opt.max_s : a == "--idle-s" ? &opt.idle_s
                                                     : a == "--stall-s" ? &opt.stall_s
                                                     : a == "--gdb-wait-s" ? &gdb_wait_s : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (target) {
            if (i + 1 >= argc) return bad_argument(a + " needs a number of seconds");
            if (!seconds(argv[i + 1], *target)) return bad_argument(a + ": not a number of seconds: " + argv[i + 1]);
            i++;
        } else if (a == "--gdb") {
            if (i + 1 >= argc) return bad_argument("--gdb needs a TCP port");
            if (!port_number(argv[i + 1], gdb_port)) return bad_argument(std::string("--gdb: not a TCP port: ") + argv[i + 1]);
            i++;
        } else if (a == "--no-hse") {
            opt.hse_starts = false;
        } else if (a == "--no-fast-forward") {
            opt.fast_forward = false;
        } else if (a == "--busy-stuck") {
            opt.busy_stuck = true;
        } else if (!a.empty() && a[0] == '-') {
            return bad_argument("unknown option " + a);
        } else if (path) {
            return bad_argument("one firmware image only");
        } else {
            path = argv[i];
        }
    }
    if (!path) return bad_argument("no firmware image given");

    epdboard::ElfImage image;
    std::string error;
    if (!epdboard::load_elf(path, image, error)) {
        std::fprintf(stderr, "epd_board: %s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<epdboard::Board> made;
    try {
        made.reset(new epdboard::Board(image, opt));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "epd_board: %s\n", e.what());
        return 2;
    }
    epdboard::Board &board = *made;
    epdboard::StopInfo stop;
    bool have_stop = false;
    if (gdb_port >= 0) {
        const epdboard::GdbOutcome g = epdboard::serve_gdb(board, gdb_port, gdb_wait_s, stdout);
        if (g.end == epdboard::GdbOutcome::End::NoDebugger) {
            std::fprintf(stderr, "epd_board: %s\n", g.error.c_str());
            return 1;
        }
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
            std::printf("epd_board: the debugger detached at %.6f s; the run goes on\n", board.now_ns() / 1e9);
        }
    }
    if (!have_stop) stop = board.run();
    board.flush_uart();
    const epdboard::Stats &st = board.stats();
    const epdboard::Clocks clk = board.clocks();

    std::printf("epd_board: %s (%u bytes of flash)\n", path, image.flash_used);
    std::printf("epd_board: %s\n", stop.line().c_str());
    if (st.idle_since_ns)
        std::printf("epd_board: emulated duration %.3f s; idle loop reached at %.3f s\n", board.now_ns() / 1e9,
                    st.idle_since_ns / 1e9);
    else
        std::printf("epd_board: emulated duration %.3f s; the idle loop was never reached\n", board.now_ns() / 1e9);
    std::printf("epd_board: %llu instructions, %llu cycles, HCLK %.1f MHz, PCLK1 %.1f MHz, SPI2 SCK %.1f kHz\n",
                static_cast<unsigned long long>(st.instructions), static_cast<unsigned long long>(st.cycles),
                clk.hclk / 1e6, clk.pclk1 / 1e6, epdboard::spi_sck_hz(board.spi2(), clk.pclk1) / 1e3);
    std::printf("epd_board: %llu cycles of wait loops fast-forwarded, %llu of idling skipped\n",
                static_cast<unsigned long long>(st.fast_forwarded),
                static_cast<unsigned long long>(st.cycles - st.instructions));
    if (st.wall_s > 0)
        std::printf("epd_board: emulator speed %.1f M emulated instructions per wall second (%.2f s wall, %.2fx "
                    "real time)\n",
                    (st.instructions - st.fast_forwarded) / st.wall_s / 1e6, st.wall_s,
                    board.now_ns() / 1e9 / st.wall_s);
    if (st.frame_loop_bytes) {
        const uint64_t floor = 8u * 2u * (clk.pclk1 ? clk.hclk / clk.pclk1 : 1u) *
                               ((2u << ((board.spi2().cr1 >> 3) & 7u)) / 2u);
        std::printf("epd_board: frame loops: %llu bytes, %.1f cycles a byte (min %llu, max %llu); one byte on the "
                    "wire takes %llu cycles\n",
                    static_cast<unsigned long long>(st.frame_loop_bytes),
                    static_cast<double>(st.frame_loop_cycles) / st.frame_loop_bytes,
                    static_cast<unsigned long long>(st.frame_loop_min),
                    static_cast<unsigned long long>(st.frame_loop_max), static_cast<unsigned long long>(floor));
    }
    std::printf("epd_board: %llu bytes to the panel, %zu USART1 bytes, %llu peripheral accesses, %llu exceptions "
                "(%llu SysTick)\n",
                static_cast<unsigned long long>(st.panel_bytes), board.usart1().sent.size(),
                static_cast<unsigned long long>(st.mmio_accesses),
                static_cast<unsigned long long>(board.exceptions().taken),
                static_cast<unsigned long long>(board.exceptions().taken_systick));
    for (const std::string &d : board.diagnostics()) std::printf("epd_board: diagnostic: %s\n", d.c_str());
    std::fflush(stdout);
    const int panel_status = epdsim::finish();
    const bool ok = stop.kind == epdboard::StopKind::Idle && board.diagnostics().empty() && panel_status == 0;
    return ok ? 0 : 1;
}
