// The panel operations, written once over the panel transport.
//
// Commands and their few parameter bytes go through epd_port_command /
// epd_port_data; planes and windows go through the port's run senders.
// Pictures stream straight from the caller's memory.
#include "epd_transport.h"
#include "epd_ops.h"
#include "epd_script.h"
#if EPD_PORT_PI_OPERATIONS
#include "epd_ops_pi.h"
#endif

namespace {

constexpr uint32_t kFrameBytes = 800u / 8u * 480u; // one panel frame: 480 rows of 100 bytes

// Power setting, booster soft-start and power-on of the full-refresh and GUI
// configurations, before their panel setting.
constexpr uint8_t kFullPowerUp[] = {
    EPD_CMD_POWER_SETTING,
    4,
    0x07,
    0x07,
    0x3F,
    0x3F,
    EPD_CMD_BOOSTER_SOFT_START,
    4,
    0x17,
    0x17,
    0x28,
    0x17,
    EPD_CMD_POWER_ON,
    EPD_STEP_POWER_ON_PAUSE | EPD_STEP_BUSY,
};
// ... and after it: 800 x 480, dual SPI off, 1 bits black, timing.
constexpr uint8_t kFullTail[] = {
    EPD_CMD_RESOLUTION,
    4,
    0x03,
    0x20,
    0x01,
    0xE0, // 800 columns, 480 rows, high byte first
    EPD_CMD_DUAL_SPI,
    1,
    0x00,
    EPD_CMD_BORDER_POLARITY,
    2,
    0x10,
    0x07,
    EPD_CMD_TIMING,
    1,
    0x22,
};
// Partial refresh: powered, temperature forced to 0x6E.
constexpr uint8_t kPartConfiguration[] = {
    EPD_CMD_PANEL_SETTING,
    1,
    0x1F,
    EPD_CMD_POWER_ON,
    EPD_STEP_POWER_ON_PAUSE | EPD_STEP_BUSY,
    EPD_CMD_CASCADE,
    1,
    0x02,
    EPD_CMD_FORCE_TEMPERATURE,
    1,
    0x6E,
};
// Power off (BUSY low until done, no pause before the wait), deep sleep with
// its check code. Command 0x50 takes a single byte here.
constexpr uint8_t kDeepSleep[] = {
    EPD_CMD_BORDER_POLARITY, 1, 0xF7, EPD_CMD_POWER_OFF, EPD_STEP_BUSY, EPD_CMD_DEEP_SLEEP, 1, 0xA5,
};
// The refresh: the build's pause, then the wait while the panel redraws.
constexpr uint8_t kUpdate[] = {EPD_CMD_REFRESH, EPD_STEP_REFRESH_PAUSE | EPD_STEP_BUSY};
#if EPD_PORT_PI_OPERATIONS
// Fast full refresh: panel setting and polarity before power-on, another
// booster soft-start after it, temperature forced to 0x5A.
constexpr uint8_t kFastConfiguration[] = {
    EPD_CMD_PANEL_SETTING,
    1,
    0x1F,
    EPD_CMD_BORDER_POLARITY,
    2,
    0x10,
    0x07,
    EPD_CMD_POWER_ON,
    EPD_STEP_POWER_ON_PAUSE | EPD_STEP_BUSY,
    EPD_CMD_BOOSTER_SOFT_START,
    4,
    0x27,
    0x27,
    0x18,
    0x17,
    EPD_CMD_CASCADE,
    1,
    0x02,
    EPD_CMD_FORCE_TEMPERATURE,
    1,
    0x5A,
};
#endif

void command(uint8_t c) { epd_port_command(c); }
void data(uint8_t d) { epd_port_data(d); }

void reset_pulse() {
    epd_port_reset_line(0);
    epd_port_sleep_ms(10);
    epd_port_reset_line(1);
    epd_port_sleep_ms(10);
}

void fill_plane(uint8_t plane_command, uint8_t value) {
    command(plane_command);
    epd_port_data_fill(value, kFrameBytes);
}

#if EPD_PORT_PI_OPERATIONS
void load_plane(uint8_t plane_command, const unsigned char *datas) {
    command(plane_command);
    epd_port_data_run(datas, kFrameBytes);
}
#endif

// Command 0x90 for a window of w columns and h rows at (x_start, y_start).
// The controller wants the start and, for the end, the value one below the
// last column (row): bytes 3/4 and 7/8 are the high and low byte of
// x_end - 1 and y_end - 1. Taking the high byte of the decremented value
// keeps the borrow when the low byte of the end is 0x00 (an end of 256 is
// sent as 0x00 0xFF, not 0x01 0xFF, which would move the edge 255 pixels).
//
// Each field is two bytes. A window whose start or end value does not fit
// them cannot be told to the controller: one row at row 0 (or one column at
// column 0) would need the value -1, which wraps to 0xFFFF, and a start or
// end past 0xFFFF would lose its high bits. Loading such a window would put
// its bytes somewhere else, so a partial write whose window cannot be
// expressed sends nothing at all: no polarity, no window, no data, no
// refresh. Every other window goes out exactly as before.
struct WindowBytes {
    uint8_t b[9];
};

bool window_bytes(uint32_t x_start, uint32_t y_start, uint32_t w, uint32_t h, WindowBytes &out) {
    const uint64_t x_end = uint64_t{x_start} + w, y_end = uint64_t{y_start} + h; // one past the last
    if (x_end < 2u || y_end < 2u) return false;
    const uint64_t x_before_end = x_end - 2u, y_before_end = y_end - 2u;
    if (x_start > 0xFFFFu || y_start > 0xFFFFu || x_before_end > 0xFFFFu || y_before_end > 0xFFFFu)
        return false;
    out = {{
        static_cast<uint8_t>(x_start >> 8),
        static_cast<uint8_t>(x_start),
        static_cast<uint8_t>(x_before_end >> 8),
        static_cast<uint8_t>(x_before_end),
        static_cast<uint8_t>(y_start >> 8),
        static_cast<uint8_t>(y_start),
        static_cast<uint8_t>(y_before_end >> 8),
        static_cast<uint8_t>(y_before_end),
        0x01,
    }};
    return true;
}

// The head every partial write starts with: partial polarity, partial mode,
// the window, then the new-data plane command. Returns false, having sent
// nothing, for a window the controller cannot be told (see window_bytes).
bool partial_head(uint32_t x_start, uint32_t y_start, uint32_t w, uint32_t h) {
    WindowBytes window;
    if (!window_bytes(x_start, y_start, w, h, window)) return false;
    epd_play(EPD_SCRIPT_PARTIAL_POLARITY);
    command(EPD_CMD_PARTIAL_IN);
    command(EPD_CMD_PARTIAL_WINDOW);
    for (uint8_t b : window.b) data(b);
    command(EPD_CMD_NEW_DATA);
    return true;
}

// The full-refresh and GUI configurations differ only in the panel setting
// byte (bit 2 chooses the horizontal scan direction).
void full_configuration(uint8_t panel_setting) {
    reset_pulse();
    epd_play(kFullPowerUp);
    command(EPD_CMD_PANEL_SETTING);
    data(panel_setting);
    epd_play(kFullTail);
}

} // namespace

