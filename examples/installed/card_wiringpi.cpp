// A program of your own over the wiringPi build: the same test card as
// card_lgpio, through wiringPi.
//   g++ -std=c++17 card_wiringpi.cpp $(pkg-config --cflags --libs epd-panel-wiringpi) -o card_wiringpi
#include <wiringPi.h> // delay

#include "epd_panel.h"
#include "test_card.h"

static unsigned char frame[kCardWidth / 8 * kCardHeight];

int main(void) {
    // wiringPi ends the process itself when it cannot set up the GPIO or SPI.
    EPD_GPIO_Init();
    test_card(frame);
    EPD_Init();
    EPD_WhiteScreen_ALL(frame);
    EPD_DeepSleep();
    delay(1000);
    return 0;
}
