// The whole firmware, main included, on the host back end against the panel
// emulator: what reaches the panel, when, and what the panel shows.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "fw_fixture.h"
#include "panel_script.h"

namespace {

using fw::kMs;

struct Expected {
    uint8_t code;
    std::vector<uint8_t> data;
};

// The script of the demonstration, command by command: the operations'
// transport scripts with their data bytes gathered under each command (the
// resets, pauses and busy waits are not commands). The firmware pauses 10 ms
// after each refresh command.
struct Script {
    std::vector<Expected> cmds;
    void add(const epdtest::Seq &seq) {
        for (const epdtest::Event &e : seq.ev) {
            if (e.op == epdtest::Op::Command)
                cmds.push_back({static_cast<uint8_t>(e.value), {}});
            else if (e.op == epdtest::Op::Data && !cmds.empty())
                cmds.back().data.push_back(static_cast<uint8_t>(e.value));
        }
    }
    void init() { add(epdtest::Seq().full_config(0x1F)); }
    void planes(uint8_t old_value, uint8_t new_value) {
        add(epdtest::Seq().cmd(0x10).fill(old_value, 48000).cmd(0x13).fill(new_value, 48000).update(10));
    }
    void picture(const unsigned char *pic) {
        // White frame, the picture's 50-byte rows at columns 200-599 of rows 120-359.
        std::vector<uint8_t> frame(48000, 0xFF);
        for (int r = 0; r < 240; r++)
            std::copy(pic + 50 * r, pic + 50 * r + 50, frame.begin() + (120 + r) * 100 + 25);
        add(epdtest::Seq().cmd(0x50).data({0xA9, 0x07}).cmd(0x13).bytes(frame).update(10));
    }
    void deep_sleep() { add(epdtest::Seq().deep_sleep()); }
    void init_part() { add(epdtest::Seq().part_config()); }
    void clock(int minute) {
        const unsigned char *g[5] = {Num + 624, Num, gImage_numdot, Num, Num + 624 * minute};
        std::vector<uint8_t> strip;
        for (int r = 0; r < 104; r++)
            for (const unsigned char *glyph : g) strip.insert(strip.end(), glyph + 6 * r, glyph + 6 * r + 6);
        add(epdtest::Seq()
                .partial_head({0x00, 0xF0, 0x01, 0xDE, 0x00, 0xB4, 0x01, 0x1A, 0x01})
                .bytes(strip)
                .update(10)
                .cmd(0x92));
    }
};

Script demonstration() {
    Script s;
    s.init(); // 6, 7
    s.planes(0x00, 0x00);
    s.init(); // 9, 10, 11
    s.picture(gImage_1);
    s.deep_sleep();
    s.init(); // 13, 14, 16, 17: no configuration between the white screen and picture 2
    s.planes(0x00, 0x00);
    s.picture(gImage_2);
    s.deep_sleep();
    s.init(); // 19 - 23
    s.planes(0xFF, 0x00);
    s.init_part();
    for (int i = 0; i < 6; i++) s.clock(i);
    s.deep_sleep();
    s.init(); // 25, 26, and nothing after
    s.planes(0x00, 0x00);
    return s;
}

// One run of the firmware for all tests of this file.
struct Recording {
    halhost::Stopped stop;
    std::vector<epdsim::Command> commands;
    std::vector<epdsim::Screen> screens;
    std::vector<epdsim::Diagnostic> diagnostics;
    epdsim::PanelState panel;
    std::vector<halhost::BusyRead> busy_reads;
    std::vector<std::string> host_diagnostics;
    halhost::Clocks clocks;
    uint64_t cs_frames, wire_bytes, usart1_bytes, end_ns;
};

const Recording &run() {
    static const Recording r = [] {
        fw::power_on({}, EPD_MCU_TEST_OUT);
        Recording x;
        x.stop = fw::run_main();
        x.commands = epdsim::commands();
        x.screens = epdsim::screens();
        x.diagnostics = epdsim::diagnostics();
        x.panel = epdsim::panel_state();
        x.busy_reads = halhost::busy_reads();
        x.host_diagnostics = halhost::diagnostics();
        x.clocks = halhost::clocks();
        x.cs_frames = halhost::cs_frames();
        x.wire_bytes = epdsim::wire().size();
        x.usart1_bytes = halhost::usart1_bytes();
        x.end_ns = epdsim::now_ns();
        return x;
    }();
    return r;
}

std::string hex(const std::vector<uint8_t> &v) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < v.size() && i < 12; i++) {
        std::snprintf(buf, sizeof buf, "%02X ", v[i]);
        s += buf;
    }
    return s + (v.size() > 12 ? "..." : "");
}

