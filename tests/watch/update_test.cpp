// The update policy of epd_update.h on its own: which refresh each new frame
// gets and why, the windows of a partial refresh, the counters and the
// deep-sleep timer, on a clock the test moves.
#include "epd_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Frames are W / 8 = 100 bytes per row and 48000 bytes in all, a 1 bit standing for black. Where
// the tests below write 100, 800 or 480 directly, they rely on these same dimensions.
constexpr int W = EPD_UPDATE_WIDTH, H = EPD_UPDATE_HEIGHT;

using Frame = std::vector<uint8_t>;

// A zero bit is white, so a zero-filled buffer is a blank frame.
Frame white() { return Frame(EPD_UPDATE_FRAME_BYTES, 0); }

// The leftmost pixel of a byte is its highest bit: x = 10, y = 2 gives byte 2 * 100 + 1 = 201 and
// mask 0x80 >> 2 = 0x20. The coordinates are not checked, so callers must stay within the panel.
void set(Frame &f, int x, int y, bool black = true) {
    uint8_t &b = f[std::size_t(y) * (W / 8) + std::size_t(x) / 8];
    const uint8_t m = uint8_t(0x80u >> (x % 8));
    b = black ? uint8_t(b | m) : uint8_t(b & ~m);
}

// Covers columns x0 to x0 + w - 1 and rows y0 to y0 + h - 1; like set(), it leaves it to the
// caller to keep these on the panel.
void rect(Frame &f, int x0, int y0, int w, int h, bool black = true) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) set(f, x, y, black);
}

// unique_ptr does not call its deleter for a null pointer, so a policy that epd_update_new refused
// to make is never passed to epd_update_free.
struct Deleter {
    void operator()(epd_update *u) const { epd_update_free(u); }
};
using Update = std::unique_ptr<epd_update, Deleter>;

// Starts from the defaults and overrides four fields, so large_percent keeps its default of 50 in
// every policy made here. The tests pass 0 for full_every or clean_every_s to switch that trigger
// off.
Update make(uint32_t full_every = 10, double clean_every_s = 3600, double sleep_after_s = 3600,
            int fast = 0) {
    epd_update_settings s;
    epd_update_default_settings(&s);
    s.full_every = full_every;
    s.clean_every_s = clean_every_s;
    s.sleep_after_s = sleep_after_s;
    s.fast = fast;
    return Update(epd_update_new(&s));
}

// Decides and records the frame as shown; returns the decision.
epd_update_decision step(epd_update *u, const Frame &f, double t) {
    epd_update_decision d;
    // The decision must come first: it compares f with the frame recorded before, and
    // epd_update_shown then needs the filled-in d to update the counters and make f the new base.
    epd_update_decide(u, f.data(), t, &d);
    epd_update_shown(u, f.data(), &d, t);
    return d;
}

// Puts the whole decision into one string, such as "partial / small change [400,200 16x30]" with
// x,y and then width x height. One comparison thus checks the refresh, the reason and the number,
// order and size of the windows; a full refresh is expected to list none.
std::string text(const epd_update_decision &d) {
    std::string t =
        std::string(epd_update_refresh_name(d.refresh)) + " / " + epd_update_reason_text(d.reason);
    for (uint32_t i = 0; i < d.windows; i++)
        t += " [" + std::to_string(d.window[i].x) + "," + std::to_string(d.window[i].y) + " " +
             std::to_string(d.window[i].width) + "x" + std::to_string(d.window[i].height) + "]";
    return t;
}

TEST(UpdatePolicy, DefaultsAndSettingsChecks) {
    epd_update_settings s;
    epd_update_default_settings(&s);
    EXPECT_EQ(s.full_every, 10u);
    EXPECT_EQ(s.clean_every_s, 3600.0);
    EXPECT_EQ(s.sleep_after_s, 3600.0);
    EXPECT_EQ(s.large_percent, 50u);
    EXPECT_EQ(s.fast, 0);
    EXPECT_EQ(epd_update_check_settings(&s), 0);
    using Spoil = void (*)(epd_update_settings &);
    // Each entry breaks a single field, so a failure points at one check. The percentages lie just
    // outside 1..100. NaN needs its own case because every ordered comparison with it is false, so
    // a plain "less than zero" test would let it through.
    const Spoil spoils[] = {[](epd_update_settings &x) { x.large_percent = 0; },
                            [](epd_update_settings &x) { x.large_percent = 101; },
                            [](epd_update_settings &x) { x.clean_every_s = -1; },
                            [](epd_update_settings &x) { x.sleep_after_s = std::nan(""); }};
    for (const Spoil bad : spoils) {
        // A fresh copy each time keeps one spoiled field from hiding the next.
        epd_update_settings b = s;
        bad(b);
        EXPECT_EQ(epd_update_check_settings(&b), -1);
        EXPECT_EQ(epd_update_new(&b), nullptr);
    }
}

