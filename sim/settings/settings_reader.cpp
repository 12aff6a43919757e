// The emulators' settings reader (see epd_settings.h).
#include "epd_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace epdset {

// Turns environment variables into checked values. The typed readers share one path: text()
// fetches the value, an unset one yields the caller's fallback unchecked, and one that does not
// parse or fit goes to refuse(), which does not return. Nothing is cached, so each call reads the
// environment again.
const char *text(const char *name) { return std::getenv(name); }

void refuse_line(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(2);
}

void refuse(const char *name, const char *value, const std::string &what) {
    refuse_line(std::string("epd-sim: ") + name + "=" + value + " is not " + what);
}

bool parse_number(const std::string &text, long lo, long hi, long *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a stale error would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_real(const std::string &text, double *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" without setting errno, hence the separate finite test.
    if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::vector<std::string> items(const std::string &list) {
    std::vector<std::string> out;
    if (list.empty()) return out;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type comma = list.find(',', from);
        out.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // The last item is stored before this return, so "1,,2" gives "1", "", "2" and "1," gives
        // "1" and "".
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

std::string joined(std::initializer_list<const char *> names, const char *last) {
    std::string out;
    std::size_t i = 0;
    for (const char *n : names) {
        // With three names and " or ", i = 1 adds ", " and i = 2 adds " or ": "a, b or c".
        if (i > 0) out += i + 1 == names.size() ? last : ", ";
        out += n;
        i++;
    }
    return out;
}

long number(const char *name, long fallback, long lo, long hi, const char *what) {
    const char *v = text(name);
    if (v == nullptr) return fallback;
    long out = 0;
    // A variable set to nothing is refused here, not replaced by the fallback, since parse_number
    // rejects empty text.
    if (!parse_number(v, lo, hi, &out)) refuse(name, v, what);
    return out;
}

double real(const char *name, double fallback, double lo, double hi, const char *what) {
    const char *v = text(name);
    if (v == nullptr) return fallback;
    double out = 0;
    if (!parse_real(v, &out) || out < lo || out > hi) refuse(name, v, what);
    return out;
}

int choice(const char *name, int fallback, std::initializer_list<const char *> names) {
    const char *v = text(name);
    if (v == nullptr) return fallback;
    int i = 0;
    for (const char *n : names) {
        if (std::string(v) == n) return i;
        i++;
    }
    // No return follows because refuse() is noreturn.
    refuse(name, v, joined(names, " or "));
}

std::vector<int> numbers(const char *name, const std::vector<int> &fallback, long lo, long hi) {
    const char *v = text(name);
    if (v == nullptr) return fallback;
    std::vector<int> out;
    // An empty value skips the loop and returns an empty list, while an empty item, as in "0,,1",
    // is refused.
    for (const std::string &item : items(v)) {
        long n = 0;
        if (!parse_number(item, lo, hi, &n)) refuse(name, v, "a comma-separated list of numbers");
        // The cast keeps the value only while lo and hi lie within int's range.
        out.push_back(static_cast<int>(n));
    }
    return out;
}

std::vector<int> spi_devices() { return numbers("EPD_SIM_SPIDEVS", {0, 1}, 0, 63); }

} // namespace epdset
