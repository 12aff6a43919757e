// The graphics page of the demonstration: a full-screen picture composed
// with the paint library (dots, lines, rectangles, circles, text in four
// fonts) and shown with one full refresh in the panel's GUI configuration.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The page's frame buffer: one panel frame, 480 rows of 100 bytes.
extern uint8_t image[48000];

// The whole page: canvas over image, GUI configuration, drawing, one frame
// write and refresh, deep sleep, 3000 ms pause.
void Demo_Graphics_Page(void);

// Only the drawing, on the canvas as it stands: clear to paper, then the
// dots, lines, rectangles, circles and the seven texts.
void Demo_Graphics_Draw(void);

#ifdef __cplusplus
}
#endif