// One sequence through every reason, each decision checked as it comes.
TEST(UpdatePolicy, EachFrameGetsTheRefreshItsChangeAndTheCountersCallFor) {
    // The sleep time runs out long before the frame at 700 s, yet that frame is still expected to
    // get a clean refresh: the policy counts the panel as asleep only once epd_update_slept is
    // called, which this test never does.
    Update u = make(/*full_every=*/4, /*clean_every_s=*/600, /*sleep_after_s=*/100);
    Frame f = white();
    rect(f, 0, 0, 800, 40); // a title bar
    // Copied after the title bar is drawn, so the bar is in every frame and never counts as a
    // change.
    Frame clock1 = f, clock2 = f, clock3 = f, big = f;
    rect(clock1, 403, 200, 10, 30); // columns 403..412: bytes 400..415
    rect(clock2, 403, 200, 10, 30);
    rect(clock2, 420, 205, 4, 20);  // now also 420..423: the box grows to 400..423
    rect(clock3, 403, 200, 10, 30); // back: 420..423 changes again
    rect(big, 0, 100, 800, 300);    // 62.5% of the panel

    // The cases depend on each other: each frame is compared with the one before it, and the
    // counters carry over. Inserting or moving a case shifts the partial count, the time since the
    // last full refresh and the totals checked at the end.
    struct Case {
        const Frame *frame;
        double t;
        const char *want;
    } cases[] = {
        {&f, 0, "full / first frame"},
        {&f, 10, "nothing / unchanged"},
        {&clock1, 20, "partial / small change [400,200 16x30]"},
        {&clock2, 30, "partial / small change [416,205 8x20]"},
        {&clock3, 40, "partial / small change [416,205 8x20]"},
        {&clock2, 50, "full / partial refresh count reached"}, // it would be the 4th partial
        {&clock1, 60, "partial / small change [416,205 8x20]"},
        {&big, 70, "full / large change"},
        {&clock1, 80, "full / large change"},
        {&clock2, 700, "full / time for a clean refresh"}, // 620 s after the last full refresh
        {&clock2, 710, "nothing / unchanged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(text(step(u.get(), *c.frame, c.t)), c.want);
    }
    epd_update_counters n;
    epd_update_get_counters(u.get(), &n);
    // Eleven steps: unchanged at 10 and 710, partial at 20, 30, 40 and 60, full at 0, 50, 70, 80
    // and 700. Each partial had one window, and the unchanged frame at 710 must not move
    // last_change_s.
    EXPECT_EQ(n.updates, 11u);
    EXPECT_EQ(n.unchanged, 2u);
    EXPECT_EQ(n.partial, 4u);
    EXPECT_EQ(n.full, 5u);
    EXPECT_EQ(n.windows, 4u);
    EXPECT_EQ(n.partials_since_full, 0u);
    EXPECT_EQ(n.last_full_s, 700.0);
    EXPECT_EQ(n.last_change_s, 700.0);
    EXPECT_EQ(0, std::memcmp(epd_update_frame(u.get()), clock2.data(), EPD_UPDATE_FRAME_BYTES));
}

TEST(UpdatePolicy, DeepSleepAndAskingMakeTheNextUpdateFull) {
    // With fast set, every full refresh is expected as "fast full"; clean_every_s = 0 keeps
    // elapsed time from forcing one.
    Update u = make(10, 0, /*sleep_after_s=*/30, /*fast=*/1);
    Frame a = white(), b = white();
    rect(b, 8, 8, 8, 8);
    EXPECT_EQ(epd_update_sleep_at(u.get()), -1.0); // nothing shown yet
    EXPECT_EQ(text(step(u.get(), a, 100)), "fast full / first frame");
    EXPECT_EQ(epd_update_sleep_at(u.get()), 130.0);
    EXPECT_EQ(epd_update_sleep_due(u.get(), 129.9), 0);
    EXPECT_EQ(text(step(u.get(), a, 120)), "nothing / unchanged"); // not a change: the timer runs on
    // Due at exactly 100 + 30 s, not only after it.
    EXPECT_EQ(epd_update_sleep_due(u.get(), 130), 1);
    epd_update_slept(u.get());
    EXPECT_EQ(epd_update_sleep_at(u.get()), -1.0);
    EXPECT_EQ(text(step(u.get(), a, 140)), "nothing / unchanged"); // the panel keeps its picture asleep
    // The same 8 x 8 change is partial when the panel is awake, as the next step shows; that step
    // also proves that one full refresh ends the asleep state.
    EXPECT_EQ(text(step(u.get(), b, 150)), "fast full / the panel was in deep sleep");
    EXPECT_EQ(text(step(u.get(), a, 160)), "partial / small change [8,8 8x8]");

    epd_update_request_full(u.get());
    EXPECT_EQ(text(step(u.get(), a, 170)), "fast full / asked for"); // even unchanged
    // The request is used up by the one refresh it caused.
    EXPECT_EQ(text(step(u.get(), b, 180)), "partial / small change [8,8 8x8]");
    epd_update_counters n;
    epd_update_get_counters(u.get(), &n);
    EXPECT_EQ(n.sleeps, 1u);
    // Fast refreshes count as full ones: those at 100, 150 and 170.
    EXPECT_EQ(n.full, 3u);
    EXPECT_FALSE(n.asleep);
}

TEST(UpdatePolicy, FullEveryOneAndZero) {
    Frame a = white(), b = white();
    rect(b, 100, 100, 5, 5);
    // A limit of 1 makes the very first partial reach the count, so each change is a full refresh;
    // 0 means no limit, and 30 steps go well past the default of 10.
    Update every = make(1, 0);
    Update never = make(0, 0);
    step(every.get(), a, 0);
    step(never.get(), a, 0);
    for (int i = 1; i <= 30; i++) {
        // The frames alternate so that each step is a real change; a repeated frame would be
        // answered with no refresh at all.
        const Frame &f = i % 2 ? b : a;
        EXPECT_EQ(step(every.get(), f, i).refresh, EPD_UPDATE_FULL);
        EXPECT_EQ(step(never.get(), f, i).refresh, EPD_UPDATE_PARTIAL);
    }
}

// Windows: the changed pixels' box widened to whole bytes, split into
// disjoint windows only where that clearly sends fewer bytes.
TEST(UpdatePolicy, WindowsOfAChange) {
    // Expected windows follow from byte widening and cost. The two digits need 48 and 56 columns,
    // 13 bytes a row apart against 14 together, too little gain for a split. The opposite corners
    // take 2 * 13 * 40 = 1040 bytes apart against 48000 for their box, so they are split, and the
    // change still counts as small although its box is the whole panel.
    struct Case {
        const char *what;
        std::vector<std::vector<int>> rects; // x, y, w, h
        const char *want;
    } cases[] = {
        // The controller cannot be told a window of one row at row 0: it takes row 1 too.
        {"one pixel", {{7, 0, 1, 1}}, "[0,0 8x2]"},
        {"a line along row 0 and a change below, apart",
         {{0, 0, 64, 1}, {400, 1, 8, 200}},
         "[0,0 64x2] [400,1 8x200]"},
        {"a line along row 0 over a change starting at row 1: one window",
         {{0, 0, 64, 1}, {0, 1, 8, 200}},
         "[0,0 64x201]"},
        {"the last pixel", {{799, 479, 1, 1}}, "[792,479 8x1]"},
        {"a clock's strip", {{240, 180, 240, 104}}, "[240,180 240x104]"},
        {"two digits side by side", {{240, 180, 48, 104}, {300, 180, 48, 104}}, "[240,180 112x104]"},
        {"opposite corners", {{0, 0, 100, 40}, {700, 440, 100, 40}}, "[0,0 104x40] [696,440 104x40]"},
        {"a clock top right and a reading bottom left",
         {{560, 10, 230, 60}, {10, 400, 120, 40}},
         "[560,10 232x60] [8,400 128x40]"},
        {"too small to be worth a second refresh", {{0, 0, 8, 2}, {792, 0, 8, 2}}, "[0,0 800x2]"},
        {"five corners: at most four windows",
         {{0, 0, 64, 64}, {736, 0, 64, 64}, {0, 416, 64, 64}, {736, 416, 64, 64}, {368, 208, 64, 64}},
         "[0,0 64x64] [736,0 64x480] [368,208 64x64] [0,416 64x64]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new policy per case, with the count and clean triggers off, leaves the change alone to
        // decide. Frame a is shown first, as a first frame would get a full refresh.
        Update u = make(0, 0);
        const Frame a = white();
        Frame b = a;
        for (const auto &r : c.rects) rect(b, r[0], r[1], r[2], r[3]);
        step(u.get(), a, 0);
        epd_update_decision d;
        ASSERT_EQ(epd_update_decide(u.get(), b.data(), 1, &d), EPD_UPDATE_PARTIAL) << text(d);
        EXPECT_EQ(text(d), std::string("partial / small change ") + c.want);
    }
}

// Whatever the change: the windows are whole-byte, inside the panel,
// disjoint, at most four, cover every changed byte, and send no more than
// their bounding box would.
TEST(UpdatePolicy, WindowsCoverEveryChangeOnce) {
    // The fixed seed makes a failing round repeatable; SCOPED_TRACE gives its number.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        Update u = make(0, 0);
        Frame a(EPD_UPDATE_FRAME_BYTES);
        for (auto &v : a) v = uint8_t(rng());
        Frame b = a;
        const int blobs = 1 + int(rng() % 6);
        for (int k = 0; k < blobs; k++) {
            // Drawing the position below W - w and H - h keeps the whole blob on the panel.
            const int w = 1 + int(rng() % 120), h = 1 + int(rng() % 80);
            const int x = int(rng() % unsigned(W - w)), y = int(rng() % unsigned(H - h));
            // The limit is drawn again before each pass, so a blob gets at least one flip and
            // usually far fewer than 200. XOR turns pixels either way, black or white.
            for (int i = 0; i < 1 + int(rng() % 200); i++)
                b[std::size_t(y + int(rng() % unsigned(h))) * 100 +
                  std::size_t(x + int(rng() % unsigned(w))) / 8] ^= uint8_t(1u << (rng() % 8));
        }
        step(u.get(), a, 0);
        epd_update_decision d;
        epd_update_decide(u.get(), b.data(), 1, &d);
        // With a base shown and the other triggers off, size is the one acceptable reason for a
        // full refresh; such a round has no windows to check.
        if (d.refresh != EPD_UPDATE_PARTIAL) {
            EXPECT_EQ(d.reason, EPD_UPDATE_LARGE_CHANGE);
            continue;
        }
        ASSERT_GE(d.windows, 1u);
        ASSERT_LE(d.windows, 4u);
        // Counts, for each byte of the frame, how many windows contain it.
        std::vector<int> cover(EPD_UPDATE_FRAME_BYTES, 0);
        uint32_t bytes = 0;
        for (uint32_t i = 0; i < d.windows; i++) {
            const epd_update_window &w = d.window[i];
            ASSERT_EQ(w.x % 8, 0u);
            ASSERT_EQ(w.width % 8, 0u);
            ASSERT_LE(w.x + w.width, 800u);
            ASSERT_LE(w.y + w.height, 480u);
            for (uint32_t y = w.y; y < w.y + w.height; y++)
                for (uint32_t c = w.x / 8; c < (w.x + w.width) / 8; c++) cover[y * 100 + c]++;
            bytes += w.width / 8 * w.height;
        }
        // The box of the changed bytes, in byte columns and rows. It starts inside out so that the
        // first change sets all four edges: byte 4125 is column 25, row 41.
        int x0 = 100, x1 = -1, y0 = 480, y1 = -1;
        for (int i = 0; i < EPD_UPDATE_FRAME_BYTES; i++) {
            // Tested before the skip below, because windows may not overlap on unchanged bytes
            // either.
            ASSERT_LE(cover[std::size_t(i)], 1) << "windows overlap at byte " << i;
            if (a[std::size_t(i)] == b[std::size_t(i)]) continue;
            ASSERT_EQ(cover[std::size_t(i)], 1) << "changed byte " << i << " outside every window";
            x0 = std::min(x0, i % 100);
            x1 = std::max(x1, i % 100);
            y0 = std::min(y0, i / 100);
            y1 = std::max(y1, i / 100);
        }
        EXPECT_EQ(d.picture_bytes, bytes);
        EXPECT_LE(bytes, uint32_t(x1 - x0 + 1) * uint32_t(y1 - y0 + 1));
        // A lone window has to be exactly the box, with no spare bytes.
        if (d.windows == 1) {
            EXPECT_EQ(bytes, uint32_t(x1 - x0 + 1) * uint32_t(y1 - y0 + 1));
        }
    }
}

TEST(UpdatePolicy, WindowBytesAreTheFramesInPartialPolarity) {
    Frame f = white();
    rect(f, 16, 1, 3, 1); // row 1: columns 16..18 black
    uint8_t out[6];
    // Two bytes by three rows, written row by row. The output has 1 for white, the reverse of the
    // frame, so columns 16..18 black turn 0xE0 into 0x1F in the fourth byte.
    const epd_update_window w{8, 0, 16, 3};
    ASSERT_EQ(epd_update_window_bytes(f.data(), &w, out, sizeof out), 6u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF}));
    // In turn: x not on a byte, width not whole bytes, past the right edge (808), past the bottom
    // (481), and empty. Unlike epd_update_decide_window, this call refuses unaligned windows
    // instead of widening them.
    for (const epd_update_window bad :
         {epd_update_window{4, 0, 8, 1}, epd_update_window{0, 0, 12, 1}, epd_update_window{792, 0, 16, 1},
          epd_update_window{0, 479, 8, 2}, epd_update_window{0, 0, 0, 1}})
        EXPECT_EQ(epd_update_window_bytes(f.data(), &bad, out, sizeof out), 0u);
    EXPECT_EQ(epd_update_window_bytes(f.data(), &w, out, 5), 0u); // no room
}

} // namespace

