// The panel driver as the Raspberry Pi builds offer it: the transport
// (link set-up, byte senders, busy wait) and the sixteen panel operations.
// The lgpio build and the wiringPi build export exactly these names.
#pragma once

#include "epd_ops.h"
#include "epd_ops_pi.h"

#ifdef __cplusplus
extern "C" {
#endif

// One-time set-up of RST, DC, BUSY and the SPI link. Sends nothing to the panel.
void EPD_GPIO_Init(void);
// One command byte: DC low, one one-byte transfer.
void Epaper_Write_Command(unsigned char command);
// One data byte: DC high, one one-byte transfer.
void Epaper_Write_Data(unsigned char datas);
// The busy wait: returns once BUSY reads high, or gives up after
// EPD_BUSY_TIMEOUT_MS (epd_ops.h) with one console line. The limit counts on
// a monotonic clock (CLOCK_MONOTONIC in the lgpio build, wiringPi's millis()
// in the wiringPi build), so a wall clock set back or forward during the wait
// (NTP after boot, by a second or by a year) neither shortens nor stretches it.
void lcd_chkstatus(void);

// Call right after EPD_GPIO_Init: 0 when the panel can be driven (lgpio
// build: GPIO chip open, RST, DC and BUSY claimed, SPI device 0.0 open).
// Otherwise prints one line on standard error, "<program>: " followed by
// what failed, lgpio's status code with its text and what to check, and
// returns 1; the program should then exit with status 1. Nothing has been
// sent to the panel by then, and the transport sends nothing from then on.
// Later calls also return 1 once a write to the panel has failed (below).
//
// The wiringPi build: wiringPi itself prints its message and ends the
// process when wiringPiSetup or wiringPiSPISetup fails, unless the
// environment sets WIRINGPI_CODES; with it set, EPD_GPIO_Init carries on and
// this check reports the failed call and returns 1.
//
// A write that fails in the middle of a run (a DC, RST or BUSY line, or an
// SPI transfer) is reported once on standard error with its status code and
// text, under the program name given here ("epd" before any check); from
// then on the transport sends nothing and its busy waits return at once, so
// the operations run through without touching the panel, and this check
// returns 1 without a second line.
int EPD_GPIO_Check(const char *program);

// The last failure line the link printed, without its newline, for a caller
// that shows it in its own way (an exception of another language, a log): a
// set-up line of EPD_GPIO_Check, a write that failed mid-run, or a busy wait
// given up (that line goes to standard output and the link carries on).
// "" when there was none since EPD_GPIO_Init. The text stays valid until the
// next failure or EPD_GPIO_Init.
const char *EPD_GPIO_Last_Error(void);
// How many failure lines the link printed since EPD_GPIO_Init: a caller
// compares it before and after an operation to see whether that one failed.
unsigned EPD_GPIO_Error_Count(void);

// Block transfers, off (0) by default: every byte is then one transfer after
// its own DC write, the controller's plainest framing. On (non-zero), a run
// of data bytes (a plane, a window) is one DC write and then as few
// transfers as the build allows: at most 4096 bytes per lgSpiWrite in the
// lgpio build (spidev's limit), one chip-select frame per run with
// wiringPiSPIDataRW in the wiringPi build. The panel receives the same bytes
// with the same DC levels either way. In the lgpio build a busy wait then
// also sleeps 1 ms between reads instead of polling back to back (same
// limit). May be switched at any time between operations.
void EPD_Set_Block_Transfers(int on);

#ifdef __cplusplus
}
#endif
