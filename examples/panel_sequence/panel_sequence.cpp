// Example, not part of the delivered system: a program that links the panel
// driver and runs the demonstration's panel sequence with it (white,
// picture 1, picture 2 with the fast refresh, the base picture and six
// clock frames, white), then returns.
//
// The one source is built twice: panel_sequence_wiringpi links the epd_panel
// archive and wiringPi, panel_sequence_lgpio links epd_panel_lgpio, pi_gpio
// and lgpio. Both archives export the same panel operations; run on the
// panel emulator, the two programs must give the panel the very same bytes.
#include <stdio.h>

#include "epd_panel.h"
#include "panel_sequence.h"

int main(void) {
    EPD_GPIO_Init();
    fflush(stdout);
    if (EPD_GPIO_Check("panel_sequence") != 0) return 1;
    return Demo_Panel_Sequence("panel_sequence");
}
