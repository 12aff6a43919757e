// The emulated board as the settings describe it, read at the library's
// first use: the GPIO chip layout and which of its chips exist, lines that
// another process holds, the SPI devices, steps of the wall clock, and an
// SPI device that goes away mid-run.
#include <lgpio.h>

#include <cmath>
#include <fstream>
#include <string>

#include "epd_settings.h"
#include "lgpio_state.h"

namespace lgsim::detail {

namespace {

bool cpuinfo_says_pi5() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.find("Pi 5") != std::string::npos) return true;
    return false;
}

Board board_from_settings() {
    constexpr Layout kLayouts[] = {Layout::Pi4, Layout::Pi5Legacy, Layout::Pi5, Layout::Pi5Symlink};
    // Unset: what /proc/cpuinfo says, as on a Pi before kernel 6.6.45.
    const int fallback = epdset::text("EPD_SIM_GPIO_LAYOUT") == nullptr && cpuinfo_says_pi5() ? 1 : 0;
    const Layout layout = kLayouts[epdset::choice("EPD_SIM_GPIO_LAYOUT", fallback,
                                                  {layout_name(kLayouts[0]), layout_name(kLayouts[1]),
                                                   layout_name(kLayouts[2]), layout_name(kLayouts[3])})];
    Board b = board_of(layout);
    // The layout's chips that are listed; a listed number the layout lacks
    // is no chip (so "4" on an older model means no chip at all).
    const std::vector<int> all = b.chips;
    b.chips.clear();
    for (int chip : epdset::numbers("EPD_SIM_GPIOCHIPS", all, 0, 63))
        if (contains(all, chip)) b.chips.push_back(chip);
    b.spi_devices = epdset::spi_devices();
    b.held_lines = epdset::numbers("EPD_SIM_GPIO_HELD", {}, 0, kMaxLines - 1);
    return b;
}

// "AT:BY,..." in seconds: at virtual time AT the wall clock steps by BY.
std::vector<std::pair<uint64_t, int64_t>> steps_from_settings() {
    std::vector<std::pair<uint64_t, int64_t>> steps;
    const char *v = epdset::text("EPD_SIM_CLOCK_STEPS");
    if (v == nullptr) return steps;
    for (const std::string &item : epdset::items(v)) {
        const size_t colon = item.find(':');
        double at = 0, by = 0;
        if (colon == std::string::npos || !epdset::parse_real(item.substr(0, colon), &at) ||
            !epdset::parse_real(item.substr(colon + 1), &by) || at < 0 || at > 1e9 || std::fabs(by) > 1e10)
            epdset::refuse("EPD_SIM_CLOCK_STEPS", v, "a list of AT:BY seconds (e.g. 5:-3600)");
        steps.push_back({static_cast<uint64_t>(at * 1e9), static_cast<int64_t>(by * 1e9)});
    }
    return steps;
}

} // namespace

[[gnu::noinline, gnu::cold]] void load_board() {
    State &s = state();
    s.board = board_from_settings();
    s.steps = steps_from_settings();
    // A device that goes away mid-run: SPI writes fail after N.
    const long fail_after =
        epdset::number("EPD_SIM_SPI_FAIL_AFTER", -1, 0, 2000000000L, "a number of SPI writes");
    if (fail_after >= 0) {
        Failure f;
        f.after = static_cast<uint64_t>(fail_after);
        f.code = LG_SPI_XFER_FAILED;
        f.armed = true;
        s.failures["lgSpiWrite"] = f;
        s.failures_armed = true;
    }
    s.board_set = true;
    update_plain();
}

} // namespace lgsim::detail
