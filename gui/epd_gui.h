// epd_gui: the paint library. One global canvas over a caller's one-bit
// frame buffer, with rotation and mirroring; points, lines, rectangles,
// circles; characters, strings, numbers and times in the bitmap fonts of
// fonts.h.
//
// Buffer layout: rows top first, row Y at byte Y * RowBytes; pixel column X
// in byte X / 8 of its row, mask 0x80 >> (X % 8). An 800 x 480 canvas is
// byte for byte a panel frame.
//
// Pixel values are 16-bit: exactly 255 (ink) sets a bit, anything else
// clears it. Coordinates are 16-bit unsigned and every sum of them wraps
// modulo 65 536, so a position left of or above the view becomes a large
// number and is dropped. Nothing is allocated and nothing is reported,
// except a circle centre off the view (one console line).
#pragma once

#include <stdint.h>

#include "fonts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pixel values.
#define GUI_INK 255
#define GUI_PAPER 0

typedef struct {
    uint8_t *Buffer;     // the caller's frame buffer
    uint16_t ViewWidth;  // width as callers address it (after rotation)
    uint16_t ViewHeight; // height as callers address it (after rotation)
    uint16_t MemWidth;   // pixels per buffer row
    uint16_t MemHeight;  // buffer rows
    uint16_t InitColor;  // the value given to Image_Init; read by nothing
    uint16_t Rotation;   // 0, 90, 180 or 270 degrees
    uint16_t MirrorMode; // 0 none, 1 columns reversed, 2 rows reversed, 3 both
    uint16_t RowBytes;   // MemWidth / 8 rounded up
    uint16_t RowCount;   // equal to MemHeight
} ImageDef;

// The one canvas; all zero until Image_Init.
extern ImageDef Image;

// A time of day drawn as HH:MM:SS; each field below 100.
typedef struct {
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
} TimeDef;

// ---- canvas ----

// Binds the canvas to buffer (at least RowBytes * height bytes), width x
// height pixels in memory. Mirror mode becomes 1 (columns reversed), the
// mode the panel's GUI configuration undoes. Rotation 90 or 270 (or any value
// that is not 0 or 180) swaps the view's width and height. Without a buffer
// (NULL) nothing changes: the canvas stays as it was.
void Image_Init(uint8_t *buffer, uint16_t width, uint16_t height, uint16_t rotation, uint16_t value);
// Draws into another buffer of the same geometry.
void Gui_SelectImage(uint8_t *buffer);
// 0, 90, 180 or 270; other values are ignored. The view size is kept.
void Gui_SetRotate(uint16_t rotation);
// 0, 1, 2 or 3; other values are ignored.
void Gui_SetMirror(uint8_t mode);
// One view pixel: 255 sets it, any other value clears it; outside the view
// or the buffer nothing happens.
void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t value);
// Every buffer byte to the low 8 bits of value.
void Gui_Clear(uint16_t value);
// View pixels x_start <= x < x_end, y_start <= y < y_end to value.
void Gui_ClearWindows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value);
// Copies RowBytes * RowCount bytes from source, laid out like the buffer.
void Gui_DrawBitMap(const uint8_t *source);

// ---- shapes ----
// Shape coordinates count from 1: a point of size 1 at (x, y) sets view pixel
// (x - 1, y - 1).

// style 1: spread, a (2 * size - 1) square from (x - size, y - size);
// any other style: corner, a size square from (x - 1, y - 1).
void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style);
// style 0 solid, 1 dotted (every third point of the walk), else nothing.
// Each point is a spread point of size width.
void Gui_Draw_Line(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value,
                   uint32_t width, int32_t style);
// fill 1: solid lines for rows y_start .. y_end - 1; else the four edges.
// Nothing at all when a corner lies beyond the view.
void Gui_Draw_Rectangle(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value,
                        int32_t fill, uint32_t width);
// Midpoint circle; fill 0 outline, 1 filled, else nothing.
void Gui_Draw_Circle(uint16_t x_center, uint16_t y_center, uint16_t radius, uint16_t value, int32_t fill,
                     uint32_t width);

// ---- text ----
// Text is not shifted: a cell drawn at (x, y) has its top-left pixel there.
// A background of 0 is transparent; any other background fills the cell.
// Without a font, a string or a time record (NULL) nothing is drawn.

// Codes outside 32..126 draw nothing.
void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t code, const FontDef *font, uint16_t background,
                   uint16_t foreground);
// Wraps to the start column one line down at the right edge of the view, and
// back to the first line one cell further right at the bottom edge.
void Gui_Draw_Str(uint16_t x_start, uint16_t y_start, const char *text, const FontDef *font,
                  uint16_t background, uint16_t foreground);
// Decimal, most significant digit first; a negative number has a leading '-'.
void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const FontDef *font, uint16_t background,
                  uint16_t foreground);
// HH:MM:SS on row y, the colons in narrowed slots. A field of 100 or more
// shows as "--".
void Gui_draw_time(uint16_t x, uint16_t y, const TimeDef *time, const FontDef *font, uint16_t background,
                   uint16_t foreground);

#ifdef __cplusplus
}
#endif
