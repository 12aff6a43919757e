// The emulator's panel care on purpose-made sequences of the panel
// operations: partial refreshes relying on memories lost in deep sleep,
// partial refreshes of a pixel past the limit, the panel left powered; and
// where the project's own runs stand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "frame_ink.h"
#include "test_files.h"
#include "test_run.h"

namespace {

using epdsim::HealthKind;

constexpr uint64_t kSecond = 1000000000ull;

// A frame (a 1 bit black) with a block and a diagonal, and a window picture
// for the partial writes (a 1 bit white): a 64 x 40 checkerboard of 8 x 8 cells.
std::vector<uint8_t> base_frame() {
    std::vector<uint8_t> f(48000, 0);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++)
            if ((x < 200 && y < 100) || x == y)
                f[std::size_t(y) * 100 + std::size_t(x) / 8] |= uint8_t(0x80u >> (x % 8));
    return f;
}

std::vector<uint8_t> checker(int phase) {
    std::vector<uint8_t> w(8 * 40);
    for (int r = 0; r < 40; r++)
        for (int c = 0; c < 8; c++)
            w[std::size_t(r) * 8 + std::size_t(c)] = ((r / 8 + c + phase) % 2) ? 0xFF : 0x00;
    return w;
}

// What the panel should show after the base and a checker window at (96, 40).
std::vector<uint8_t> intended(const std::vector<uint8_t> &base, const std::vector<uint8_t> &window) {
    std::vector<uint8_t> ink = epdtest::frame_ink(base.data());
    for (int r = 0; r < 40; r++)
        for (int x = 0; x < 64; x++) {
            const bool white = (window[std::size_t(r) * 8 + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
            ink[std::size_t(40 + r) * 800 + std::size_t(96 + x)] = white ? 0 : 1;
        }
    return ink;
}

class PanelCare : public ::testing::Test {
  protected:
    void SetUp() override { configure(); }
    void configure(uint32_t partial_limit = 10, double powered_limit_s = 10.0) {
        epdsim::Config c = epdsim::in_process_config();
        c.partial_limit = partial_limit;
        c.powered_limit_s = powered_limit_s;
        epdsim::configure(c);
    }
    static std::vector<std::string> findings() {
        std::vector<std::string> kinds;
        for (const epdsim::HealthFinding &f : epdsim::health_findings())
            kinds.push_back(epdsim::health_name(f.kind));
        return kinds;
    }
    static void base(const std::vector<uint8_t> &frame) {
        EPD_Init();
        EPD_SetRAMValue_BaseMap(frame.data());
    }
    static void partial(int phase) {
        const std::vector<uint8_t> w = checker(phase);
        EPD_Dis_Part(96, 40, w.data(), 40, 64);
    }
};

TEST_F(PanelCare, APartialRefreshAfterDeepSleepShowsWhatTheLostMemoriesMakeOfIt) {
    const std::vector<uint8_t> frame = base_frame();
    base(frame);
    EPD_DeepSleep();
    EXPECT_TRUE(epdsim::panel_health().memories_lost);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy, the screen changes below
    const std::vector<uint8_t> before = epdsim::shown();
    EPD_Init_Part();
    partial(0);
    ASSERT_EQ(findings(), std::vector<std::string>{"memories lost"});
    EXPECT_NE(epdsim::health_findings()[0].text.find("columns 96..159, rows 40..79"), std::string::npos)
        << epdsim::health_findings()[0].text;

    // Each pixel of the window shows either what was there or what was
    // meant, plenty of each; outside the window nothing moved.
    const std::vector<uint8_t> want = intended(frame, checker(0));
    const std::vector<uint8_t> &got = epdsim::shown();
    int meant = 0, stale = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++) {
            const std::size_t p = std::size_t(y) * 800 + std::size_t(x);
            if (x < 96 || x > 159 || y < 40 || y > 79) {
                ASSERT_EQ(got[p], before[p]) << x << "," << y;
            } else if (want[p] != before[p]) {
                ASSERT_TRUE(got[p] == want[p] || got[p] == before[p]);
                (got[p] == want[p] ? meant : stale)++;
            }
        }
    EXPECT_GT(meant, 100);
    EXPECT_GT(stale, 100);
    EXPECT_EQ(epdsim::finish(), 0) << "panel care does not fail a run";
}

TEST_F(PanelCare, AFullWriteAfterDeepSleepBringsTheMemoriesBack) {
    const std::vector<uint8_t> frame = base_frame();
    base(frame);
    EPD_DeepSleep();
    base(frame);
    EXPECT_FALSE(epdsim::panel_health().memories_lost);
    EPD_Init_Part();
    partial(0);
    EXPECT_EQ(epdsim::shown(), intended(frame, checker(0)));
    EXPECT_TRUE(findings().empty());
}

TEST_F(PanelCare, AFullRefreshOfAPlaneLostInDeepSleepShowsItsLeftovers) {
    base(base_frame());
    EPD_DeepSleep();
    EPD_Init();
    EPD_Update(); // no plane loaded since the deep sleep
    ASSERT_EQ(findings(), std::vector<std::string>{"memories lost"});
    int black = 0;
    for (uint8_t v : epdsim::shown()) black += v;
    EXPECT_GT(black, 100000); // noise, not the base
    EXPECT_LT(black, 284000);
}

TEST_F(PanelCare, PartialRefreshesOfAPixelPastTheLimitAreReportedOnceUntilAFullRefresh) {
    configure(/*partial_limit=*/3);
    base(base_frame());
    EPD_Init_Part();
    for (int i = 0; i < 3; i++) partial(i);
    EXPECT_TRUE(findings().empty());
    EXPECT_EQ(epdsim::partial_count(96, 40), 3u);
    EXPECT_EQ(epdsim::partial_count(159, 79), 3u);
    EXPECT_EQ(epdsim::partial_count(160, 40), 0u);
    partial(3);
    partial(4);
    ASSERT_EQ(findings(), std::vector<std::string>{"partial limit"});
    EXPECT_NE(epdsim::health_findings()[0].text.find("partial refresh 4 of pixels in columns 96..159"),
              std::string::npos)
        << epdsim::health_findings()[0].text;
    EXPECT_EQ(epdsim::panel_health().most_partials, 5u);

    base(base_frame()); // a full refresh: the counts start again
    EXPECT_EQ(epdsim::partial_count(96, 40), 0u);
    EPD_Init_Part();
    for (int i = 0; i < 4; i++) partial(i);
    EXPECT_EQ(findings().size(), 2u);
}

TEST_F(PanelCare, ThePanelLeftPoweredWithoutARefresh) {
    // Powered and refreshing within the limit: nothing.
    EPD_Init();
    epdsim::sleep_ns(9 * kSecond);
    EPD_WhiteScreen_White();
    epdsim::sleep_ns(9 * kSecond);
    EPD_DeepSleep();
    EXPECT_TRUE(findings().empty());

    // Left powered while the program sleeps: said once, when it happens.
    EPD_Init_Part();
    epdsim::sleep_ns(11 * kSecond);
    ASSERT_EQ(findings(), std::vector<std::string>{"left powered"});
    EXPECT_NE(epdsim::health_findings()[0].text.find("while the program slept"), std::string::npos);
    epdsim::sleep_ns(60 * kSecond);
    EXPECT_EQ(findings().size(), 1u);
    EXPECT_GT(epdsim::panel_health().powered_no_refresh_ns, 70 * kSecond);
    EPD_DeepSleep();
    EXPECT_EQ(epdsim::panel_health().powered_no_refresh_ns, 0u);

    // Time that passes without the program sleeping is caught when the power
    // goes, or when the run ends.
    EPD_Init();
    epdsim::advance_ns(12 * kSecond);
    EPD_DeepSleep();
    EPD_Init();
    epdsim::advance_ns(12 * kSecond);
    EXPECT_EQ(epdsim::finish(), 0);
    EXPECT_EQ(findings(), (std::vector<std::string>{"left powered", "left powered", "left powered"}));
    EXPECT_NE(epdsim::health_findings()[2].text.find("when the run ended"), std::string::npos);
}

TEST_F(PanelCare, NoLimitsNoFindings) {
    configure(0, 0);
    base(base_frame());
    EPD_Init_Part();
    for (int i = 0; i < 50; i++) partial(i);
    epdsim::sleep_ns(3600 * kSecond);
    EXPECT_TRUE(findings().empty());
}

// Findings are in the log and the event stream like diagnostics, marked as
// panel care, on stderr and in the summary; the exit status stays 0.
TEST(PanelCareRecord, FindingsAreLoggedStreamedAndSummed) {
    epdtest::TempDir dir("panel-care");
    epdsim::Config c = epdsim::in_process_config(dir.path);
    c.verbose = 1;
    epdsim::configure(c);
    EPD_Init();
    testing::internal::CaptureStderr();
    epdsim::sleep_ns(20 * kSecond);
    EXPECT_EQ(epdsim::finish(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DIAG left powered: panel powered without a refresh since 0.020 s"), std::string::npos)
        << err;
    EXPECT_NE(err.find("panel care: 1 finding"), std::string::npos) << err;
    EXPECT_NE(err.find("0 diagnostics"), std::string::npos) << err;
    EXPECT_NE(epdtest::read_text(dir.path + "/protocol.log").find("DIAG left powered"), std::string::npos);
    const std::string events = epdtest::read_text(dir.path + "/events.jsonl");
    EXPECT_NE(events.find("\"event\":\"diagnostic\",\"kind\":\"left powered\""), std::string::npos);
    EXPECT_NE(events.find("\"health\":true"), std::string::npos);
}

// The project's own sequences: the Pi demonstration keeps every limit; the
// firmware's leaves the panel powered at its end, as it is written to.
TEST(PanelCareOfTheProjectsRuns, DemonstrationAndFirmware) {
    struct Run {
        const char *program;
        std::string want;
    } runs[] = {
#ifdef EPD_DEMO
        {EPD_DEMO, ""},
#endif
#ifdef EPD_FIRMWARE_HOST
        {EPD_FIRMWARE_HOST, "DIAG left powered"},
#endif
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.program);
        epdtest::TempDir dir("panel-care-run");
        const epdtest::Outcome o = epdtest::run_shell("EPD_SIM_OUT=" + dir.path + " EPD_SIM_VERBOSE=1 " +
                                                      r.program + " >/dev/null 2>&1");
        EXPECT_EQ(o.status, 0);
        const std::string log = epdtest::read_text(dir.path + "/protocol.log");
        EXPECT_EQ(epdtest::count_of(log, "DIAG"), r.want.empty() ? 0u : 1u) << log;
        if (!r.want.empty()) {
            EXPECT_NE(log.find(r.want), std::string::npos) << log;
        }
    }
}

} // namespace