// A window the caller asks for: widened to whole bytes, one row at row 0 to
// two; a full refresh where no base is on the panel; a box off the panel refused.
TEST(UpdatePolicy, AWindowAskedFor) {
    const Update u = make(/*full_every=*/10, /*clean_every_s=*/3600, /*sleep_after_s=*/100, /*fast=*/1);
    const Frame f = white();
    epd_update_decision d;
    const epd_update_window box{403, 200, 10, 30};
    ASSERT_EQ(epd_update_decide_window(u.get(), f.data(), &box, &d), EPD_UPDATE_FAST);
    EXPECT_EQ(text(d), "fast full / first frame");
    // Deciding on a window records nothing, so this is still the first frame; once shown, it is
    // the base that partial refreshes need.
    step(u.get(), f, 0);
    const struct {
        epd_update_window box;
        const char *want;
    } rows[] = {
        {{403, 200, 10, 30}, "partial / small change [400,200 16x30]"},
        {{0, 0, 800, 1}, "partial / small change [0,0 800x2]"},
        {{7, 479, 2, 1}, "partial / small change [0,479 16x1]"},
    };
    // The frame equals the one shown, yet a partial refresh is expected: the window comes from the
    // box, not from a comparison. Columns 7..8 straddle two bytes and so become 0..15.
    for (const auto &r : rows) {
        ASSERT_EQ(epd_update_decide_window(u.get(), f.data(), &r.box, &d), EPD_UPDATE_PARTIAL);
        EXPECT_EQ(text(d), r.want);
        EXPECT_EQ(d.picture_bytes, d.window[0].width / 8 * d.window[0].height);
    }
    for (const epd_update_window bad :
         {epd_update_window{0, 0, 0, 1}, epd_update_window{0, 0, 8, 0}, epd_update_window{800, 0, 8, 1},
          epd_update_window{792, 0, 16, 1}, epd_update_window{0, 470, 8, 11}})
        EXPECT_EQ(epd_update_decide_window(u.get(), f.data(), &bad, &d), -1);
    // Sleep takes the base away, so the box that was partial above now gets a full refresh.
    epd_update_slept(u.get());
    ASSERT_EQ(epd_update_decide_window(u.get(), f.data(), &box, &d), EPD_UPDATE_FAST);
    EXPECT_EQ(d.reason, EPD_UPDATE_ASLEEP);
}
