// The lgpio C API as this project uses it, declared for the emulated lgpio
// (liblgpio.so.1 in sim/lgpio). Signatures, status codes and record layouts
// follow lgpio's documented API; a program built against these declarations
// compiles and runs unchanged against the real library on a Raspberry Pi.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Line flags for the claim calls.
#define LG_SET_ACTIVE_LOW 4
#define LG_SET_OPEN_DRAIN 8
#define LG_SET_OPEN_SOURCE 16
#define LG_SET_PULL_UP 32
#define LG_SET_PULL_DOWN 64
#define LG_SET_PULL_NONE 128

// Status codes (negative), with lgpio's own numbers.
#define LG_OKAY 0
#define LG_INIT_FAILED -1
#define LG_BAD_MICROS -2
#define LG_BAD_PATHNAME -3
#define LG_NO_HANDLE -4
#define LG_BAD_HANDLE -5
#define LG_NOT_PERMITTED -7
#define LG_GPIO_IN_USE -11
#define LG_NO_MEMORY -18
#define LG_I2C_OPEN_FAILED -26
#define LG_SERIAL_OPEN_FAILED -27
#define LG_SPI_OPEN_FAILED -28
#define LG_BAD_I2C_BUS -29
#define LG_BAD_I2C_ADDR -30
#define LG_BAD_SPI_CHANNEL -31
#define LG_BAD_SPI_SPEED -35
#define LG_BAD_SERIAL_DEVICE -36
#define LG_BAD_SERIAL_SPEED -37
#define LG_I2C_WRITE_FAILED -41
#define LG_BAD_SPI_COUNT -43
#define LG_SERIAL_READ_NO_DATA -46
#define LG_SPI_XFER_FAILED -48
#define LG_BAD_GPIO_NUMBER -73
#define LG_BAD_READ -76
#define LG_BAD_WRITE -77
#define LG_CANNOT_OPEN_CHIP -78
#define LG_GPIO_BUSY -79
#define LG_GPIO_NOT_ALLOCATED -80
#define LG_NOT_A_GPIOCHIP -81
#define LG_NOT_ENOUGH_MEMORY -82
#define LG_SPI_IOCTL_FAILED -88
#define LG_BAD_GPIOCHIP -89
#define LG_BAD_CHIPINFO_IOCTL -90
#define LG_NO_PERMISSIONS -93
#define LG_GPIO_NOT_AN_OUTPUT -104

#define LG_GPIO_NAME_LEN 32
#define LG_GPIO_LABEL_LEN 32

// What lgGpioGetChipInfo reports of an open chip: its line count, its name
// ("gpiochip0") and its label (the driver, e.g. "pinctrl-rp1").
typedef struct lgChipInfo_s {
    uint32_t lines;
    char name[LG_GPIO_NAME_LEN];
    char label[LG_GPIO_LABEL_LEN];
} lgChipInfo_t, *lgChipInfo_p;

// GPIO chips and lines.
int lgGpiochipOpen(int gpioDev);
int lgGpiochipClose(int handle);
int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo);
int lgGpioClaimInput(int handle, int lFlags, int gpio);
int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level);
int lgGpioFree(int handle, int gpio);
int lgGpioRead(int handle, int gpio);
int lgGpioWrite(int handle, int gpio, int level);
int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset, int pwmCycles);

// SPI.
int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags);
int lgSpiClose(int handle);
int lgSpiRead(int handle, char *rxBuf, int count);
int lgSpiWrite(int handle, const char *txBuf, int count);
int lgSpiXfer(int handle, const char *txBuf, char *rxBuf, int count);

// Serial.
int lgSerialOpen(const char *serDev, int serBaud, int serFlags);
int lgSerialClose(int handle);
int lgSerialWriteByte(int handle, int byteVal);
int lgSerialReadByte(int handle);
int lgSerialWrite(int handle, const char *txBuf, int count);
int lgSerialRead(int handle, char *rxBuf, int count);

// I2C.
int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags);
int lgI2cClose(int handle);

// Utilities: sleep; the wall clock (CLOCK_REALTIME) in nanoseconds and in
// seconds, which steps whenever the system's time is set; the text of a
// status code.
void lguSleep(double sleepSecs);
uint64_t lguTimestamp(void);
double lguTime(void);
const char *lguErrorText(int error);

#ifdef __cplusplus
}
#endif
