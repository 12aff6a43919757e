// The demonstration's panel sequence. Its pauses go through delay, the one
// pause both Raspberry Pi platforms name alike: pi_gpio's over lguSleep in
// the lgpio build, wiringPi's own in the wiringPi build (the same C symbol,
// taken from whichever library the program links).
#include "panel_sequence.h"

#include <stdint.h>

#include "demo_pictures.h"
#include "epd_panel.h"
#include "pi_gpio.h" // delay

namespace {

// The clock strip: five 48 x 104 glyphs at column 240, row 180.
constexpr uint32_t kClockX = 240;
constexpr uint32_t kClockY = 180;
constexpr uint32_t kGlyphRows = 104;
constexpr uint32_t kGlyphColumns = 48;
constexpr uint32_t kGlyphBytes = kGlyphRows * kGlyphColumns / 8;

const unsigned char *glyph(unsigned d) { return Num + kGlyphBytes * d; }

// Deep sleep closes every segment; then the link check.
bool slept_with_link(const char *program) {
    EPD_DeepSleep();
    return EPD_GPIO_Check(program) == 0;
}

} // namespace

extern "C" {

int Demo_White_Segment(const char *program) {
    EPD_Init();
    EPD_WhiteScreen_White();
    if (!slept_with_link(program)) return 1;
    delay(2000);
    return 0;
}

int Demo_Panel_Sequence(const char *program) {
    if (Demo_White_Segment(program) != 0) return 1;

    EPD_Init();
    EPD_WhiteScreen_ALL(gImage_1);
    if (!slept_with_link(program)) return 1;
    delay(2000);
    delay(1000);

    EPD_Init_Fast();
    EPD_WhiteScreen_ALL_Fast(gImage_2);
    if (!slept_with_link(program)) return 1;
    delay(2000);
    delay(1000);

    EPD_Init();
    EPD_SetRAMValue_BaseMap(gImage_basemap);
    EPD_Init_Part();
    for (uint8_t i = 0; i <= 5; i++) {
        EPD_Dis_Part_Time(kClockX, kClockY, glyph(1), glyph(0), gImage_numdot, glyph(0), glyph(i), 5,
                          kGlyphRows, kGlyphColumns);
    }
    if (!slept_with_link(program)) return 1;
    delay(2000);

    return Demo_White_Segment(program);
}

} // extern "C"