extern "C" {

void EPD_Init(void) { full_configuration(0x1F); }

void EPD_Init_Part(void) {
    reset_pulse();
    epd_play(kPartConfiguration);
}

void EPD_Update(void) { epd_play(kUpdate); }

void EPD_WhiteScreen_White(void) {
    fill_plane(EPD_CMD_OLD_DATA, 0x00);
    fill_plane(EPD_CMD_NEW_DATA, 0x00);
    EPD_Update();
}

void EPD_WhiteScreen_White_Basemap(void) {
    fill_plane(EPD_CMD_OLD_DATA, 0xFF);
    fill_plane(EPD_CMD_NEW_DATA, 0x00);
    EPD_Update();
}

void EPD_Dis_Part_RAM(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                      const unsigned char *datas_B, const unsigned char *datas_C,
                      const unsigned char *datas_D, const unsigned char *datas_E, unsigned char num,
                      uint32_t PART_COLUMN, uint32_t PART_LINE) {
    if (!partial_head(x_start, y_start, num * PART_LINE, PART_COLUMN)) return;
    // The strip always carries all five glyphs, row by row, left to right;
    // num narrows only the window the controller is told about.
    const unsigned char *const strip[5] = {datas_A, datas_B, datas_C, datas_D, datas_E};
    const uint32_t row_bytes = PART_LINE / 8u;
    for (uint32_t r = 0; r < PART_COLUMN; r++) {
        const uint32_t row = (r * PART_LINE) / 8u;
        for (const unsigned char *glyph : strip) epd_port_data_run(glyph + row, row_bytes);
    }
}

void EPD_Dis_Part_Time(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                       const unsigned char *datas_B, const unsigned char *datas_C,
                       const unsigned char *datas_D, const unsigned char *datas_E, unsigned char num,
                       uint32_t PART_COLUMN, uint32_t PART_LINE) {
    WindowBytes window;
    if (!window_bytes(x_start, y_start, num * PART_LINE, PART_COLUMN, window))
        return; // a window that cannot be told: no refresh, no leaving partial mode either
    EPD_Dis_Part_RAM(x_start, y_start, datas_A, datas_B, datas_C, datas_D, datas_E, num, PART_COLUMN,
                     PART_LINE);
    EPD_Update();
    command(EPD_CMD_PARTIAL_OUT);
}

void EPD_DeepSleep(void) { epd_play(kDeepSleep); }

#if EPD_PORT_PI_OPERATIONS

void EPD_Init_Gui(void) { full_configuration(0x1B); }

void EPD_Init_Fast(void) {
    reset_pulse();
    epd_play(kFastConfiguration);
}

void EPD_WhiteScreen_ALL(const unsigned char *datas) {
    fill_plane(EPD_CMD_OLD_DATA, 0x00);
    load_plane(EPD_CMD_NEW_DATA, datas);
    EPD_Update();
}

void EPD_WhiteScreen_ALL_Fast(const unsigned char *datas) { EPD_WhiteScreen_ALL(datas); }

void EPD_WhiteScreen_Black(void) {
    fill_plane(EPD_CMD_OLD_DATA, 0x00);
    fill_plane(EPD_CMD_NEW_DATA, 0xFF);
    EPD_Update();
}

void EPD_SetRAMValue_BaseMap(const unsigned char *datas) {
    fill_plane(EPD_CMD_OLD_DATA, 0xFF);
    load_plane(EPD_CMD_NEW_DATA, datas);
    EPD_Update();
}

void EPD_Dis_Part(uint32_t x_start, uint32_t y_start, const unsigned char *datas, uint32_t PART_COLUMN,
                  uint32_t PART_LINE) {
    if (!partial_head(x_start, y_start, PART_LINE, PART_COLUMN)) return;
    epd_port_data_run(datas, (PART_COLUMN * PART_LINE) / 8u);
    EPD_Update();
}

void EPD_Dis_PartAll(const unsigned char *datas) {
    (void)partial_head(0, 0, 800, 480); // always expressible
    epd_port_data_run(datas, kFrameBytes);
    EPD_Update();
}

#endif // EPD_PORT_PI_OPERATIONS

} // extern "C"
