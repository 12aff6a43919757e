// The emulated lgpio's reads of BUSY: the short way an untraced busy wait
// takes gives the same levels at the same virtual times as the full call
// (traced), for the panel's BUSY line and for the reads that must not take
// it (a line held low, a failing read, an unclaimed line, an output, a
// handle that is no chip).
#include <gtest/gtest.h>
#include <lgpio.h>

#include <string>
#include <utility>
#include <vector>

#include "epd_sim.h"
#include "lgpio_sim.h"

namespace {

constexpr int kBusy = 24, kDc = 25;

struct Case {
    const char *name;
    bool claim_input;  // BUSY claimed as an input with pull-up first
    bool claim_output; // BUSY claimed as an output (high) instead
    bool hold_low;     // BUSY held low 1 ms past the power-on's end
    bool fail_reads;   // reads fail from the 1000th on
    int handle_offset; // read through another handle number (no chip there)
};

// Power on (150 ms of BUSY low), then 80 000 reads of BUSY: (result, time) of each.
std::vector<std::pair<int, uint64_t>> reads(const Case &c, bool traced) {
    epdsim::configure(epdsim::in_process_config());
    lgsim::reset();
    lgsim::set_board(lgsim::board_of(lgsim::Layout::Pi4));
    const int chip = lgGpiochipOpen(0);
    const int spi = lgSpiOpen(0, 0, 8000000, 0);
    EXPECT_GE(chip, 0);
    EXPECT_GE(spi, 0);
    if (c.claim_input) {
        EXPECT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_UP, kBusy), LG_OKAY);
    }
    if (c.claim_output) {
        EXPECT_EQ(lgGpioClaimOutput(chip, 0, kBusy, 1), LG_OKAY);
    }
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, kDc, 0), LG_OKAY);
    const char power_on = 0x04;
    EXPECT_EQ(lgSpiWrite(spi, &power_on, 1), 1);
    if (c.hold_low) lgsim::hold_busy_low(epdsim::now_ns() + 151000000u);
    if (c.fail_reads) lgsim::fail_after("lgGpioRead", 999, LG_BAD_READ);
    lgsim::trace(traced);
    std::vector<std::pair<int, uint64_t>> out;
    for (int i = 0; i < 80000; i++) {
        const int r = lgGpioRead(chip + c.handle_offset, kBusy);
        out.push_back({r, epdsim::now_ns()});
    }
    lgsim::trace(false);
    return out;
}

} // namespace

TEST(LgpioBusyRead, ShortWayReadsAsTheFullCall) {
    const Case cases[] = {
        {"claimed input", true, false, false, false, 0},
        {"claimed on the first read", false, false, false, false, 0},
        {"held low", true, false, true, false, 0},
        {"failing reads", true, false, false, true, 0},
        {"an output reads its level", false, true, false, false, 0},
        {"no chip behind the handle", true, false, false, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fast = reads(c, false);
        const auto full = reads(c, true);
        ASSERT_EQ(fast.size(), full.size());
        EXPECT_TRUE(fast == full);
        // Each read costs its modeled time on the clock.
        EXPECT_EQ(fast[1].second - fast[0].second, lgsim::kGpioCallNs);
        if (c.claim_input && !c.fail_reads && !c.hold_low && c.handle_offset == 0) {
            // BUSY low for the power-on's 150 ms, then high.
            EXPECT_EQ(fast.front().first, 0);
            EXPECT_EQ(fast.back().first, 1);
            std::size_t rise = 0;
            while (rise < fast.size() && fast[rise].first == 0) rise++;
            ASSERT_LT(rise, fast.size());
            EXPECT_GE(fast[rise].second - fast[0].second, 150000000u - 2 * lgsim::kGpioCallNs);
            EXPECT_LE(fast[rise].second - fast[0].second, 150000000u);
        }
        if (c.hold_low) {
            EXPECT_EQ(fast[75400].first, 0);
        }
        if (c.fail_reads) {
            EXPECT_EQ(fast[999].first, LG_BAD_READ);
        }
        if (c.handle_offset) {
            EXPECT_EQ(fast[0].first, LG_BAD_HANDLE);
        }
        if (c.claim_output) {
            EXPECT_EQ(fast[0].first, 1);
        }
    }
}
