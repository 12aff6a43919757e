// epd_demo: the Raspberry Pi demonstration. Runs its panel sequence once,
// then idles until it is stopped from outside.
#include <stdint.h>
#include <stdio.h>

#include "demo_pictures.h"
#include "epd_panel.h"
#include "graphics_page.h"
#include "pi_gpio.h"

// The clock strip: five 48 x 104 glyphs at column 240, row 180.
static const uint32_t kClockX = 240;
static const uint32_t kClockY = 180;
static const uint32_t kGlyphRows = 104;
static const uint32_t kGlyphColumns = 48;
static const uint32_t kGlyphBytes = kGlyphRows * kGlyphColumns / 8;

static const unsigned char *glyph(unsigned d) { return Num + kGlyphBytes * d; }

// Without a GPIO chip or an SPI device nothing reaches the panel and every
// busy wait would run to its time limit: say which is missing and stop.
static bool panel_link_open(void) {
    if (Gpio_handle < 0) {
        printf("epd_demo: the GPIO chip could not be opened (error %d); the panel cannot be driven\n",
               Gpio_handle);
        return false;
    }
    if (SPI_handle < 0) {
        printf("epd_demo: SPI device 0 channel 0 could not be opened (error %d); the panel cannot be driven\n",
               SPI_handle);
        return false;
    }
    return true;
}

int main(void) {
    printf("7.5inch epaper demo\r\n");
    fflush(stdout);
    EPD_GPIO_Init();
    fflush(stdout);
    if (!panel_link_open()) return 1;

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

    Demo_Graphics_Page();

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(2000);

    // The panel stays white and asleep. Rest between turns rather than spin a core.
    for (;;) delay(1000);
}
