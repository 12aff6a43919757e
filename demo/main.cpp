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

// After a failed write the transport sends nothing more (it has said why on
// standard error): end the demonstration there instead of running on blind.
static bool link_ok(void) { return EPD_GPIO_Check("epd_demo") == 0; }

int main(void) {
    printf("7.5inch epaper demo\r\n");
    fflush(stdout);
    EPD_GPIO_Init();
    fflush(stdout);
    // Without the GPIO chip, the panel's lines or the SPI device nothing
    // reaches the panel: one line says which, and nothing is sent.
    if (!link_ok()) return 1;

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    if (!link_ok()) return 1;
    delay(2000);

    EPD_Init();
    EPD_WhiteScreen_ALL(gImage_1);
    EPD_DeepSleep();
    if (!link_ok()) return 1;
    delay(2000);
    delay(1000);

    EPD_Init_Fast();
    EPD_WhiteScreen_ALL_Fast(gImage_2);
    EPD_DeepSleep();
    if (!link_ok()) return 1;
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
    if (!link_ok()) return 1;
    delay(2000);

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    if (!link_ok()) return 1;
    delay(2000);

    Demo_Graphics_Page();
    if (!link_ok()) return 1;

    EPD_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    if (!link_ok()) return 1;
    delay(2000);

    // The panel stays white and asleep. Rest between turns rather than spin a core.
    for (;;) delay(1000);
}
