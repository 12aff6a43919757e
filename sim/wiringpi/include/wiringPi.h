// The part of wiringPi's C API that this project uses, declared for the
// stand-in libwiringPi.so (sim/wiringpi). The names, argument types and
// constant values are those of wiringPi's public interface, so a program
// built against these declarations links unchanged against the real
// library on a Raspberry Pi. Pin numbers are wiringPi's own numbering.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Levels.
#define LOW 0
#define HIGH 1

// Pin modes.
#define INPUT 0
#define OUTPUT 1

// Pull-up / pull-down control.
#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

// Maps the GPIO registers and starts the millisecond count of millis();
// returns 0. On failure it prints a message on stderr and ends the process
// with EXIT_FAILURE, unless the environment sets WIRINGPI_CODES: then it
// returns -1.
int wiringPiSetup(void);
void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
void digitalWrite(int pin, int value);
int digitalRead(int pin);

// Blocks for at least howLong milliseconds.
void delay(unsigned int howLong);
// Milliseconds since wiringPiSetup on a monotonic clock (not moved by
// setting the wall clock); wraps after about 49 days.
unsigned int millis(void);

#ifdef __cplusplus
}
#endif
