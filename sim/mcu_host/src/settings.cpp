// EPD_MCU_FAULT: faults built into the modeled board, read at the first use
// when reset() has not been called.
#include <string>

#include "epd_settings.h"
#include "model.h"

namespace halhost {

// Starts from the default Options and switches on one flag per name found in kFaults, so several
// faults can hold at once. An unset variable gives the defaults unchanged.
Options options_from_env() {
    struct Named {
        const char *name;
        bool Faults::*fault;
    };
    // Each name is tied to its flag by a pointer to member. A new fault needs a row here and
    // nothing else in this function, since the refusal text below takes its names from the same
    // table.
    static const Named kFaults[] = {
        {"crystal", &Faults::crystal_dead},      {"pll", &Faults::pll_never_locks},
        {"switch", &Faults::clock_switch_stuck}, {"spi2", &Faults::spi2_clock_dead},
        {"usart1", &Faults::usart1_clock_dead},  {"busy", &Faults::busy_stuck_low},
    };
    Options o;
    const char *v = epdset::text("EPD_MCU_FAULT");
    if (v == nullptr) return o;
    for (const std::string &item : epdset::items(v)) {
        if (item.empty()) continue;
        bool known = false;
        for (const Named &f : kFaults) {
            if (item != f.name) continue;
            o.faults.*f.fault = true;
            known = true;
        }
        if (!known) {
            std::string line = "epd_firmware: EPD_MCU_FAULT: unknown fault '" + item + "' (";
            for (const Named &f : kFaults) {
                if (&f != kFaults) line += ", ";
                line += f.name;
            }
            epdset::refuse_line(line + ")");
        }
    }
    return o;
}

} // namespace halhost
