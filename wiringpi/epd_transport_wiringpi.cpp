// The panel transport over wiringPi.
//
// Pins in wiringPi numbering: RST 0, BUSY 5, DC 6, CS 10. Pin 10 is SPI0's
// CE0 taken over as a plain output, so every byte gets its own chip-select
// frame by hand: CS high, CS low, DC for the byte's kind, the one-byte
// transfer on channel 0, CS high again. With block transfers on, a run of
// data bytes gets one frame: CS high, CS low, DC high, the bytes in a few
// transfers, CS high.
//
// wiringPi ends the process itself when wiringPiSetup or wiringPiSPISetup
// fails, unless WIRINGPI_CODES is set; then their -1 is kept for
// EPD_GPIO_Check. A transfer that fails later is reported once, and from
// then on nothing more is sent to the panel.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include "epd_busy_report.h"
#include "epd_panel.h"
#include "epd_port.h"

// wiringPiSPIDataRW overwrites its buffer with what comes back, so a block
// goes out through a copy of this size on the stack.
static const uint32_t kBlockCopy = 256;

// Last command byte sent; only used to say which busy wait timed out.
static uint8_t last_command;
static int block_transfers;
static int init_called;
static int setup_result;
static int spi_result;
static int link_failed;
// The name failure lines start with, from EPD_GPIO_Check (a copy: the
// caller's string need not outlive the call).
static char program_name[64] = "epd";

static int transferred(int result, int count) {
    if (result == count) return 1;
    const int error = errno;
    fprintf(stderr,
            "%s: SPI transfer failed after command 0x%02X (wiringPiSPIDataRW returned %d: %s); "
            "nothing more is sent to the panel\n",
            program_name, last_command, result, strerror(error));
    fflush(stderr);
    link_failed = 1;
    return 0;
}

static void write_byte(uint8_t byte, int dc_level) {
    if (link_failed) return;
    unsigned char copy = byte; // the transfer overwrites it with what comes back
    digitalWrite(EPD_CS_PIN, 1);
    digitalWrite(EPD_CS_PIN, 0);
    digitalWrite(EPD_DC_PIN, dc_level);
    const int result = wiringPiSPIDataRW(EPD_SPI_CHANNEL, &copy, 1);
    digitalWrite(EPD_CS_PIN, 1);
    transferred(result, 1);
}

// One chip-select frame around a whole run; `data` NULL means `count`
// copies of `value`.
static void write_block(const uint8_t *data, uint8_t value, uint32_t count) {
    if (link_failed || count == 0) return;
    unsigned char copy[kBlockCopy];
    digitalWrite(EPD_CS_PIN, 1);
    digitalWrite(EPD_CS_PIN, 0);
    digitalWrite(EPD_DC_PIN, 1);
    while (count > 0) {
        const uint32_t n = count < kBlockCopy ? count : kBlockCopy;
        if (data != NULL) {
            memcpy(copy, data, n);
            data += n;
        } else {
            memset(copy, value, n);
        }
        if (!transferred(wiringPiSPIDataRW(EPD_SPI_CHANNEL, copy, static_cast<int>(n)), static_cast<int>(n)))
            break;
        count -= n;
    }
    digitalWrite(EPD_CS_PIN, 1);
}

namespace epd_wiringpi {

void command(uint8_t byte) {
    last_command = byte;
    write_byte(byte, 0);
}

void data(uint8_t byte) { write_byte(byte, 1); }

void busy_wait() {
    if (link_failed) return;
    // millis() counts on a monotonic clock from set-up; it wraps after 49
    // days, and the unsigned difference stays right across it.
    const unsigned int start_ms = millis();
    while (digitalRead(EPD_BUSY_PIN) == 0) {
        if (epd_busy_limit_reached(millis() - start_ms)) {
            epd_report_abandoned_wait(last_command);
            return;
        }
        delay(EPD_BUSY_POLL_MS);
    }
}

void data_run(const uint8_t *data, uint32_t count) {
    if (block_transfers) {
        write_block(data, 0, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++) write_byte(data[i], 1);
}

void data_fill(uint8_t value, uint32_t count) {
    if (block_transfers) {
        write_block(NULL, value, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++) write_byte(value, 1);
}

} // namespace epd_wiringpi

extern "C" {

void EPD_GPIO_Init(void) {
    init_called = 1;
    link_failed = 0;
    printf("Init gpio for wiringpi\r\n");
    setup_result = wiringPiSetup();
    if (setup_result < 0) printf("wiringPi lib init failed! \r\n");
    pinMode(EPD_CS_PIN, OUTPUT);
    pinMode(EPD_RST_PIN, OUTPUT);
    pinMode(EPD_DC_PIN, OUTPUT);
    pinMode(EPD_BUSY_PIN, INPUT);
    pullUpDnControl(EPD_BUSY_PIN, PUD_UP);
    spi_result = wiringPiSPISetup(EPD_SPI_CHANNEL, EPD_SPI_SPEED);
}

int EPD_GPIO_Check(const char *program) {
    snprintf(program_name, sizeof program_name, "%s",
             program != NULL && program[0] != '\0' ? program : "epd");
    const char *p = program_name;
    if (!init_called) {
        fprintf(stderr, "%s: the panel link is not set up: call EPD_GPIO_Init first\n", p);
        link_failed = 1;
        return 1;
    }
    if (link_failed) return 1;
    if (setup_result < 0) {
        fprintf(stderr,
                "%s: wiringPi cannot reach the GPIO pins (wiringPiSetup returned %d): may this "
                "user open /dev/gpiomem (group gpio)?\n",
                p, setup_result);
        link_failed = 1;
        return 1;
    }
    if (spi_result < 0) {
        fprintf(stderr,
                "%s: SPI channel 0 cannot be opened (wiringPiSPISetup returned %d): is SPI "
                "enabled (dtparam=spi=on)?\n",
                p, spi_result);
        link_failed = 1;
        return 1;
    }
    return 0;
}

void EPD_Set_Block_Transfers(int on) { block_transfers = on != 0; }

void Epaper_Write_Command(unsigned char command) { epd_wiringpi::command(command); }

void Epaper_Write_Data(unsigned char datas) { epd_wiringpi::data(datas); }

void lcd_chkstatus(void) { epd_wiringpi::busy_wait(); }

} // extern "C"
