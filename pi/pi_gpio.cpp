// pi_gpio over lgpio. Only Lgpio_export examines an lgpio result.
#include "pi_gpio.h"

#include <lgpio.h>
#include <stdio.h>

extern "C" {

int Gpio_handle;
int SPI_handle;
int UART_handle;
int I2C_handle;

void delay(uint32_t ms) { lguSleep(ms / 1000.0); }

int Lgpio_export(void) {
    // The header's pins are on chip 4 of a Raspberry Pi 5 and chip 0 of
    // older models; any cpuinfo line mentioning "Pi 5" marks the former.
    FILE *probe = popen("cat /proc/cpuinfo | grep 'Pi 5'", "r");
    if (probe == NULL) {
        printf("The Raspberry PI model is not determine!\n");
        return -1;
    }
    char line[4] = {0};
    const bool pi5 = fgets(line, sizeof line, probe) != NULL && line[0] != '\0';
    pclose(probe);
    if (pi5) {
        Gpio_handle = lgGpiochipOpen(4);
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

int Lgpio_set_pinmode(int pin, int mode) {
    if (mode == 1) {
        lgGpioClaimOutput(Gpio_handle, 0, pin, 0);
    } else if (mode == 0) {
        lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin);
    }
    return 0;
}

uint8_t Lgpio_read_pin(int pin) { return static_cast<uint8_t>(lgGpioRead(Gpio_handle, pin)); }

void Lgpio_write_pin(int pin, int level) { lgGpioWrite(Gpio_handle, pin, level); }

void LG_UART_Init(const char *device, int baud) {
    UART_handle = lgSerialOpen(device, baud, 0);
}

void LG_UART_writebyte(uint8_t byte) { lgSerialWriteByte(UART_handle, byte); }

int LG_UART_readbyte(void) { return lgSerialReadByte(UART_handle); }

void LG_UART_writebytes(const uint8_t *buffer, int count) {
    lgSerialWrite(UART_handle, reinterpret_cast<const char *>(buffer), count);
}

void LG_UART_readbytes(uint8_t *buffer, int count) {
    lgSerialRead(UART_handle, reinterpret_cast<char *>(buffer), count);
}

void LG_I2C_Init(uint8_t address) { I2C_handle = lgI2cOpen(1, address, 0); }

void LG_SPI_Init(int device, int channel, int speed) {
    SPI_handle = lgSpiOpen(device, channel, speed, 0);
}

void LG_SPI_writebyte(uint8_t byte) {
    const char buffer[1] = {static_cast<char>(byte)};
    lgSpiWrite(SPI_handle, buffer, 1);
}

uint8_t LG_SPI_readbyte(void) {
    char buffer[1] = {0};
    lgSpiRead(SPI_handle, buffer, 1);
    return static_cast<uint8_t>(buffer[0]);
}

void LG_SPI_write_bytes(const uint8_t *buffer, int count) {
    lgSpiWrite(SPI_handle, reinterpret_cast<const char *>(buffer), count);
}

void LG_PWM(int pin, float frequency, float duty_cycle) {
    lgTxPwm(Gpio_handle, pin, frequency, duty_cycle, 0, 0);
}

}  // extern "C"
