// Shared helpers of the emulator tests: a quiet emulator per test, pictures
// made from pixel functions, and small byte-stream scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace simtest {

inline epdsim::Config quiet_config() { return epdsim::in_process_config(); }

class Sim : public ::testing::Test {
  protected:
    void SetUp() override { epdsim::configure(quiet_config()); }
};

using PixelFn = std::function<bool(int x, int y)>;

// A window picture (rows of ceil(w/8) bytes, MSB leftmost) whose set bits
// are the pixels where fn is true.
inline std::vector<uint8_t> picture(int w, int h, const PixelFn &fn) {
    const int rb = (w + 7) / 8;
    std::vector<uint8_t> p(static_cast<std::size_t>(rb) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (fn(x, y))
                p[static_cast<std::size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    return p;
}

inline std::vector<uint8_t> frame(const PixelFn &fn) { return picture(epdsim::kWidth, epdsim::kHeight, fn); }

// A picture with no symmetry: a corner block, a diagonal and stripes.
inline bool pattern(int x, int y) { return (x < 120 && y < 40) || x == y || ((x * 7 + y * 3) % 23 == 0); }

inline int ink_at(const std::vector<uint8_t> &ink, int x, int y) {
    return ink[static_cast<std::size_t>(y) * epdsim::kWidth + x];
}

inline uint64_t total_diagnostics() {
    uint64_t n = 0;
    for (int k = 0; k < epdsim::kDiagKinds; k++)
        n += epdsim::diagnostic_count(static_cast<epdsim::DiagKind>(k));
    return n;
}

inline void byte(int dc, uint8_t b) {
    epdsim::set_dc(dc);
    epdsim::set_cs(0);
    epdsim::spi_byte(b);
    epdsim::set_cs(1);
    epdsim::advance_ns(1000);
}

// Runs a script of space-separated tokens:
//   cXX       command byte XX (hex)     dXX[*N]  data byte XX (N times)
//   r0 / r1   RST low / high            w        advance until BUSY is high
//   mN        advance N ms
inline void run(const std::string &script) {
    std::istringstream in(script);
    std::string t;
    while (in >> t) {
        const char k = t[0];
        const std::string arg = t.substr(1);
        if (k == 'c') {
            byte(0, static_cast<uint8_t>(std::stoul(arg, nullptr, 16)));
        } else if (k == 'd') {
            const auto star = arg.find('*');
            const auto v = static_cast<uint8_t>(std::stoul(arg.substr(0, star), nullptr, 16));
            const long n = star == std::string::npos ? 1 : std::stol(arg.substr(star + 1));
            for (long i = 0; i < n; i++) byte(1, v);
        } else if (k == 'r') {
            epdsim::set_rst(arg == "1");
        } else if (k == 'w') {
            for (int i = 0; i < 100000 && !epdsim::busy(); i++) epdsim::advance_ns(1000000);
        } else if (k == 'm') {
            epdsim::advance_ns(std::stoull(arg) * 1000000ull);
        } else {
            ADD_FAILURE() << "bad script token " << t;
        }
    }
}

} // namespace simtest