TEST(FirmwareRun, EndsAwakeInTheIdleLoopWithNothingWrongOnEitherSide) {
    const Recording &r = run();
    EXPECT_EQ(r.stop.kind, halhost::StopKind::Idle) << r.stop.what;
    for (const auto &d : r.diagnostics) ADD_FAILURE() << "panel: " << d.text;
    for (const auto &d : r.host_diagnostics) ADD_FAILURE() << "board: " << d;
    EXPECT_FALSE(r.panel.asleep);
    EXPECT_TRUE(r.panel.powered);
    EXPECT_FALSE(r.panel.busy);
    EXPECT_EQ(r.usart1_bytes, 0u) << "the serial line must stay silent";
    // Every byte in its own chip-select frame.
    EXPECT_EQ(r.cs_frames, r.wire_bytes);
    EXPECT_EQ(r.clocks.hclk, 72000000u);
    EXPECT_EQ(r.clocks.spi2_sck, 562500u);
}

// A panel whose BUSY never rises: every busy wait gives up after its limit
// with one line on USART1 naming the command it waited for (power-on,
// refresh, power-off), and the sequence goes on to the idle loop.
TEST(FirmwareRun, WithBusyStuckLowEveryWaitSaysWhichCommandAndTheSequenceGoesOn) {
    halhost::Faults f;
    f.busy_stuck_low = true;
    fw::power_on(f);
    const halhost::Stopped stop = fw::run_main();
    EXPECT_EQ(stop.kind, halhost::StopKind::Idle) << stop.what;
    std::string want;
    for (const Expected &c : demonstration().cmds) {
        if (c.code != 0x04 && c.code != 0x12 && c.code != 0x02) continue;
        char line[96];
        std::snprintf(line, sizeof line,
                      "epd: BUSY still low 30000 ms after command 0x%02X, busy wait abandoned\r\n", c.code);
        want += line;
    }
    EXPECT_EQ(halhost::usart1_sent(), want);
    EXPECT_EQ(epdsim::commands().size(), demonstration().cmds.size());
    for (const auto &d : halhost::diagnostics()) ADD_FAILURE() << "board: " << d;
}

TEST(FirmwareRun, SendsTheDemonstrationCommandForCommand) {
    const Recording &r = run();
    const Script want = demonstration();
    ASSERT_EQ(r.commands.size(), want.cmds.size());
    for (size_t i = 0; i < want.cmds.size(); i++) {
        const epdsim::Command &got = r.commands[i];
        SCOPED_TRACE("command #" + std::to_string(i));
        ASSERT_EQ(got.code, want.cmds[i].code);
        ASSERT_EQ(got.count, want.cmds[i].data.size()) << hex(got.data);
        ASSERT_TRUE(got.data == want.cmds[i].data) << "got " << hex(got.data);
    }
}

TEST(FirmwareRun, PausesTenMillisecondsAfterEveryRefreshAndPollsBusyEveryFive) {
    const Recording &r = run();
    int refreshes = 0;
    for (const epdsim::Command &c : r.commands) {
        if (c.code != 0x12) continue;
        refreshes++;
        auto first = std::find_if(r.busy_reads.begin(), r.busy_reads.end(),
                                  [&](const halhost::BusyRead &b) { return b.t_ns > c.t_ns; });
        ASSERT_NE(first, r.busy_reads.end());
        EXPECT_GE(first->t_ns - c.t_ns, 10 * kMs);
        EXPECT_LE(first->t_ns - c.t_ns, 11 * kMs + kMs / 10);
    }
    EXPECT_EQ(refreshes, 12);
    int low_reads = 0;
    for (size_t i = 0; i + 1 < r.busy_reads.size(); i++) {
        if (r.busy_reads[i].level != 0) continue;
        low_reads++;
        const uint64_t gap = r.busy_reads[i + 1].t_ns - r.busy_reads[i].t_ns;
        EXPECT_GE(gap, 5 * kMs);
        EXPECT_LE(gap, 6 * kMs + kMs / 10);
    }
    EXPECT_GT(low_reads, 100);
}

