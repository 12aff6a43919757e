// wiringPi's SPI calls as this project uses them, declared for the stand-in
// libwiringPi.so (sim/wiringpi); same names and types as wiringPi's own.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens SPI channel 0 (CE0) or 1 (CE1) at speed bits per second, mode 0.
// Returns the device's file descriptor. On failure it prints a message and
// ends the process with EXIT_FAILURE, unless WIRINGPI_CODES is set: then -1.
int wiringPiSPISetup(int channel, int speed);
// Clocks len bytes out of data and replaces them with the bytes clocked in.
// Returns len, or -1 with errno set (spidev takes at most 4096 bytes).
int wiringPiSPIDataRW(int channel, unsigned char *data, int len);

#ifdef __cplusplus
}
#endif
