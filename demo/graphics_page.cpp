// The graphics page. The canvas keeps the mirror mode Image_Init leaves
// (buffer columns reversed); the GUI configuration reverses the panel's
// horizontal scan, and the two cancel, so the page shows unmirrored.
#include "graphics_page.h"

#include "epd_gui.h"
#include "epd_panel.h"
#include "pi_gpio.h"

uint8_t image[48000];

void Demo_Graphics_Draw(void) {
    Gui_Clear(GUI_PAPER);

    // Dots growing 1, 2, 4, 8 pixels square, corner style.
    Gui_Draw_Point(2, 2, GUI_INK, 1, 2);
    Gui_Draw_Point(4, 4, GUI_INK, 2, 2);
    Gui_Draw_Point(5, 40, GUI_INK, 4, 2);
    Gui_Draw_Point(5, 55, GUI_INK, 8, 2);

    // Shapes of width 1 sit one pixel up and left: these lines are column 0
    // and row 0 of the canvas.
    Gui_Draw_Line(1, 3, 1, 480, GUI_INK, 1, 0);
    Gui_Draw_Line(1, 1, 800, 1, GUI_INK, 1, 0);

    // Outline, then filled.
    Gui_Draw_Rectangle(20, 20, 100, 90, GUI_INK, 0, 1);
    Gui_Draw_Rectangle(120, 35, 170, 75, GUI_INK, 1, 1);
    Gui_Draw_Circle(260, 60, 30, GUI_INK, 0, 1);
    Gui_Draw_Circle(320, 60, 18, GUI_INK, 1, 1);

    // Ink on a transparent background.
    Gui_Draw_Str(30, 120, "abcdefg", &Font12, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(150, 118, "ABCabc012345", &Font16, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(50, 140, "7.5\" E-Paper", &Font20, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(50, 165, "2 Gray", &Font20, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(50, 190, "800 x 480 Pixels", &Font20, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(50, 215, "Black and White", &Font20, GUI_PAPER, GUI_INK);
    Gui_Draw_Str(57, 240, "VELLUMINK", &Font24, GUI_PAPER, GUI_INK);
}

void Demo_Graphics_Page(void) {
    Image_Init(image, 800, 480, 0, 0);
    // The panel is configured before the drawing, which touches memory only.
    EPD_Init_Gui();
    Demo_Graphics_Draw();
    EPD_WhiteScreen_ALL(image);
    EPD_DeepSleep();
    delay(3000);
}
