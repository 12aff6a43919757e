// A program on the emulator that refreshes the panel until it is stopped,
// for the tests of how a run ends on a signal. Settings come from the
// environment (EPD_SIM_OUT, ...), as for any program on the emulator.
//
//   stop_driver default      the stop signals keep their default disposition
//   stop_driver own-before   its own handler for SIGHUP, SIGINT and SIGTERM,
//                            set before the emulator's first use: the refresh
//                            under way ends, the panel goes to deep sleep and
//                            the program returns from main
//   stop_driver own-after    the same handler, set after the first use
//   stop_driver ignore-hup   SIGHUP ignored from the start (as nohup does)
//
// It prints "ready" once the emulator is in use and its handlers are set.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "epd_ops.h"
#include "epd_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

void own_handlers() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "default";
    if (std::strcmp(mode, "own-before") == 0) own_handlers();
    if (std::strcmp(mode, "ignore-hup") == 0) signal(SIGHUP, SIG_IGN);
    epdsim::note("stop_driver: " + std::string(mode)); // the emulator's first use
    if (std::strcmp(mode, "own-after") == 0) own_handlers();
    std::printf("ready\n");
    std::fflush(stdout);
    while (!g_stop) {
        EPD_Init();
        EPD_WhiteScreen_White();
        usleep(20000); // a few screens a tenth of a second: the report on the run stays short
    }
    EPD_DeepSleep();
    return 0;
}
