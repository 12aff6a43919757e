// A program of your own over the lgpio build: shows the test card with a
// full refresh and puts the panel to sleep.
//   g++ -std=c++17 card_lgpio.cpp $(pkg-config --cflags --libs epd-panel-lgpio) -o card_lgpio
#include <stdio.h>

#include "epd_panel.h"  // the panel operations and EPD_GPIO_Init
#include "pi_gpio.h"    // Gpio_handle, SPI_handle, delay
#include "test_card.h"

static unsigned char frame[kCardWidth / 8 * kCardHeight];

int main(void) {
    EPD_GPIO_Init();
    // Without the GPIO chip or the SPI device nothing would reach the panel.
    if (Gpio_handle < 0 || SPI_handle < 0) {
        fprintf(stderr, "card_lgpio: %s cannot be opened (error %d); the panel cannot be driven\n",
                Gpio_handle < 0 ? "the GPIO chip" : "SPI device 0.0",
                Gpio_handle < 0 ? Gpio_handle : SPI_handle);
        return 1;
    }
    test_card(frame);
    EPD_Init();                  // reset pulse (also wakes the panel), full-refresh configuration
    EPD_WhiteScreen_ALL(frame);  // both planes, refresh: about 3.5 s on the panel
    EPD_DeepSleep();
    delay(1000);
    return 0;
}
