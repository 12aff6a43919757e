// GPIO chips and lines of the emulated lgpio. The header chip's lines of
// epd_lgpio_pins.h are wired to the emulated panel: RST and DC follow their
// outputs, BUSY reads what the panel drives.
#include <lgpio.h>

#include <cstdio>
#include <string>

#include "epd_sim.h"
#include "lgpio_state.h"

using namespace lgsim::detail; // NOLINT(google-build-using-namespace): this library's own state

namespace {

// Drives the panel line behind a header output.
void drive(const Handle &h, int line, int level) {
    if (!h.chip.header) return;
    if (line == EPD_RST_PIN) epdsim::set_rst(level);
    if (line == EPD_DC_PIN) epdsim::set_dc(level);
}

int claim(int handle, int flags, int gpio, bool output, int level) {
    Handle *h = lookup(handle, Kind::Chip);
    if (h == nullptr) return LG_BAD_HANDLE;
    if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) return LG_BAD_GPIO_NUMBER;
    Line &l = h->lines[gpio];
    // The kernel refuses a line that another process, or another open of
    // the chip, has requested.
    if (h->chip.header && contains(board().held_lines, gpio)) return LG_GPIO_BUSY;
    if (l.owner >= 0 && l.owner != handle) return LG_GPIO_BUSY;
    l.owner = handle;
    l.output = output;
    l.flags = flags;
    l.level = output ? (level != 0) : 0;
    if (output) drive(*h, gpio, l.level);
    return LG_OKAY;
}

// Any read but the common one of lgGpioRead's short way.
[[gnu::noinline]] int gpio_read(int handle, int gpio) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (failing("lgGpioRead", &result)) {
    } else if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else {
            const Line &l = h->lines[gpio];
            // A line read before it is claimed is claimed as an input first.
            result = l.owner == handle ? LG_OKAY : claim(handle, 0, gpio, false, 0);
            if (result != LG_OKAY) {
            } else if (l.output) {
                result = l.level;
            } else if (h->chip.header && gpio == EPD_BUSY_PIN) {
                result = epdsim::now_ns() < state().busy_low_until_ns ? 0 : epdsim::busy();
            } else {
                // Nothing connected: the line reads its pull.
                result = (l.flags & LG_SET_PULL_UP) ? 1 : 0;
            }
        }
    }
    record("lgGpioRead", {handle, gpio}, result);
    return result;
}

} // namespace

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    spend(lgsim::kGpioCallNs);
    int result = LG_CANNOT_OPEN_CHIP;
    if (contains(board().chips, gpioDev)) {
        for (const ChipDesc &c : chips_of(board().layout)) {
            if (c.number != gpioDev) continue;
            Handle h;
            h.kind = Kind::Chip;
            h.chip = c;
            h.lines = state().lines[c.device].data(); // map nodes stay put
            result = new_handle(std::move(h));
        }
    }
    epdsim::note("lgpio: lgGpiochipOpen(" + std::to_string(gpioDev) + ") = " + std::to_string(result));
    record("lgGpiochipOpen", {gpioDev}, result);
    return result;
}

int lgGpiochipClose(int handle) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        for (int i = 0; i < kMaxLines; i++)
            if (Line &l = h->lines[i]; l.owner == handle) l = Line{};
        *h = Handle{};
        result = LG_OKAY;
    }
    record("lgGpiochipClose", {handle}, result);
    return result;
}

int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (chipInfo == nullptr) {
            result = LG_BAD_CHIPINFO_IOCTL;
        } else {
            *chipInfo = lgChipInfo_t{};
            chipInfo->lines = h->chip.lines;
            std::snprintf(chipInfo->name, sizeof chipInfo->name, "gpiochip%d", h->chip.device);
            std::snprintf(chipInfo->label, sizeof chipInfo->label, "%s", h->chip.label);
            result = LG_OKAY;
        }
    }
    record("lgGpioGetChipInfo", {handle}, result);
    return result;
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    spend(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, false, 0);
    epdsim::note("lgpio: lgGpioClaimInput(" + std::to_string(handle) + ", " + std::to_string(lFlags) + ", " +
                 std::to_string(gpio) + ") = " + std::to_string(result));
    record("lgGpioClaimInput", {handle, lFlags, gpio}, result);
    return result;
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    spend(lgsim::kGpioCallNs);
    const int result = claim(handle, lFlags, gpio, true, level);
    epdsim::note("lgpio: lgGpioClaimOutput(" + std::to_string(handle) + ", " + std::to_string(lFlags) + ", " +
                 std::to_string(gpio) + ", " + std::to_string(level) + ") = " + std::to_string(result));
    record("lgGpioClaimOutput", {handle, lFlags, gpio, level}, result);
    return result;
}

int lgGpioFree(int handle, int gpio) {
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (Line &l = h->lines[gpio]; l.owner != handle) {
            result = LG_GPIO_NOT_ALLOCATED;
        } else {
            l = Line{};
            result = LG_OKAY;
        }
    }
    record("lgGpioFree", {handle, gpio}, result);
    return result;
}

// A busy wait reads BUSY millions of times: a read of the panel's BUSY line,
// claimed as an input, with nothing traced or set to fail, goes the short
// way, with the same result and the same cost on the clock.
int lgGpioRead(int handle, int gpio) {
    const State &s = state();
    if (gpio == EPD_BUSY_PIN && s.plain &&
        static_cast<unsigned>(handle) < static_cast<unsigned>(kMaxHandles)) {
        const Handle &h = s.handles[handle];
        if (h.kind == Kind::Chip && h.chip.header) {
            const Line &l = h.lines[EPD_BUSY_PIN];
            epdsim::ClockState &c = epdsim::g_clock;
            // Nothing comes due during the read's cost: BUSY stays as it is.
            if (l.owner == handle && !l.output && lgsim::kGpioCallNs < c.next_event - c.now) {
                c.now += lgsim::kGpioCallNs;
                return c.now < s.busy_low_until_ns ? 0 : c.busy_level;
            }
        }
    }
    return gpio_read(handle, gpio);
}

int lgGpioWrite(int handle, int gpio, int level) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (failing("lgGpioWrite", &result)) {
    } else if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (Line &l = h->lines[gpio]; l.owner != handle) {
            // A line written before it is claimed is claimed as an output
            // at the level written.
            result = claim(handle, 0, gpio, true, level);
        } else if (!l.output) {
            result = LG_GPIO_NOT_AN_OUTPUT;
        } else {
            l.level = level != 0;
            drive(*h, gpio, l.level);
            result = LG_OKAY;
        }
    }
    record("lgGpioWrite", {handle, gpio, level}, result);
    return result;
}

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset, int pwmCycles) {
    spend(lgsim::kGpioCallNs);
    int result = LG_BAD_HANDLE;
    if (Handle *h = lookup(handle, Kind::Chip)) {
        if (gpio < 0 || gpio >= static_cast<int>(h->chip.lines)) {
            result = LG_BAD_GPIO_NUMBER;
        } else if (const Line &l = h->lines[gpio]; l.owner != handle) {
            result = claim(handle, 0, gpio, true, 0); // claimed as an output, as a write does
        } else {
            result = l.output ? LG_OKAY : LG_GPIO_NOT_AN_OUTPUT;
        }
    }
    record("lgTxPwm", {handle, gpio, pwmOffset, pwmCycles}, result, nullptr, 0, pwmFrequency, pwmDutyCycle);
    return result;
}

} // extern "C"
