// The canvas: the one global record, its settings, single pixels, and the
// operations on the whole buffer or a window of it.
//
// Each operation reads the record when it starts and derives from it the
// placement of the view on the buffer (epd_raster.h); nothing is kept
// between calls, so a caller that writes the record's fields is drawn with
// what it wrote.
#include <stddef.h>
#include <string.h>

#include "epd_gui.h"
#include "epd_raster.h"

using gui_raster::kInk;

ImageDef Image;

void Image_Init(uint8_t *buffer, uint16_t width, uint16_t height, uint16_t rotation, uint16_t value) {
    // No buffer, no canvas: the record stays as it was.
    if (buffer == NULL) return;
    Image.Buffer = buffer;
    Image.MemWidth = width;
    Image.MemHeight = height;
    Image.InitColor = value;
    Image.RowBytes = static_cast<uint16_t>(width % 8 == 0 ? width / 8 : width / 8 + 1);
    Image.RowCount = height;
    Image.Rotation = rotation;
    Image.MirrorMode = 1;
    if (rotation == 0 || rotation == 180) {
        Image.ViewWidth = width;
        Image.ViewHeight = height;
    } else {
        Image.ViewWidth = height;
        Image.ViewHeight = width;
    }
}

void Gui_SelectImage(uint8_t *buffer) { Image.Buffer = buffer; }

void Gui_SetRotate(uint16_t rotation) {
    if (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270) {
        Image.Rotation = rotation;
    }
}

void Gui_SetMirror(uint8_t mode) {
    if (mode <= 3) Image.MirrorMode = mode;
}

void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t value) {
    if (value == kInk) {
        gui_raster::pixel<true>(x, y);
    } else {
        gui_raster::pixel<false>(x, y);
    }
}

void Gui_Clear(uint16_t value) {
    const size_t bytes = static_cast<size_t>(Image.RowBytes) * Image.RowCount;
    if (bytes == 0) return;
    memset(Image.Buffer, value & 0xFF, bytes);
}

void Gui_ClearWindows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end, uint16_t value) {
    const gui_raster::Raster m = gui_raster::raster();
    if (!m.ok) return;
    // Pixels at or beyond the view size are dropped.
    const int32_t xe = gui_raster::min32(x_end, m.view_w);
    const int32_t ye = gui_raster::min32(y_end, m.view_h);
    if (x_start >= xe || y_start >= ye) return;
    gui_raster::fill_view_rect(m, x_start, xe - 1, y_start, ye - 1, value == kInk);
}

void Gui_DrawBitMap(const uint8_t *source) {
    const size_t bytes = static_cast<size_t>(Image.RowBytes) * Image.RowCount;
    if (bytes == 0) return;
    memcpy(Image.Buffer, source, bytes);
}
