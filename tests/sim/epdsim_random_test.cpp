// No stream of bytes and line changes, however wrong, crashes the emulator,
// hangs it, or makes its records grow without bound.
#include <random>

#include "sim_fixture.h"

using namespace simtest;

namespace {

// Commands the controller knows, plus a few it does not.
const uint8_t kCommands[] = {0x00, 0x01, 0x02, 0x04, 0x06, 0x07, 0x10, 0x12, 0x13, 0x15,
                             0x50, 0x60, 0x61, 0x90, 0x91, 0x92, 0xE0, 0xE5, 0x42, 0xFF};

void check_invariants() {
    const std::vector<uint8_t> &shown = epdsim::shown();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(epdsim::kWidth * epdsim::kHeight));
    for (uint8_t p : shown) ASSERT_LE(p, 1);
    for (const epdsim::Screen &s : epdsim::screens()) {
        ASSERT_TRUE(s.kind == "full" || s.kind == "fast" || s.kind == "partial");
        ASSERT_TRUE(s.ink.empty() || s.ink.size() == shown.size());
    }
    for (const epdsim::Command &c : epdsim::commands()) {
        ASSERT_LE(c.data.size(), 64u * 1024u);
        ASSERT_LE(c.data.size(), c.count);
    }
    // Every busy period ends.
    epdsim::advance_ns(10000000000ull);
    ASSERT_EQ(epdsim::busy(), 1);
}

} // namespace

TEST_F(Sim, SurvivesRandomStreams) {
    for (uint32_t seed = 1; seed <= 30; seed++) {
        SCOPED_TRACE(seed);
        epdsim::configure(quiet_config());
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        for (int op = 0; op < 2000; op++) {
            const uint32_t r = pick(100);
            if (r < 30) {
                byte(1, static_cast<uint8_t>(rng()));
            } else if (r < 55) {
                byte(0, kCommands[pick(sizeof kCommands)]);
            } else if (r < 57) {
                // A burst of data: a plane, a window's worth, or some odd length.
                const uint32_t lengths[] = {48000, 3120, 9, pick(70000)};
                const uint32_t n = lengths[pick(4)];
                const uint8_t v = static_cast<uint8_t>(rng());
                for (uint32_t i = 0; i < n; i++) byte(1, static_cast<uint8_t>(v ^ i));
            } else if (r < 67) {
                epdsim::set_rst(static_cast<int>(pick(4) != 0));
            } else if (r < 76) {
                epdsim::set_cs(static_cast<int>(pick(2)));
                epdsim::set_dc(static_cast<int>(pick(2)));
                epdsim::spi_byte(static_cast<uint8_t>(rng()));
            } else if (r < 90) {
                epdsim::advance_ns(pick(400) * 1000000ull);
            } else if (r < 97) {
                epdsim::sleep_ns(pick(50) * 1000000ull);
            } else {
                epdsim::note("random");
                (void)epdsim::panel_state();
            }
        }
        check_invariants();
        epdsim::finish();
    }
}

TEST_F(Sim, RecordsStayWithinTheirLimits) {
    // One long load keeps its first 64 KiB but counts all of it.
    run("c13 d5A*100000");
    // A flood of commands fills the records to their limits, then counts.
    for (int i = 0; i < 250000; i++) byte(0, 0x91);
    ASSERT_GE(epdsim::commands().size(), 1u);
    EXPECT_EQ(epdsim::commands()[0].data.size(), 64u * 1024u);
    EXPECT_EQ(epdsim::commands()[0].count, 100000u);
    EXPECT_EQ(epdsim::commands().size(), 200000u);
    EXPECT_EQ(epdsim::panel_state().commands_dropped, 50001u);
    EXPECT_LE(epdsim::log_lines().size(), 200000u);
    EXPECT_EQ(epdsim::diagnostic_count(epdsim::DiagKind::BadPlaneLoad), 1u);
}
