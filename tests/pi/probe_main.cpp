// Runs the board-model probe once and reports what it did, for the probe
// tests that need a process of their own (a mount namespace, other chips).
#include <stdio.h>

#include "lgpio_sim.h"
#include "pi_gpio.h"

int main() {
    lgsim::trace(true);
    const int result = Lgpio_export();
    printf("result=%d handle=%d opens=", result, Gpio_handle);
    for (const lgsim::Call &c : lgsim::calls())
        if (c.name == "lgGpiochipOpen") printf("%d,", static_cast<int>(c.args[0]));
    printf("\n");
    return 0;
}
