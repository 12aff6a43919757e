// The panel link both Raspberry Pi bindings share (see epd_pi_link.h).
#include "epd_pi_link.h"

#include <stdarg.h>
#include <stdio.h>

#include "epd_panel.h"

namespace {

uint8_t g_last_command;
bool g_block_transfers;
bool g_link_failed;
// A copy: the caller's string need not outlive EPD_GPIO_Check.
char g_program_name[64] = "epd";
// EPD_GPIO_Init was called; EPD_GPIO_Check says so when it was not.
bool g_init_called;
// The last failure line reported, without its newline, and how many were
// reported since EPD_GPIO_Init. The longest line the link makes (a set-up
// line with a 63-character program name) is well under the size.
char g_last_error[512];
unsigned g_error_count;

} // namespace

namespace epd_pi_link {

uint8_t last_command() { return g_last_command; }
bool block_transfers() { return g_block_transfers; }
bool link_failed() { return g_link_failed; }
void fail_link() { g_link_failed = true; }
const char *program_name() { return g_program_name; }

void report(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_last_error, sizeof g_last_error, format, args);
    va_end(args);
    g_error_count++;
    fprintf(stream, "%s\n", g_last_error);
    fflush(stream);
}

void command(uint8_t byte) {
    g_last_command = byte;
    if (!g_link_failed) send_byte(byte, 0);
}

void data(uint8_t byte) {
    if (!g_link_failed) send_byte(byte, 1);
}

// Byte by byte, every byte its own transfer after its own DC write; or, with
// block transfers on, one DC write and the run in blocks.
void data_run(const uint8_t *data, uint32_t count) {
    if (g_block_transfers) {
        if (!g_link_failed && count > 0) send_block(data, 0, count);
        return;
    }
    for (uint32_t i = 0; i < count && !g_link_failed; i++) send_byte(data[i], 1);
}

void data_fill(uint8_t value, uint32_t count) {
    if (g_block_transfers) {
        if (!g_link_failed && count > 0) send_block(NULL, value, count);
        return;
    }
    for (uint32_t i = 0; i < count && !g_link_failed; i++) send_byte(value, 1);
}

void init_started() {
    g_init_called = true;
    g_link_failed = false;
    g_last_error[0] = '\0';
    g_error_count = 0;
}

int check_opening(const char *program) {
    snprintf(g_program_name, sizeof g_program_name, "%s",
             program != NULL && program[0] != '\0' ? program : "epd");
    if (!g_init_called) {
        report(stderr, "%s: the panel link is not set up: call EPD_GPIO_Init first", g_program_name);
        return setup_failed();
    }
    return g_link_failed ? 1 : 0;
}

int setup_failed() {
    fflush(stderr);
    g_link_failed = true;
    return 1;
}

bool busy_limit_reached(uint64_t waited_ms) { return waited_ms >= EPD_BUSY_TIMEOUT_MS; }

void report_abandoned_wait() {
    report(stdout, "epd: BUSY still low %u ms after command 0x%02X, busy wait abandoned", EPD_BUSY_TIMEOUT_MS,
           g_last_command);
}

} // namespace epd_pi_link

extern "C" {

void EPD_Set_Block_Transfers(int on) { g_block_transfers = on != 0; }

const char *EPD_GPIO_Last_Error(void) { return g_last_error; }

unsigned EPD_GPIO_Error_Count(void) { return g_error_count; }

void Epaper_Write_Command(unsigned char command) { epd_pi_link::command(command); }

void Epaper_Write_Data(unsigned char datas) { epd_pi_link::data(datas); }

void lcd_chkstatus(void) { epd_pi_link::busy_wait(); }

} // extern "C"
