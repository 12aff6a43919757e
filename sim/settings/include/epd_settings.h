// The emulators' settings: one reader for the environment variables that
// the panel emulator (EPD_SIM_OUT, EPD_SIM_VERBOSE, ...), the emulated lgpio
// and the stand-in wiringPi (EPD_SIM_GPIO_*, EPD_SIM_SPIDEVS, ...) and the
// firmware's host back end (EPD_MCU_FAULT) read. The system's own code reads
// no environment.
//
// A value that cannot be read ends the program at once with one line on
// standard error and exit status 2, before anything else happens:
//
//   epd-sim: NAME=VALUE is not WHAT
//
// To add a setting: read it where it takes effect, at that module's first
// use, with one call below (its default given for when it is unset, its
// range and what it must be in words), and give it a row in the README's
// table of settings. A value of a shape of its own is taken apart with
// items() and the parse_ functions, and refused with refuse().
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace epdset {

// The setting as the environment has it, or nullptr when it is unset.
const char *text(const char *name);

// Ends the program: "epd-sim: NAME=VALUE is not WHAT" on standard error,
// exit status 2.
[[noreturn]] void refuse(const char *name, const char *value, const std::string &what);
// Ends the program with `line` on standard error, exit status 2.
[[noreturn]] void refuse_line(const std::string &line);

// A whole decimal number in [lo, hi].
long number(const char *name, long fallback, long lo, long hi, const char *what);
// A finite decimal number in [lo, hi].
double real(const char *name, double fallback, double lo, double hi, const char *what);
// One of `names`, as its index; what it is not reads "a, b or c".
int choice(const char *name, int fallback, std::initializer_list<const char *> names);
// Whole decimal numbers in [lo, hi], comma-separated; empty: none.
std::vector<int> numbers(const char *name, const std::vector<int> &fallback, long lo, long hi);

// The items of a comma-separated list as written, empty ones included; an
// empty list has none.
std::vector<std::string> items(const std::string &list);
// `names` joined by ", ", the last one by `last` (", " or " or ").
std::string joined(std::initializer_list<const char *> names, const char *last);
// A whole decimal number in [lo, hi] / a finite decimal number, the whole
// text; false (and *out untouched) otherwise.
bool parse_number(const std::string &text, long lo, long hi, long *out);
bool parse_real(const std::string &text, double *out);

// Settings that more than one emulated library reads.
// EPD_SIM_SPIDEVS: the SPI devices that exist (/dev/spidevN.*), 0 to 63;
// default 0 and 1.
std::vector<int> spi_devices();

} // namespace epdset
