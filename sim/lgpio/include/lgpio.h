// The lgpio C API as this project uses it, declared for the emulated lgpio
// (liblgpio.so.1 in sim/lgpio). Signatures follow lgpio's documented API; a
// program built against these declarations runs unchanged against the real
// library on a Raspberry Pi.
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

// Status codes (negative). The emulated library returns these.
#define LG_OKAY 0
#define LG_INIT_FAILED -1
#define LG_NO_HANDLE -4
#define LG_BAD_HANDLE -5
#define LG_BAD_GPIO_NUMBER -7
#define LG_BAD_LEVEL -10
#define LG_BAD_SPI_DEVICE -11
#define LG_BAD_SPI_CHANNEL -12
#define LG_BAD_SPI_SPEED -13
#define LG_BAD_PARAM -14
#define LG_GPIO_BUSY -21
#define LG_NOT_PERMITTED -41
#define LG_GPIO_NOT_ALLOCATED -62
#define LG_GPIO_NOT_AN_OUTPUT -63
#define LG_CANNOT_OPEN_CHIP -78
#define LG_BAD_SERIAL_DEVICE -80
#define LG_SERIAL_READ_NO_DATA -82
#define LG_BAD_I2C_BUS -86
#define LG_BAD_I2C_ADDR -87

// GPIO chips and lines.
int lgGpiochipOpen(int gpioDev);
int lgGpiochipClose(int handle);
int lgGpioClaimInput(int handle, int lFlags, int gpio);
int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level);
int lgGpioFree(int handle, int gpio);
int lgGpioRead(int handle, int gpio);
int lgGpioWrite(int handle, int gpio, int level);
int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles);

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

// Utilities: sleep, monotonic timestamp in nanoseconds, wall time in seconds.
void lguSleep(double sleepSecs);
uint64_t lguTimestamp(void);
double lguTime(void);

#ifdef __cplusplus
}
#endif
