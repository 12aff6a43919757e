// The GPIO chips a Raspberry Pi offers, by model and kernel, as the kernel
// names them: number, line count and label (the driver).
#include <lgpio.h>

#include "lgpio_state.h"

namespace lgsim {

namespace detail {

// Each table is a static built once, on the first call, so the returned reference stays valid
// until the program exits. lgGpiochipOpen matches a chip by number but takes its lines by device.
const std::vector<ChipDesc> &chips_of(Layout layout) {
    static const std::vector<ChipDesc> pi4 = {
        {0, 0, 58, "pinctrl-bcm2711", true},
        {1, 1, 8, "raspberrypi-exp-gpio", false},
    };
    // The header is chip 4 here but chip 0 in the other layouts, so a program that opens a fixed
    // number can reach the wrong chip.
    static const std::vector<ChipDesc> pi5_legacy = {
        {0, 0, 32, "gpio-brcmstb@107d508500", false},
        {1, 1, 4, "gpio-brcmstb@107d508520", false},
        {2, 2, 17, "gpio-brcmstb@107d517c00", false},
        {3, 3, 6, "gpio-brcmstb@107d517c20", false},
        {4, 4, 54, "pinctrl-rp1", true},
    };
    static const std::vector<ChipDesc> pi5 = {
        {0, 0, 54, "pinctrl-rp1", true},
        {10, 10, 32, "gpio-brcmstb@107d508500", false},
        {11, 11, 4, "gpio-brcmstb@107d508520", false},
        {12, 12, 17, "gpio-brcmstb@107d517c00", false},
        {13, 13, 6, "gpio-brcmstb@107d517c20", false},
    };
    // Chip 4 has device 0, so handles on 0 and 4 share one set of lines: a line claimed through
    // one is busy for the other. It goes in second, keeping the numbers ascending: 0, 4, 10 to 13.
    static const std::vector<ChipDesc> pi5_symlink = [] {
        std::vector<ChipDesc> v = pi5;
        v.insert(v.begin() + 1, ChipDesc{4, 0, 54, "pinctrl-rp1", true});
        return v;
    }();
    switch (layout) {
    case Layout::Pi4:
        return pi4;
    case Layout::Pi5Legacy:
        return pi5_legacy;
    case Layout::Pi5:
        return pi5;
    case Layout::Pi5Symlink:
        return pi5_symlink;
    }
    return pi4;
}

} // namespace detail

// board_from_settings passes these names as the choices for EPD_SIM_GPIO_LAYOUT, so changing one
// changes what that setting accepts.
const char *layout_name(Layout layout) {
    switch (layout) {
    case Layout::Pi4:
        return "pi4";
    case Layout::Pi5Legacy:
        return "pi5-legacy";
    case Layout::Pi5:
        return "pi5";
    case Layout::Pi5Symlink:
        return "pi5-symlink";
    }
    return "pi4";
}

std::vector<int> layout_chips(Layout layout) {
    std::vector<int> out;
    for (const detail::ChipDesc &c : detail::chips_of(layout)) out.push_back(c.number);
    return out;
}

// Lists all chips of the layout; board_from_settings then narrows them to those the settings list.
Board board_of(Layout layout) {
    Board b;
    b.layout = layout;
    b.chips = layout_chips(layout);
    return b;
}

} // namespace lgsim