TEST(FirmwareRun, KeepsThePausesBetweenSteps) {
    const Recording &r = run();
    ASSERT_EQ(r.screens.size(), 12u);
    // Time from `t` to the next command: a pause of `ms` (HAL_Delay: at most
    // one more), plus the reset pulse (2 x 10 ms, each up to 11) when an
    // EPD_Init follows, plus up to one busy-poll period when `t` is the end
    // of a refresh.
    auto expect_gap = [&](uint64_t t, uint64_t ms, bool reset, bool after_refresh, const std::string &what) {
        auto next = std::find_if(r.commands.begin(), r.commands.end(),
                                 [&](const epdsim::Command &c) { return c.t_ns > t; });
        ASSERT_NE(next, r.commands.end()) << what;
        const uint64_t lo = (ms + (reset ? 20 : 0)) * kMs;
        const uint64_t hi = (ms + 1 + (reset ? 22 : 0) + (after_refresh ? 6 : 0)) * kMs + kMs / 10;
        EXPECT_GE(next->t_ns - t, lo) << what;
        EXPECT_LE(next->t_ns - t, hi) << what;
        if (reset) {
            EXPECT_EQ(next->code, 0x01) << what;
        }
    };
    expect_gap(r.screens[0].t_ns, 2000, true, true, "step 8");
    expect_gap(r.screens[2].t_ns, 1000, false, true, "step 15");
    std::vector<uint64_t> sleeps;
    for (const epdsim::Command &c : r.commands)
        if (c.code == 0x07) sleeps.push_back(c.t_ns);
    ASSERT_EQ(sleeps.size(), 3u);
    for (uint64_t t : sleeps) expect_gap(t, 2000, true, false, "after a deep sleep");
    // The last screen: a second of pause, then only the idle loop.
    EXPECT_GE(r.end_ns - r.screens.back().t_ns, 1000 * kMs);
    EXPECT_LT(r.commands.back().t_ns, r.screens.back().t_ns);
}

// Ink of screen `s` where picture `pic` (width w, 1 bits white) lies at (x0, y0).
void expect_shows(const epdsim::Screen &s, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                  const std::function<int(uint32_t, uint32_t)> &white_bit) {
    int wrong = 0;
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 800; x++) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const int want_ink = inside ? !white_bit(x - x0, y - y0) : 0;
            if (s.ink[y * 800 + x] != want_ink && wrong++ < 5)
                ADD_FAILURE() << "screen " << s.index << " pixel (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(wrong, 0) << "screen " << s.index;
}

TEST(FirmwareRun, ShowsBothPicturesCentredThenTheClockThenWhite) {
    const Recording &r = run();
    ASSERT_EQ(r.screens.size(), 12u);
    auto picture = [](const unsigned char *pic) {
        return [pic](uint32_t x, uint32_t y) { return fw::bit_at(pic, 400, x, y); };
    };
    for (size_t i : {0, 2, 4, 11}) expect_shows(r.screens[i], 0, 0, 0, 0, nullptr);
    expect_shows(r.screens[1], 200, 120, 400, 240, picture(gImage_1));
    expect_shows(r.screens[3], 200, 120, 400, 240, picture(gImage_2));
    for (int minute = 0; minute < 6; minute++) {
        const epdsim::Screen &s = r.screens[5 + minute];
        EXPECT_EQ(s.kind, "partial");
        const unsigned char *g[5] = {Num + 624, Num, gImage_numdot, Num, Num + 624 * minute};
        expect_shows(s, 240, 180, 240, 104,
                     [&](uint32_t x, uint32_t y) { return fw::bit_at(g[x / 48], 48, x % 48, y); });
    }
}

} // namespace
