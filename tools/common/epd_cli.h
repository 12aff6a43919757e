// The command-line conventions every program of the project keeps:
//
//   PROG --help        usage on standard output, status 0
//   PROG --version     "PROG VERSION" on standard output, status 0
//   a bad command line "PROG: what is wrong; see PROG --help" on stderr, status 2
//   bad input          "PROG: what is wrong" on stderr, status 2
//   a failure of the system or the panel
//                      "PROG: what went wrong" on stderr, status 1
//
// Counts in messages agree with their number: epd_count(1, "screen") is
// "1 screen", epd_count(2, "screen") "2 screens".
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "epd_version.h"

namespace epd_cli {

constexpr int kOk = 0;
constexpr int kFailure = 1;  // the system, the panel, an output that cannot be written
constexpr int kBadInput = 2; // the command line or the input

inline void print_version(const char *prog) { std::printf("%s %s\n", prog, EPD_VERSION); }

inline std::string vformat(const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// "PROG: MESSAGE; see PROG --help" on stderr; returns kBadInput.
inline int usage_error(const char *prog, const std::string &message) {
    std::fprintf(stderr, "%s: %s; see %s --help\n", prog, message.c_str(), prog);
    return kBadInput;
}

// "PROG: MESSAGE" on stderr; returns `status`.
inline int error(const char *prog, int status, const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", prog, message.c_str());
    return status;
}

// printf-style forms of the two above.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline int
usage_errorf(const char *prog, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string m = vformat(fmt, ap);
    va_end(ap);
    return usage_error(prog, m);
}

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline int
errorf(const char *prog, int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string m = vformat(fmt, ap);
    va_end(ap);
    return error(prog, status, m);
}

// "1 screen", "0 screens", "2 screens"; `plural` for irregular words.
inline std::string count(unsigned long long n, const char *singular, const char *plural = nullptr) {
    std::string s = std::to_string(n) + " ";
    if (n == 1) return s + singular;
    return plural ? s + plural : s + singular + "s";
}

} // namespace epd_cli
