// The panel operations, written once over the panel transport.
//
// Commands and their few parameter bytes go through epd_port_command /
// epd_port_data; planes and windows go through the port's run senders.
// Pictures stream straight from the caller's memory.
#include "epd_transport.h"
#include "epd_ops.h"
#if EPD_PORT_PI_OPERATIONS
#include "epd_ops_pi.h"
#endif

namespace {

constexpr uint32_t kFrameBytes = 800u / 8u * 480u;  // one panel frame: 480 rows of 100 bytes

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
void send_window(uint32_t x_start, uint32_t y_start, uint32_t w, uint32_t h) {
    const uint32_t x_before_end = x_start + w - 1u - 1u;
    const uint32_t y_before_end = y_start + h - 1u - 1u;
    command(0x90);
    data(static_cast<uint8_t>(x_start >> 8));
    data(static_cast<uint8_t>(x_start));
    data(static_cast<uint8_t>(x_before_end >> 8));
    data(static_cast<uint8_t>(x_before_end));
    data(static_cast<uint8_t>(y_start >> 8));
    data(static_cast<uint8_t>(y_start));
    data(static_cast<uint8_t>(y_before_end >> 8));
    data(static_cast<uint8_t>(y_before_end));
    data(0x01);
}

// The head every partial write starts with: partial polarity, partial mode,
// the window, then the new-data plane command.
void partial_head(uint32_t x_start, uint32_t y_start, uint32_t w, uint32_t h) {
    command(0x50);
    data(0xA9);
    data(0x07);
    command(0x91);
    send_window(x_start, y_start, w, h);
    command(0x13);
}

// The eleven steps shared by EPD_Init and EPD_Init_Gui; they differ only in
// the panel setting byte (bit 2 chooses the horizontal scan direction).
void full_configuration(uint8_t panel_setting) {
    reset_pulse();
    command(0x01);
    data(0x07);
    data(0x07);
    data(0x3F);
    data(0x3F);
    command(0x06);
    data(0x17);
    data(0x17);
    data(0x28);
    data(0x17);
    command(0x04);
    epd_port_sleep_ms(100);
    epd_port_busy_wait();
    command(0x00);
    data(panel_setting);
    command(0x61);
    data(0x03);  // 800 columns, high byte first
    data(0x20);
    data(0x01);  // 480 rows
    data(0xE0);
    command(0x15);
    data(0x00);
    command(0x50);
    data(0x10);
    data(0x07);
    command(0x60);
    data(0x22);
}

}  // namespace

extern "C" {

void EPD_Init(void) { full_configuration(0x1F); }

void EPD_Init_Part(void) {
    reset_pulse();
    command(0x00);
    data(0x1F);
    command(0x04);
    epd_port_sleep_ms(100);
    epd_port_busy_wait();
    command(0xE0);
    data(0x02);
    command(0xE5);
    data(0x6E);
}

void EPD_Update(void) {
    command(0x12);
    epd_port_sleep_ms(EPD_PORT_REFRESH_PAUSE_MS);
    epd_port_busy_wait();
}

void EPD_WhiteScreen_White(void) {
    fill_plane(0x10, 0x00);
    fill_plane(0x13, 0x00);
    EPD_Update();
}

void EPD_WhiteScreen_White_Basemap(void) {
    fill_plane(0x10, 0xFF);
    fill_plane(0x13, 0x00);
    EPD_Update();
}

void EPD_Dis_Part_RAM(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                      const unsigned char *datas_B, const unsigned char *datas_C,
                      const unsigned char *datas_D, const unsigned char *datas_E,
                      unsigned char num, uint32_t PART_COLUMN, uint32_t PART_LINE) {
    partial_head(x_start, y_start, num * PART_LINE, PART_COLUMN);
    const uint32_t row_bytes = PART_LINE / 8u;
    for (uint32_t r = 0; r < PART_COLUMN; r++) {
        const uint32_t row = (r * PART_LINE) / 8u;
        epd_port_data_run(datas_A + row, row_bytes);
        epd_port_data_run(datas_B + row, row_bytes);
        epd_port_data_run(datas_C + row, row_bytes);
        epd_port_data_run(datas_D + row, row_bytes);
        epd_port_data_run(datas_E + row, row_bytes);
    }
}

void EPD_Dis_Part_Time(uint32_t x_start, uint32_t y_start, const unsigned char *datas_A,
                       const unsigned char *datas_B, const unsigned char *datas_C,
                       const unsigned char *datas_D, const unsigned char *datas_E,
                       unsigned char num, uint32_t PART_COLUMN, uint32_t PART_LINE) {
    EPD_Dis_Part_RAM(x_start, y_start, datas_A, datas_B, datas_C, datas_D, datas_E, num,
                     PART_COLUMN, PART_LINE);
    EPD_Update();
    command(0x92);
}

void EPD_DeepSleep(void) {
    command(0x50);
    data(0xF7);
    command(0x02);
    epd_port_busy_wait();
    command(0x07);
    data(0xA5);
}

#if EPD_PORT_PI_OPERATIONS

void EPD_Init_Gui(void) { full_configuration(0x1B); }

void EPD_Init_Fast(void) {
    reset_pulse();
    command(0x00);
    data(0x1F);
    command(0x50);
    data(0x10);
    data(0x07);
    command(0x04);
    epd_port_sleep_ms(100);
    epd_port_busy_wait();
    command(0x06);
    data(0x27);
    data(0x27);
    data(0x18);
    data(0x17);
    command(0xE0);
    data(0x02);
    command(0xE5);
    data(0x5A);
}

void EPD_WhiteScreen_ALL(const unsigned char *datas) {
    fill_plane(0x10, 0x00);
    load_plane(0x13, datas);
    EPD_Update();
}

void EPD_WhiteScreen_ALL_Fast(const unsigned char *datas) { EPD_WhiteScreen_ALL(datas); }

void EPD_WhiteScreen_Black(void) {
    fill_plane(0x10, 0x00);
    fill_plane(0x13, 0xFF);
    EPD_Update();
}

void EPD_SetRAMValue_BaseMap(const unsigned char *datas) {
    fill_plane(0x10, 0xFF);
    load_plane(0x13, datas);
    EPD_Update();
}

void EPD_Dis_Part(uint32_t x_start, uint32_t y_start, const unsigned char *datas,
                  uint32_t PART_COLUMN, uint32_t PART_LINE) {
    partial_head(x_start, y_start, PART_LINE, PART_COLUMN);
    epd_port_data_run(datas, (PART_COLUMN * PART_LINE) / 8u);
    EPD_Update();
}

void EPD_Dis_PartAll(const unsigned char *datas) {
    partial_head(0, 0, 800, 480);
    epd_port_data_run(datas, kFrameBytes);
    EPD_Update();
}

#endif  // EPD_PORT_PI_OPERATIONS

}  // extern "C"
