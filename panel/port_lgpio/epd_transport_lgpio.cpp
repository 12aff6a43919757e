// The panel transport over lgpio, through pi_gpio.
//
// Lines are BCM numbers on the header's GPIO chip: RST 17, DC 25, BUSY 24.
// The SPI device drives chip select itself for every transfer: one byte per
// transfer by default, up to spidev's 4096 bytes per transfer for the runs
// of data bytes when block transfers are on.
//
// Every line write, BUSY read and SPI write is checked through pi_gpio's
// status query. The first failure is reported once on standard error; from
// then on nothing more goes to the panel (a half-sent plane with the wrong
// DC levels would show garbage as if all were well) and busy waits return at
// once. EPD_GPIO_Check reports set-up failures and, afterwards, says whether
// the link failed.
#include <lgpio.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "epd_busy_report.h"
#include "epd_panel.h"
#include "epd_port.h"
#include "pi_gpio.h"

// spidev takes at most this many bytes per transfer (its bufsiz default).
static const uint32_t kMaxBlock = 4096;
// The largest advance of the wall clock between two of a busy wait's reads
// that counts as time spent waiting: a poll takes microseconds (1 ms in
// block mode), so a bigger jump is the clock being set, and counts nothing.
static const uint64_t kMaxClockAdvanceNs = 1000000000u;
// Back-to-back BUSY reads (byte mode) between two reads of the wall clock:
// 256 reads of about 2 us each is about half a millisecond.
static const uint32_t kPollsPerClockRead = 256;

// Last command byte sent; only used to say where something failed.
static uint8_t last_command;
static int block_transfers;
static int init_called;
// A write to the panel failed (or the set-up check did): send nothing more.
static int link_failed;
// The name failure lines start with, from EPD_GPIO_Check (a copy: the
// caller's string need not outlive the call).
static char program_name[64] = "epd";
// A block of one repeated byte, for plane fills in block mode.
static uint8_t fill_block[kMaxBlock];

static void report_failure(const char *what, int status) {
    fprintf(stderr, "%s: %s failed after command 0x%02X (%s, %d); nothing more is sent to the panel\n",
            program_name, what, last_command, lguErrorText(status), status);
    fflush(stderr);
    link_failed = 1;
}

// True when the last pi_gpio call gave `want` (or anything >= 0 for -1).
static int succeeded(const char *what, int want) {
    const int status = LG_last_status();
    if (want < 0 ? status >= 0 : status == want) return 1;
    report_failure(what, status);
    return 0;
}

static void send_byte(uint8_t byte, int dc_level) {
    if (link_failed) return;
    Lgpio_write_pin(EPD_DC_PIN, dc_level);
    if (!succeeded("DC line write", -1)) return;
    LG_SPI_writebyte(byte);
    succeeded("SPI write", 1);
}

// DC high once, then the run in transfers of at most kMaxBlock bytes;
// `data` NULL sends `count` copies of `value`.
static void send_block(const uint8_t *data, uint8_t value, uint32_t count) {
    if (link_failed || count == 0) return;
    if (data == NULL) memset(fill_block, value, sizeof fill_block);
    Lgpio_write_pin(EPD_DC_PIN, 1);
    if (!succeeded("DC line write", -1)) return;
    while (count > 0) {
        const uint32_t n = count < kMaxBlock ? count : kMaxBlock;
        LG_SPI_write_bytes(data != NULL ? data : fill_block, static_cast<int>(n));
        if (!succeeded("SPI write", static_cast<int>(n))) return;
        if (data != NULL) data += n;
        count -= n;
    }
}

