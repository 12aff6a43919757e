// Seeded random driver over the fuzz interpreter: random byte strings from
// fixed seeds, so every run is the same run. EPD_GUI_FUZZ_INPUTS sets how
// many strings (default 3000) for a longer soak.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fuzz_ops.h"

namespace {

TEST(GuiFuzz, ArbitraryOperationsStayInTheBuffer) {
    unsigned long inputs = 3000;
    if (const char *env = std::getenv("EPD_GUI_FUZZ_INPUTS")) inputs = std::strtoul(env, nullptr, 10);
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> length(1, 600);
    uint64_t ops = 0;
    // The circle's console line for centres off the view is expected here.
    testing::internal::CaptureStdout();
    for (unsigned long i = 0; i < inputs; i++) {
        std::vector<uint8_t> data(length(rng));
        for (uint8_t &b : data) b = static_cast<uint8_t>(byte(rng));
        ops += guifuzz::run(data.data(), data.size());
    }
    testing::internal::GetCapturedStdout();
    std::printf("gui fuzz: %lu inputs, %llu operations\n", inputs, static_cast<unsigned long long>(ops));
    RecordProperty("operations", std::to_string(ops));
    EXPECT_GT(ops, inputs);
}

} // namespace
