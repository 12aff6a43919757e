// A GDB remote server for the emulated board: a debugger (gdb-multiarch,
// "target remote 127.0.0.1:PORT") sets breakpoints, steps, continues,
// reads and writes the core's registers and the SRAM and flash, and
// interrupts the running firmware (Ctrl-C).
//
// One debugger, on the loopback interface only: the server binds
// 127.0.0.1, never another address, because whoever connects controls the
// emulated chip.
#pragma once

#include <cstdio>
#include <string>

#include "epd_board.h"

namespace epdboard {

struct GdbOutcome {
    enum class End {
        NoDebugger, // nobody connected (or spoke) within the wait, or the port could not be opened (error
                    // says which)
        Detached,   // the debugger detached or went away: the run goes on without it
        Killed,     // the debugger ended the run ("kill")
        RunEnded,   // the firmware's run ended under the debugger (stop holds how)
    };
    End end = End::NoDebugger;
    StopInfo stop;
    std::string error;
};

// Listens on 127.0.0.1:port (0: a free port), says where on `say` ("epd_board:
// waiting for a debugger on 127.0.0.1:PORT"), waits at most wait_s seconds
// for the debugger, and as long again for its first byte (a client that
// never speaks is dropped: NoDebugger, with the error saying so), and
// serves it until it detaches or the run ends.
GdbOutcome serve_gdb(Board &board, int port, double wait_s, std::FILE *say);

} // namespace epdboard
