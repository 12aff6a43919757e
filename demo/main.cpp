// epd_demo: the Raspberry Pi demonstration. Runs its panel sequence once,
// then idles until it is stopped from outside.
#include <stdio.h>

#include "epd_panel.h"
#include "graphics_page.h"
#include "panel_sequence.h"
#include "pi_gpio.h"

static const char kProgram[] = "epd_demo";

int main(void) {
    printf("7.5inch epaper demo\r\n");
    fflush(stdout);
    EPD_GPIO_Init();
    fflush(stdout);
    // Without the GPIO chip, the panel's lines or the SPI device nothing
    // reaches the panel: one line says which, and nothing is sent.
    if (EPD_GPIO_Check(kProgram) != 0) return 1;

    // After a failed write the transport sends nothing more (it has said why
    // on standard error): end the demonstration there instead of running on
    // blind.
    if (Demo_Panel_Sequence(kProgram) != 0) return 1;
    Demo_Graphics_Page();
    if (EPD_GPIO_Check(kProgram) != 0) return 1;
    if (Demo_White_Segment(kProgram) != 0) return 1;

    // The panel stays white and asleep. Rest between turns rather than spin a core.
    for (;;) delay(1000);
}
