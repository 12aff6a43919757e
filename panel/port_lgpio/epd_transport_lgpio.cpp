// The panel transport over lgpio, through pi_gpio: this binding's senders
// beneath the link both Raspberry Pi bindings share (epd_pi_link.h).
//
// Lines are BCM numbers on the header's GPIO chip (epd_lgpio_pins.h). The
// SPI device drives chip select itself for every transfer: one byte per
// transfer by default, up to spidev's 4096 bytes per transfer for the runs
// of data bytes when block transfers are on.
//
// Every line write, BUSY read and SPI write is checked through pi_gpio's
// status query. The first failure is reported once on standard error; from
// then on the shared link sends nothing more and busy waits return at once.
// EPD_GPIO_Check reports set-up failures and, afterwards, says whether the
// link failed.
#include <lgpio.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "epd_lgpio_pins.h"
#include "epd_panel.h"
#include "epd_pi_link.h"
#include "epd_port.h"
#include "pi_clock.h"
#include "pi_gpio.h"

// spidev takes at most this many bytes per transfer (its bufsiz default).
static const uint32_t kMaxBlock = 4096;
// Back-to-back BUSY reads (byte mode) between two reads of the clock: 256
// reads of about 2 us each is about half a millisecond, so the limit is met
// within that, at a small fraction of the reads' cost.
static const uint32_t kPollsPerClockRead = 256;

// A block of one repeated byte, for plane fills in block mode.
static uint8_t fill_block[kMaxBlock];

static void report_failure(const char *what, int status) {
    epd_pi_link::report(
        stderr, "%s: %s failed after command 0x%02X (%s, %d); nothing more is sent to the panel",
        epd_pi_link::program_name(), what, epd_pi_link::last_command(), lguErrorText(status), status);
    epd_pi_link::fail_link();
}

// True when the last pi_gpio call gave `want` (or anything >= 0 for -1).
static int succeeded(const char *what, int want) {
    const int status = LG_last_status();
    if (want < 0 ? status >= 0 : status == want) return 1;
    report_failure(what, status);
    return 0;
}

namespace epd_pi_link {

void send_byte(uint8_t byte, int dc_level) {
    Lgpio_write_pin(EPD_DC_PIN, dc_level);
    if (!succeeded("DC line write", -1)) return;
    LG_SPI_writebyte(byte);
    succeeded("SPI write", 1);
}

// DC high once, then the run in transfers of at most kMaxBlock bytes.
void send_block(const uint8_t *data, uint8_t value, uint32_t count) {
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

void busy_wait() {
    if (link_failed()) return;
    // On the monotonic clock: lguTimestamp is the wall clock, which NTP may
    // set back or forward by any amount at any moment.
    const uint64_t start_ns = pi_monotonic_ns();
    // Block mode rests 1 ms per read and reads the clock every time.
    const bool resting = block_transfers();
    const uint32_t polls_per_clock_read = resting ? 1 : kPollsPerClockRead;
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
        if (epd_pi_link::busy_limit_reached((pi_monotonic_ns() - start_ns) / 1000000u)) {
            epd_pi_link::report_abandoned_wait();
            return;
        }
        // A refresh keeps BUSY low for seconds: in block mode, rest instead of
        // spinning a core through it.
        if (resting) delay(1);
    }
}

} // namespace epd_pi_link

namespace epd_lgpio {

void reset_line(int level) {
    if (epd_pi_link::link_failed()) return;
    Lgpio_write_pin(EPD_RST_PIN, level);
    succeeded("RST line write", -1);
}

} // namespace epd_lgpio

extern "C" {

void EPD_GPIO_Init(void) {
    epd_pi_link::init_started();
    Lgpio_export();
    Lgpio_set_pinmode(EPD_RST_PIN, 1); // claimed low: the controller stays in reset
    Lgpio_set_pinmode(EPD_DC_PIN, 1);
    Lgpio_set_pinmode(EPD_BUSY_PIN, 0); // input with pull-up
    LG_SPI_Init(EPD_SPI_DEVICE, EPD_SPI_CHANNEL, EPD_SPI_SPEED);
}

int EPD_GPIO_Check(const char *program) {
    if (epd_pi_link::check_opening(program)) return 1;
    const char *p = epd_pi_link::program_name();
    const int model = Lgpio_probe_model();
    if (model < 0) {
        epd_pi_link::report(stderr,
                            "%s: the board model cannot be probed (the pipeline \"cat /proc/cpuinfo | grep "
                            "'Pi 5'\" could not be started): can this process start /bin/sh (process and "
                            "file limits)?",
                            p);
        return epd_pi_link::setup_failed();
    }
    if (Gpio_handle < 0) {
        if (model == 5) {
            epd_pi_link::report(
                stderr,
                "%s: the Raspberry Pi 5's header GPIO chip cannot be opened (gpiochip4: %s, "
                "%d; gpiochip0 missing or not pinctrl-rp1): is /dev/gpiochip4 or a pinctrl-rp1 "
                "/dev/gpiochip0 there, and may this user open it (group gpio)?",
                p, lguErrorText(Gpio_handle), Gpio_handle);
        } else {
            epd_pi_link::report(stderr,
                                "%s: GPIO chip 0 cannot be opened (%s, %d): is /dev/gpiochip0 there, and "
                                "may this user open it (group gpio)?",
                                p, lguErrorText(Gpio_handle), Gpio_handle);
        }
        return epd_pi_link::setup_failed();
    }
    static const struct {
        int pin;
        const char *name;
    } lines[] = {{EPD_RST_PIN, "RST"}, {EPD_DC_PIN, "DC"}, {EPD_BUSY_PIN, "BUSY"}};
    for (const auto &line : lines) {
        const int status = Lgpio_claim_status(line.pin);
        if (status == 0) continue;
        epd_pi_link::report(stderr,
                            "%s: GPIO %d (the panel's %s line) cannot be claimed (%s, %d): is another "
                            "program or a device-tree overlay using it?",
                            p, line.pin, line.name, lguErrorText(status), status);
        return epd_pi_link::setup_failed();
    }
    if (SPI_handle < 0) {
        epd_pi_link::report(stderr,
                            "%s: SPI device %d.%d cannot be opened (%s, %d): is SPI enabled "
                            "(dtparam=spi=on)?",
                            p, EPD_SPI_DEVICE, EPD_SPI_CHANNEL, lguErrorText(SPI_handle), SPI_handle);
        return epd_pi_link::setup_failed();
    }
    return 0;
}

} // extern "C"