namespace epd_lgpio {

void command(uint8_t byte) {
    last_command = byte;
    send_byte(byte, 0);
}

void data(uint8_t byte) { send_byte(byte, 1); }

void busy_wait() {
    if (link_failed) return;
    // lguTimestamp is the wall clock, which NTP may set back or forward at
    // any moment: add up the advances between consecutive reads, skipping
    // backward steps and jumps beyond kMaxClockAdvanceNs, instead of
    // subtracting a start time.
    uint64_t waited_ns = 0;
    uint64_t last_ns = lguTimestamp();
    // In byte mode the reads come back to back, a few microseconds each: the
    // clock is read after every kPollsPerClockRead of them, which keeps the
    // limit within a fraction of a millisecond and the gap between two clock
    // reads far below kMaxClockAdvanceNs. Block mode rests 1 ms per read and
    // reads the clock every time.
    const uint32_t polls_per_clock_read = block_transfers ? 1 : kPollsPerClockRead;
    uint32_t polls = 0;
    for (;;) {
        const uint8_t level = Lgpio_read_pin(EPD_BUSY_PIN);
        // lgpio gives 0, 1 or a negative status (-1 to -255 at most), which
        // Lgpio_read_pin hands back as its low byte: 0 is always a good low
        // read, and only anything else needs the status itself.
        if (level != 0) {
            if (!succeeded("BUSY line read", -1)) return;
            if (level == 1) return;
        }
        if (++polls < polls_per_clock_read) continue;
        polls = 0;
        const uint64_t now_ns = lguTimestamp();
        if (now_ns > last_ns && now_ns - last_ns <= kMaxClockAdvanceNs) waited_ns += now_ns - last_ns;
        last_ns = now_ns;
        if (epd_busy_limit_reached(waited_ns / 1000000u)) {
            epd_report_abandoned_wait(last_command);
            return;
        }
        // A refresh keeps BUSY low for seconds: in block mode, rest instead of
        // spinning a core through it.
        if (block_transfers) delay(1);
    }
}

void data_run(const uint8_t *data, uint32_t count) {
    if (block_transfers) {
        send_block(data, 0, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++) send_byte(data[i], 1);
}

void data_fill(uint8_t value, uint32_t count) {
    if (block_transfers) {
        send_block(NULL, value, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++) send_byte(value, 1);
}

void reset_line(int level) {
    if (link_failed) return;
    Lgpio_write_pin(EPD_RST_PIN, level);
    succeeded("RST line write", -1);
}

} // namespace epd_lgpio

// One line on standard error for a failed set-up step; the link is then
// treated as failed, so nothing is sent if the program carries on anyway.
static int setup_failed(void) {
    fflush(stderr);
    link_failed = 1;
    return 1;
}

extern "C" {

void EPD_GPIO_Init(void) {
    init_called = 1;
    link_failed = 0;
    Lgpio_export();
    Lgpio_set_pinmode(EPD_RST_PIN, 1); // claimed low: the controller stays in reset
    Lgpio_set_pinmode(EPD_DC_PIN, 1);
    Lgpio_set_pinmode(EPD_BUSY_PIN, 0); // input with pull-up
    LG_SPI_Init(0, 0, 8000000);
}

int EPD_GPIO_Check(const char *program) {
    snprintf(program_name, sizeof program_name, "%s",
             program != NULL && program[0] != '\0' ? program : "epd");
    const char *p = program_name;
    if (!init_called) {
        fprintf(stderr, "%s: the panel link is not set up: call EPD_GPIO_Init first\n", p);
        return setup_failed();
    }
    if (link_failed) return 1;
    const int model = Lgpio_probe_model();
    if (model < 0) {
        fprintf(stderr,
                "%s: the board model cannot be probed (the pipeline \"cat /proc/cpuinfo | grep "
                "'Pi 5'\" could not be started): can this process start /bin/sh (process and "
                "file limits)?\n",
                p);
        return setup_failed();
    }
    if (Gpio_handle < 0) {
        if (model == 5) {
            fprintf(stderr,
                    "%s: the Raspberry Pi 5's header GPIO chip cannot be opened (gpiochip4: %s, "
                    "%d; gpiochip0 missing or not pinctrl-rp1): is /dev/gpiochip4 or a pinctrl-rp1 "
                    "/dev/gpiochip0 there, and may this user open it (group gpio)?\n",
                    p, lguErrorText(Gpio_handle), Gpio_handle);
        } else {
            fprintf(stderr,
                    "%s: GPIO chip 0 cannot be opened (%s, %d): is /dev/gpiochip0 there, and "
                    "may this user open it (group gpio)?\n",
                    p, lguErrorText(Gpio_handle), Gpio_handle);
        }
        return setup_failed();
    }
    static const struct {
        int pin;
        const char *name;
    } lines[] = {{EPD_RST_PIN, "RST"}, {EPD_DC_PIN, "DC"}, {EPD_BUSY_PIN, "BUSY"}};
    for (const auto &line : lines) {
        const int status = Lgpio_claim_status(line.pin);
        if (status == 0) continue;
        fprintf(stderr,
                "%s: GPIO %d (the panel's %s line) cannot be claimed (%s, %d): is another "
                "program or a device-tree overlay using it?\n",
                p, line.pin, line.name, lguErrorText(status), status);
        return setup_failed();
    }
    if (SPI_handle < 0) {
        fprintf(stderr,
                "%s: SPI device 0.0 cannot be opened (%s, %d): is SPI enabled "
                "(dtparam=spi=on)?\n",
                p, lguErrorText(SPI_handle), SPI_handle);
        return setup_failed();
    }
    return 0;
}

void EPD_Set_Block_Transfers(int on) { block_transfers = on != 0; }

void Epaper_Write_Command(unsigned char command) { epd_lgpio::command(command); }

void Epaper_Write_Data(unsigned char datas) { epd_lgpio::data(datas); }

void lcd_chkstatus(void) { epd_lgpio::busy_wait(); }

} // extern "C"
