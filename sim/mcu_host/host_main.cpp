// epd_firmware_host's entry: the firmware's own main, compiled as
// epd_firmware_main(), behind a command line that takes no arguments. The
// firmware reads nothing; the run is set up through the environment only.
#include <cstdio>
#include <cstring>
#include <string>

#include "epd_cli.h"

int epd_firmware_main();

static const char kUsage[] =
    "usage: epd_firmware_host [--help | --version]\n"
    "Runs the STM32F103 firmware's demonstration, compiled for this machine over\n"
    "the modeled chip, on the panel emulator; it ends when the firmware idles.\n"
    "Environment:\n"
    "  EPD_SIM_OUT     folder for the screens (PNG), protocol.log and wire.bin\n"
    "  EPD_MCU_FAULT   faults built into the modeled board, comma-separated:\n"
    "                  crystal, pll, switch, spi2, usart1, busy\n"
    "  (and the panel emulator's other EPD_SIM_* settings)\n";

int main(int argc, char **argv) {
    const char *prog = "epd_firmware_host";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        epd_cli::print_version(prog);
        return 0;
    }
    if (argc > 1) {
        if (argv[1][0] == '-' && argv[1][1] != '\0')
            return epd_cli::usage_error(prog, std::string("unknown option ") + argv[1]);
        return epd_cli::usage_error(prog, std::string("takes no arguments, got ") + argv[1]);
    }
    return epd_firmware_main();
}
