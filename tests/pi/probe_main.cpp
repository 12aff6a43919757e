// Runs the board-model probe once and reports what it did, for the probe
// tests that need a process of their own (another cpuinfo, other chips):
// the result, the handle after a failure, the chips tried, and the label of
// the chip kept.
#include <lgpio.h>
#include <stdio.h>

#include "lgpio_sim.h"
#include "pi_gpio.h"

int main() {
    lgsim::trace(true);
    const int result = Lgpio_export();
    if (result == 0)
        printf("result=0 opens=");
    else
        printf("result=%d handle=%d opens=", result, Gpio_handle);
    for (const lgsim::Call &c : lgsim::calls())
        if (c.name == "lgGpiochipOpen") printf("%d,", static_cast<int>(c.args[0]));
    if (result == 0) {
        lgChipInfo_t info;
        if (lgGpioGetChipInfo(Gpio_handle, &info) == LG_OKAY) printf(" label=%s", info.label);
    }
    printf("\n");
    return 0;
}
