// Exactly 10 x 800 x 480 calls of Gui_SetPixel in the page's state (rotation
// 0, mirror 1), half setting and half clearing, for an instruction count
// under callgrind: instructions of Gui_SetPixel / 3 840 000.
#include <cstdint>
#include <cstdio>

#include "epd_gui.h"

static uint8_t frame[48000];

int main() {
    Image_Init(frame, 800, 480, 0, 0);
    for (int pass = 0; pass < 10; pass++) {
        const uint16_t value = pass % 2 == 0 ? 255 : 0;
        for (uint16_t y = 0; y < 480; y++) {
            for (uint16_t x = 0; x < 800; x++) Gui_SetPixel(x, y, value);
        }
    }
    std::printf("Gui_SetPixel calls: %d\n", 10 * 800 * 480);
    return frame[0];
}
