// Example, not part of the delivered system: a program that links the panel
// driver and runs the panel part of the demonstration sequence with it
// (white, picture 1, picture 2 with the fast refresh, the base picture and
// six clock frames, white), then returns.
//
// The one source is built twice: panel_sequence_wiringpi links the epd_panel
// archive and wiringPi, panel_sequence_lgpio links epd_panel_lgpio, pi_gpio
// and lgpio. Both archives export the same panel operations, so only the
// header that declares the pause differs; run on the panel emulator, the two
// programs must give the panel the very same bytes.
#include <stdint.h>
#include <stdio.h>

#include "demo_pictures.h"
#include "epd_panel.h"

#if EPD_EXAMPLE_WIRINGPI
#include <wiringPi.h>  // delay
#else
#include "pi_gpio.h"  // delay
#endif

// The clock strip: five 48 x 104 glyphs at column 240, row 180.
static const uint32_t kClockX = 240;
static const uint32_t kClockY = 180;
static const uint32_t kGlyphRows = 104;
static const uint32_t kGlyphColumns = 48;
static const uint32_t kGlyphBytes = kGlyphRows * kGlyphColumns / 8;

static const unsigned char *glyph(unsigned d) { return Num + kGlyphBytes * d; }

int main(void) {
    EPD_GPIO_Init();
    fflush(stdout);

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(2000);

    EPD_Init();
    EPD_WhiteScreen_ALL(gImage_1);
    EPD_DeepSleep();
    delay(2000);
    delay(1000);

    EPD_Init_Fast();
    EPD_WhiteScreen_ALL_Fast(gImage_2);
    EPD_DeepSleep();
    delay(2000);
    delay(1000);

    EPD_Init();
    EPD_SetRAMValue_BaseMap(gImage_basemap);
    EPD_Init_Part();
    for (uint8_t i = 0; i <= 5; i++) {
        EPD_Dis_Part_Time(kClockX, kClockY, glyph(1), glyph(0), gImage_numdot, glyph(0),
                          glyph(i), 5, kGlyphRows, kGlyphColumns);
    }
    EPD_DeepSleep();
    delay(2000);

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(2000);
    return 0;
}
