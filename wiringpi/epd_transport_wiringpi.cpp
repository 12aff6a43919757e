// The panel transport over wiringPi: this binding's senders beneath the
// link both Raspberry Pi bindings share (epd_pi_link.h).
//
// Pins in wiringPi numbering (epd_wiringpi_pins.h). The CS pin is SPI0's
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

#include "epd_panel.h"
#include "epd_pi_link.h"
#include "epd_port.h"
#include "epd_wiringpi_pins.h"

// wiringPiSPIDataRW overwrites its buffer with what comes back, so a block
// goes out through a copy of this size on the stack.
static const uint32_t kBlockCopy = 256;

static int setup_result;
static int spi_result;

static int transferred(int result, int count) {
    if (result == count) return 1;
    const int error = errno;
    epd_pi_link::report(stderr,
                        "%s: SPI transfer failed after command 0x%02X (wiringPiSPIDataRW returned %d: %s); "
                        "nothing more is sent to the panel",
                        epd_pi_link::program_name(), epd_pi_link::last_command(), result, strerror(error));
    epd_pi_link::fail_link();
    return 0;
}

namespace epd_pi_link {

void send_byte(uint8_t byte, int dc_level) {
    unsigned char copy = byte; // the transfer overwrites it with what comes back
    digitalWrite(EPD_CS_PIN, 1);
    digitalWrite(EPD_CS_PIN, 0);
    digitalWrite(EPD_DC_PIN, dc_level);
    const int result = wiringPiSPIDataRW(EPD_SPI_CHANNEL, &copy, 1);
    digitalWrite(EPD_CS_PIN, 1);
    transferred(result, 1);
}

// One chip-select frame around the whole run.
void send_block(const uint8_t *data, uint8_t value, uint32_t count) {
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

void busy_wait() {
    if (link_failed()) return;
    // millis() counts whole milliseconds on a monotonic clock from set-up;
    // it wraps after 49 days, and the unsigned difference stays right
    // across it. Two readings differ by up to one more than the time
    // between them (the first may be read just before its count steps), so
    // a difference of n shows that at least n - 1 ms have passed.
    const unsigned int start_ms = millis();
    while (digitalRead(EPD_BUSY_PIN) == 0) {
        const unsigned int counted = millis() - start_ms;
        if (counted > 0 && busy_limit_reached(counted - 1u)) {
            report_abandoned_wait();
            return;
        }
        delay(EPD_BUSY_POLL_MS);
    }
}

} // namespace epd_pi_link

extern "C" {

void EPD_GPIO_Init(void) {
    epd_pi_link::init_started();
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
    if (epd_pi_link::check_opening(program)) return 1;
    const char *p = epd_pi_link::program_name();
    if (setup_result < 0) {
        epd_pi_link::report(stderr,
                            "%s: wiringPi cannot reach the GPIO pins (wiringPiSetup returned %d): may this "
                            "user open /dev/gpiomem (group gpio)?",
                            p, setup_result);
        return epd_pi_link::setup_failed();
    }
    if (spi_result < 0) {
        epd_pi_link::report(stderr,
                            "%s: SPI channel %d cannot be opened (wiringPiSPISetup returned %d): is SPI "
                            "enabled (dtparam=spi=on)?",
                            p, EPD_SPI_CHANNEL, spi_result);
        return epd_pi_link::setup_failed();
    }
    return 0;
}

} // extern "C"
