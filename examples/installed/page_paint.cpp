// A page drawn with the paint library and shown over the lgpio build.
//   g++ -std=c++17 page_paint.cpp $(pkg-config --cflags --libs epd-gui epd-panel-lgpio) -o page_paint
//
// Image_Init leaves the canvas with its columns reversed (mirror mode 1) and
// EPD_Init_Gui reverses the panel's horizontal scan: the two cancel, and the
// page shows as drawn, (1, 1) at the top left. Shown after EPD_Init or
// EPD_Init_Fast instead, the same canvas comes out mirrored unless
// Gui_SetMirror(0) follows Image_Init (as page_shared.c does).
#include <stdint.h>
#include "epd_gui.h"
#include "epd_panel.h"
#include "pi_gpio.h"

static uint8_t image[800 / 8 * 480];

int main(void) {
    EPD_GPIO_Init();
    // One line on stderr says what could not be set up, and why.
    if (EPD_GPIO_Check("page_paint")) return 1;
    Image_Init(image, 800, 480, 0, GUI_PAPER);
    Gui_Clear(GUI_PAPER);
    Gui_Draw_Rectangle(10, 10, 790, 470, GUI_INK, 0, 2); // a frame round the page
    Gui_Draw_Rectangle(40, 40, 200, 120, GUI_INK, 1, 1); // a filled block, top left
    Gui_Draw_Circle(600, 300, 60, GUI_INK, 1, 1);        // a filled disc, lower right
    Gui_Draw_Str(40, 200, "Hello from my own program", &Font24, GUI_PAPER, GUI_INK);
    const TimeDef noon = {12, 0, 0};
    Gui_draw_time(40, 260, &noon, &Font20, GUI_PAPER, GUI_INK);

    EPD_Init_Gui();
    EPD_WhiteScreen_ALL(image);
    EPD_DeepSleep();
    delay(1000);
    return 0;
}
