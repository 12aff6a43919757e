// The panel link as both Raspberry Pi bindings run it, compiled into each
// (the lgpio binding in panel/port_lgpio/, the wiringPi one in wiringpi/):
// the link's state, the command and data senders with their runs, byte by
// byte or in blocks, the first steps of EPD_GPIO_Check, the busy wait's
// limit and its console line, and the C entry points that only forward.
//
// A binding supplies the three things that differ between the libraries:
// how one byte goes out, how a run of data bytes goes out in blocks, and
// the busy wait on its platform's clock; its transport source defines them
// in this namespace, along with EPD_GPIO_Init and EPD_GPIO_Check.
//
// Once a write to the panel has failed, nothing more is sent: a half-sent
// plane with the wrong DC levels would show garbage as if all were well.
#pragma once

#include <stdint.h>
#include <stdio.h>

namespace epd_pi_link {

// ---- the link's state ----
// The last command byte sent; failure lines and the busy wait's line name it.
uint8_t last_command();
// Block transfers are on (EPD_Set_Block_Transfers).
bool block_transfers();
// A write to the panel failed, or the set-up check did: nothing more is sent.
bool link_failed();
// A write failed and the binding has said so: send nothing more.
void fail_link();
// The name failure lines start with, from EPD_GPIO_Check ("epd" before it).
const char *program_name();
// Prints one failure line (printf's format; the newline is added) on
// `stream` and flushes it, and keeps it as the last failure for
// EPD_GPIO_Last_Error. Every failure line of the link goes through here.
void report(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- supplied by the binding ----
// One byte in its own transfer after DC is set to dc_level; reports a
// failure (and calls fail_link) itself. Not called once the link failed.
void send_byte(uint8_t byte, int dc_level);
// A run of count > 0 data bytes in as few transfers as the binding allows,
// with DC high; `data` NULL sends count copies of `value`. Not called once
// the link failed.
void send_block(const uint8_t *data, uint8_t value, uint32_t count);
// Returns once BUSY reads high, at once when the link failed, or after
// EPD_BUSY_TIMEOUT_MS with report_abandoned_wait().
void busy_wait();

// ---- shared ----
void command(uint8_t byte);
void data(uint8_t byte);
void data_run(const uint8_t *data, uint32_t count);
void data_fill(uint8_t value, uint32_t count);

// EPD_GPIO_Init begins with this: the link is set up anew.
void init_started();
// EPD_GPIO_Check begins with this: keeps the program name (a copy: the
// caller's string need not outlive the call), says when the link was never
// set up, and returns 1 when the check ends there (not set up, or failed
// before); 0 when the binding's own checks follow.
int check_opening(const char *program);
// A set-up step failed and its line is printed: the link counts as failed,
// so nothing is sent if the program carries on anyway. Returns 1.
int setup_failed();

// True once `waited_ms` of a busy wait have reached EPD_BUSY_TIMEOUT_MS.
bool busy_limit_reached(uint64_t waited_ms);
// The busy wait gives up: one line on standard output naming the limit and
// the last command sent.
void report_abandoned_wait();

} // namespace epd_pi_link
