// A program of your own over the lgpio build: shows the test card with a
// full refresh and puts the panel to sleep.
//   g++ -std=c++17 card_lgpio.cpp $(pkg-config --cflags --libs epd-panel-lgpio) -o card_lgpio
#include "epd_panel.h" // the panel operations and EPD_GPIO_Init
#include "pi_gpio.h"   // delay
#include "test_card.h"

static unsigned char frame[kCardWidth / 8 * kCardHeight];

int main(void) {
    EPD_GPIO_Init();
    // One line on stderr says what could not be set up, and why.
    if (EPD_GPIO_Check("card_lgpio")) return 1;
    test_card(frame);
    EPD_Init();                 // reset pulse (also wakes the panel), full-refresh configuration
    EPD_WhiteScreen_ALL(frame); // both planes, refresh: about 3.5 s on the panel
    EPD_DeepSleep();
    delay(1000);
    return 0;
}
