// pi_gpio: Raspberry Pi peripheral access over lgpio.
//
// Plain functions over four module-level handles. Handles hold what lgpio's
// open call returned (a handle, or lgpio's negative error code); nothing is
// ever closed.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int Gpio_handle;
extern int SPI_handle;
extern int UART_handle;
extern int I2C_handle;

// Sleep for ms milliseconds (lguSleep of ms / 1000.0 seconds).
void delay(uint32_t ms);
// Probe the board model and open the header's GPIO chip: 0 on success, -1 otherwise.
int Lgpio_export(void);
// mode 1: claim as output, low; mode 0: claim as input with pull-up; else nothing. Returns 0.
int Lgpio_set_pinmode(int pin, int mode);
// Low 8 bits of lgGpioRead.
uint8_t Lgpio_read_pin(int pin);
void Lgpio_write_pin(int pin, int level);

void LG_UART_Init(const char *device, int baud);
void LG_UART_writebyte(uint8_t byte);
int LG_UART_readbyte(void);
void LG_UART_writebytes(const uint8_t *buffer, int count);
void LG_UART_readbytes(uint8_t *buffer, int count);

void LG_I2C_Init(uint8_t address);

void LG_SPI_Init(int device, int channel, int speed);
void LG_SPI_writebyte(uint8_t byte);
// The byte read; 0 when the read failed.
uint8_t LG_SPI_readbyte(void);
void LG_SPI_write_bytes(const uint8_t *buffer, int count);

void LG_PWM(int pin, float frequency, float duty_cycle);

// Status queries beside the operations above; they call nothing and change
// nothing, so that set-up checks and the panel transport can see what the
// operations above leave unexamined.
// The board model the last Lgpio_export found: 5 a Raspberry Pi 5, 0 an
// older model, -1 when its probe pipeline could not start (or it never ran).
int Lgpio_probe_model(void);
// What the last Lgpio_set_pinmode claim of pin returned: 0 claimed, lgpio's
// negative status, or 1 when the pin was never claimed.
int Lgpio_claim_status(int pin);
// What lgpio returned to the last Lgpio_read_pin, Lgpio_write_pin,
// LG_SPI_writebyte or LG_SPI_write_bytes (negative: the call failed).
int LG_last_status(void);

#ifdef __cplusplus
}
#endif
