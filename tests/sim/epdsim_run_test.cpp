// A run of bytes given at once (spi_bytes, a multi-byte transfer) is taken
// exactly as the same bytes one at a time: the same records, log, events,
// wire.bin (cut inside a run included), screens and controller state.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// One step of a stream: a line change, the clock, or a run of bytes clocked
// in under the DC and CS levels then.
struct Step {
    enum Kind { Rst, Dc, Cs, Advance, Sleep, Bytes } kind;
    uint64_t value = 0;
    std::vector<uint8_t> bytes;
};

const uint8_t kCommands[] = {0x00, 0x02, 0x04, 0x07, 0x10, 0x12, 0x13,
                             0x50, 0x90, 0x91, 0x92, 0xE0, 0xE5, 0x42};

// Mostly well-formed traffic (commands, then data runs of plane, window and
// odd lengths, while idle, busy, in reset or asleep), from a seed.
std::vector<Step> stream(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<Step> steps = {{Step::Cs, 0, {}}};
    for (int op = 0; op < 250; op++) {
        const uint32_t r = pick(100);
        if (r < 30) {
            steps.push_back({Step::Dc, 0, {}});
            steps.push_back({Step::Bytes, 0, {kCommands[pick(sizeof kCommands)]}});
        } else if (r < 60) {
            const uint32_t lengths[] = {1, 2, 9, 3120, 48000, 47999, 4096, pick(70000)};
            std::vector<uint8_t> b(lengths[pick(8)]);
            const uint8_t v = static_cast<uint8_t>(rng());
            for (std::size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(v ^ (i * 7) ^ (i >> 5));
            steps.push_back({Step::Dc, 1, {}});
            steps.push_back({Step::Bytes, 0, std::move(b)});
        } else if (r < 64) {
            steps.push_back({Step::Rst, pick(4) != 0, {}});
        } else if (r < 68) {
            steps.push_back({Step::Cs, pick(3) == 0, {}});
        } else if (r < 70) {
            // Several command bytes in one transfer.
            steps.push_back({Step::Dc, 0, {}});
            steps.push_back({Step::Bytes, 0, {0x91, 0x92, 0x42}});
        } else if (r < 92) {
            steps.push_back({Step::Advance, pick(400) * 1000000ull, {}});
        } else {
            steps.push_back({Step::Sleep, pick(50) * 1000000ull, {}});
        }
    }
    return steps;
}

// The lines name the folder the run wrote to.
std::string without(std::string text, const std::string &dir) {
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;) text.erase(at, dir.size());
    return text;
}

struct Outcome {
    std::vector<std::string> commands, log, diagnostics, screens;
    std::vector<uint16_t> wire;
    std::vector<uint8_t> shown;
    std::string state, protocol, events, wire_bin;
};

Outcome replay(const std::vector<Step> &steps, bool runs, const fs::path &dir) {
    epdsim::Config cfg = epdsim::in_process_config(dir.string());
    cfg.write_png = false;
    cfg.limits.wire_bytes = 300000; // cut inside a run
    epdsim::configure(cfg);
    for (const Step &s : steps) {
        switch (s.kind) {
        case Step::Rst:
            epdsim::set_rst(static_cast<int>(s.value));
            break;
        case Step::Dc:
            epdsim::set_dc(static_cast<int>(s.value));
            break;
        case Step::Cs:
            epdsim::set_cs(static_cast<int>(s.value));
            break;
        case Step::Advance:
            epdsim::advance_ns(s.value);
            break;
        case Step::Sleep:
            epdsim::sleep_ns(s.value);
            break;
        case Step::Bytes:
            if (runs) {
                epdsim::spi_bytes(s.bytes.data(), s.bytes.size());
            } else {
                for (uint8_t b : s.bytes) epdsim::spi_byte(b);
            }
            break;
        }
    }
    Outcome o;
    const std::string d = dir.string();
    for (const epdsim::Command &c : epdsim::commands())
        o.commands.push_back(std::to_string(c.t_ns) + " " + std::to_string(c.code) + " " +
                             std::to_string(c.count) + " " + std::to_string(c.fnv) + " " +
                             std::string(c.data.begin(), c.data.end()));
    for (const std::string &l : epdsim::log_lines()) o.log.push_back(without(l, d));
    for (const epdsim::Diagnostic &x : epdsim::diagnostics())
        o.diagnostics.push_back(std::to_string(x.t_ns) + x.text);
    for (const epdsim::Screen &x : epdsim::screens())
        o.screens.push_back(x.kind + std::to_string(x.t_ns) + std::string(x.ink.begin(), x.ink.end()));
    o.wire = epdsim::wire();
    o.shown = epdsim::shown();
    const epdsim::PanelState p = epdsim::panel_state();
    o.state = std::to_string(p.in_reset) + std::to_string(p.asleep) + std::to_string(p.powered) +
              std::to_string(p.partial) + std::to_string(p.busy) + " " + std::to_string(p.panel_setting) +
              " " + std::to_string(p.polarity) + " " + std::to_string(p.win_x0) + " " +
              std::to_string(p.win_y1) + " " + std::to_string(p.bytes_taken) + " " +
              std::to_string(epdsim::now_ns());
    epdsim::finish();
    o.protocol = without(epdtest::read_text(dir / "protocol.log"), d);
    o.events = without(epdtest::read_text(dir / "events.jsonl"), d);
    o.wire_bin = epdtest::read_text(dir / "wire.bin");
    return o;
}

} // namespace

TEST(SimRuns, ARunIsTakenAsItsBytesOneByOne) {
    const epdtest::TempDir tmp("epdsim-runs");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path root = tmp.path;
    uint64_t cut_runs = 0;
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        const std::vector<Step> steps = stream(seed);
        const Outcome bytes = replay(steps, false, root / "bytes");
        const Outcome runs = replay(steps, true, root / "runs");
        EXPECT_EQ(runs.commands, bytes.commands);
        EXPECT_EQ(runs.log, bytes.log);
        EXPECT_EQ(runs.diagnostics, bytes.diagnostics);
        EXPECT_EQ(runs.screens, bytes.screens);
        EXPECT_TRUE(runs.wire == bytes.wire);
        EXPECT_TRUE(runs.shown == bytes.shown);
        EXPECT_EQ(runs.state, bytes.state);
        EXPECT_EQ(runs.protocol, bytes.protocol);
        EXPECT_EQ(runs.events, bytes.events);
        EXPECT_TRUE(runs.wire_bin == bytes.wire_bin)
            << runs.wire_bin.size() << " vs " << bytes.wire_bin.size();
        if (bytes.wire_bin.find("wire.bin cut") != std::string::npos) cut_runs++;
    }
    // The streams do reach wire.bin's limit, so the cut happens inside a run.
    EXPECT_GT(cut_runs, 0u);
}
