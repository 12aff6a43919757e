// EPD_Dis_PartAll of the firmware: a window picture placed in a white frame.
#include "epd_mcu.h"
#include "epd_ops.h"
#include "epd_script.h"

namespace {

constexpr uint32_t kPanelWidth = 800;
constexpr uint32_t kPanelHeight = 480;
constexpr uint32_t kRowBytes = kPanelWidth / 8;

// Whether v lies in [start, start + length): written so that no sum can
// wrap, whatever the caller passed.
bool within(uint32_t v, uint32_t start, uint32_t length) { return v >= start && v - start < length; }

} // namespace

extern "C" void EPD_Dis_PartAll(uint32_t x_start, uint32_t y_start, const unsigned char *datas,
                                uint32_t PART_COLUMN, uint32_t PART_LINE) {
    const uint32_t line_bytes = PART_LINE / 8u; // the picture's bytes per row
    const uint32_t width = line_bytes * 8u;     // its whole-byte width in pixels
    const bool aligned = (x_start % 8u) == 0u;

    epd_play(EPD_SCRIPT_PARTIAL_POLARITY); // a 1 bit is white
    EPD_W21_WriteCMD(EPD_CMD_NEW_DATA);
    for (uint32_t j = 0; j < kPanelHeight; j++) {
        const bool row_inside = within(j, y_start, PART_COLUMN);
        const unsigned char *row = row_inside ? datas + line_bytes * (j - y_start) : nullptr;
        for (uint32_t i = 0; i < kRowBytes; i++) {
            const uint32_t x = 8u * i; // the byte's leftmost pixel
            uint8_t out = 0xFF;
            if (!row_inside) {
                // white
            } else if (aligned) {
                if (within(x, x_start, width)) out = row[(x - x_start) / 8u];
            } else {
                // Shifted by a part of a byte: each pixel from its own place
                // in the picture, white where the window does not reach.
                for (uint32_t b = 0; b < 8u; b++) {
                    if (!within(x + b, x_start, width)) continue;
                    const uint32_t c = x + b - x_start;
                    if ((row[c / 8u] & (0x80u >> (c % 8u))) == 0u) out &= static_cast<uint8_t>(~(0x80u >> b));
                }
            }
            EPD_W21_WriteDATA(out);
        }
    }
    EPD_Update();
}
