// The clock for timeouts and intervals on the Raspberry Pi side: the
// monotonic clock in nanoseconds, which setting the wall clock never moves.
// A Pi has no real-time clock, and NTP sets the wall clock (what
// lguTimestamp and lguTime read) after boot, by anything from a fraction of
// a second to years, forwards or back; a limit counted on it ends early or
// late. This one counts what really passes.
//
// pi_monotonic_ns() reads CLOCK_MONOTONIC. Where the lgpio the program runs
// on is the emulated one, that library defines epd_sim_monotonic_ns: the
// same clock on the emulator's virtual time, which its sleeps and calls
// advance, and pi_monotonic_ns() reads that instead. Against the real lgpio
// nothing defines it, the weak reference is null and the kernel's clock is
// read, so a program needs no change to run on either.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Defined only by the emulated lgpio.
uint64_t epd_sim_monotonic_ns(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif

static inline uint64_t pi_monotonic_ns(void) {
    if (epd_sim_monotonic_ns != NULL) return epd_sim_monotonic_ns();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}
