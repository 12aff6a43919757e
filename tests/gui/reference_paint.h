// The paint library written the straightforward way, pixel by pixel, as the
// reference the tests and the fuzz run compare the library with. Every
// operation draws into img.Buffer with the geometry of img (a copy of the
// canvas record), so it can run next to the library on a buffer of its own.
#pragma once

#include <cstdint>

#include "epd_gui.h"

namespace guiref {

void set_pixel(const ImageDef &img, uint16_t x, uint16_t y, uint16_t value);
void clear(const ImageDef &img, uint16_t value);
void clear_windows(const ImageDef &img, uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t value);
void draw_bitmap(const ImageDef &img, const uint8_t *source);
void point(const ImageDef &img, uint16_t x, uint16_t y, uint16_t value, uint32_t size, int32_t style);
void line(const ImageDef &img, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t value,
          uint32_t width, int32_t style);
void rectangle(const ImageDef &img, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t value,
               int32_t fill, uint32_t width);
void circle(const ImageDef &img, uint16_t xc, uint16_t yc, uint16_t r, uint16_t value, int32_t fill,
            uint32_t width);
void character(const ImageDef &img, uint16_t x, uint16_t y, uint8_t code, const FontDef *font, uint16_t bg,
               uint16_t fg);
void string(const ImageDef &img, uint16_t x0, uint16_t y0, const char *text, const FontDef *font, uint16_t bg,
            uint16_t fg);
void number(const ImageDef &img, uint16_t x, uint16_t y, int32_t n, const FontDef *font, uint16_t bg,
            uint16_t fg);
void time(const ImageDef &img, uint16_t x, uint16_t y, const TimeDef *t, const FontDef *font, uint16_t bg,
          uint16_t fg);

} // namespace guiref
