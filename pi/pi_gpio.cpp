// pi_gpio over lgpio. Of the operations only Lgpio_export acts on an lgpio
// result (it opens the GPIO chip the board model calls for); the others pass
// lgpio's results on, or keep them for the status queries that the panel
// transport and its set-up check read.
#include "pi_gpio.h"

#include <lgpio.h>
#include <stdio.h>
#include <string.h>

extern "C" {

int Gpio_handle;
int SPI_handle;
int UART_handle;
int I2C_handle;

} // extern "C"

// What set-up checks and the panel transport may ask beside the handles:
// the model the probe found (-1 until it ran, or when its pipeline could not
// start), each pin's last claim result (1: never claimed), and the result of
// the last line read or write or SPI write.
static int probe_model = -1;
static const int kStatusPins = 64;
static int claim_result[kStatusPins];
static bool claim_made[kStatusPins];
static int last_status;

static void note_claim(int pin, int status) {
    if (pin < 0 || pin >= kStatusPins) return;
    claim_result[pin] = status;
    claim_made[pin] = true;
}

extern "C" {

void delay(uint32_t ms) { lguSleep(ms / 1000.0); }

// Opens the Raspberry Pi 5's header chip. It is chip 4 on kernels before
// 6.6.45 and on later images that link gpiochip4 to it; on other up-to-date
// kernels it is chip 0, which an older kernel gives to the SoC's own GPIOs
// instead: chip 0 is kept only when its driver is the header's pinctrl-rp1.
static int open_pi5_chip(void) {
    const int chip4 = lgGpiochipOpen(4);
    if (chip4 >= 0) return chip4;
    const int chip0 = lgGpiochipOpen(0);
    if (chip0 >= 0) {
        lgChipInfo_t info;
        if (lgGpioGetChipInfo(chip0, &info) == LG_OKAY &&
            strncmp(info.label, "pinctrl-rp1", sizeof info.label) == 0)
            return chip0;
        lgGpiochipClose(chip0);
    }
    return chip4;
}

int Lgpio_export(void) {
    // The header's pins are on the RP1 chip of a Raspberry Pi 5 and on chip
    // 0 of older models; any cpuinfo line mentioning "Pi 5" marks the former.
    FILE *probe = popen("cat /proc/cpuinfo | grep 'Pi 5'", "r");
    if (probe == NULL) {
        printf("The Raspberry PI model is not determine!\n");
        probe_model = -1;
        return -1;
    }
    char line[4] = {0};
    const bool pi5 = fgets(line, sizeof line, probe) != NULL && line[0] != '\0';
    pclose(probe);
    probe_model = pi5 ? 5 : 0;
    if (pi5) {
        Gpio_handle = open_pi5_chip();
        if (Gpio_handle < 0) {
            printf("gpiochip4 open failed\n");
            return -1;
        }
        printf("open pi 5 gpiochip\n");
        return 0;
    }
    Gpio_handle = lgGpiochipOpen(0);
    if (Gpio_handle < 0) {
        printf("gpiochip0 open failed\n");
        return -1;
    }
    printf("open pi gpiochip\n");
    return 0;
}

int Lgpio_probe_model(void) { return probe_model; }

int Lgpio_claim_status(int pin) {
    return pin >= 0 && pin < kStatusPins && claim_made[pin] ? claim_result[pin] : 1;
}

int LG_last_status(void) { return last_status; }

int Lgpio_set_pinmode(int pin, int mode) {
    if (mode == 1) {
        note_claim(pin, lgGpioClaimOutput(Gpio_handle, 0, pin, 0));
    } else if (mode == 0) {
        note_claim(pin, lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin));
    }
    return 0;
}

uint8_t Lgpio_read_pin(int pin) {
    last_status = lgGpioRead(Gpio_handle, pin);
    return static_cast<uint8_t>(last_status);
}

void Lgpio_write_pin(int pin, int level) { last_status = lgGpioWrite(Gpio_handle, pin, level); }

void LG_UART_Init(const char *device, int baud) { UART_handle = lgSerialOpen(device, baud, 0); }

void LG_UART_writebyte(uint8_t byte) { lgSerialWriteByte(UART_handle, byte); }

int LG_UART_readbyte(void) { return lgSerialReadByte(UART_handle); }

void LG_UART_writebytes(const uint8_t *buffer, int count) {
    lgSerialWrite(UART_handle, reinterpret_cast<const char *>(buffer), count);
}

void LG_UART_readbytes(uint8_t *buffer, int count) {
    lgSerialRead(UART_handle, reinterpret_cast<char *>(buffer), count);
}

void LG_I2C_Init(uint8_t address) { I2C_handle = lgI2cOpen(1, address, 0); }

void LG_SPI_Init(int device, int channel, int speed) { SPI_handle = lgSpiOpen(device, channel, speed, 0); }

void LG_SPI_writebyte(uint8_t byte) {
    const char buffer[1] = {static_cast<char>(byte)};
    last_status = lgSpiWrite(SPI_handle, buffer, 1);
}

uint8_t LG_SPI_readbyte(void) {
    char buffer[1] = {0};
    lgSpiRead(SPI_handle, buffer, 1);
    return static_cast<uint8_t>(buffer[0]);
}

void LG_SPI_write_bytes(const uint8_t *buffer, int count) {
    last_status = lgSpiWrite(SPI_handle, reinterpret_cast<const char *>(buffer), count);
}

void LG_PWM(int pin, float frequency, float duty_cycle) {
    lgTxPwm(Gpio_handle, pin, frequency, duty_cycle, 0, 0);
}

} // extern "C"
