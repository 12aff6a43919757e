// The emulator core alone: a full-frame load (0x10 and 0x13, 48 000 bytes
// each) and the refresh, every byte framed by DC and CS as a stand-in does
// in byte mode, and the same frame as runs of 4096 bytes (a multi-byte
// transfer in block mode); and the BUSY read of a busy wait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "epd_sim.h"

namespace {

void byte(int dc, uint8_t b) {
    epdsim::set_dc(dc);
    epdsim::set_cs(0);
    epdsim::spi_byte(b);
    epdsim::set_cs(1);
}

// A fresh emulator with the panel powered on.
void powered_panel() {
    epdsim::configure(epdsim::in_process_config());
    byte(0, 0x04);
    epdsim::advance_ns(200000000);
}

std::vector<uint8_t> picture() {
    std::vector<uint8_t> pic(epdsim::kFrameBytes);
    for (std::size_t i = 0; i < pic.size(); i++) pic[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
    return pic;
}

void BM_FullFrame(benchmark::State &state) {
    const std::vector<uint8_t> pic = picture();
    powered_panel();
    uint64_t bytes = 0;
    for (auto _ : state) {
        byte(0, 0x10);
        for (int i = 0; i < epdsim::kFrameBytes; i++) byte(1, 0x00);
        byte(0, 0x13);
        for (uint8_t b : pic) byte(1, b);
        byte(0, 0x12);
        epdsim::advance_ns(4000000000ull);
        benchmark::DoNotOptimize(epdsim::busy());
        bytes += 2 * epdsim::kFrameBytes + 3;
        if (epdsim::commands().size() > 150000) {
            // Keep the run within the kept-records limits.
            state.PauseTiming();
            powered_panel();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

// One transfer of up to 4096 bytes under one DC level and one CS frame.
void run(const uint8_t *b, std::size_t n) {
    epdsim::set_dc(1);
    for (std::size_t at = 0; at < n; at += 4096) {
        epdsim::set_cs(0);
        epdsim::spi_bytes(b + at, std::min<std::size_t>(4096, n - at));
        epdsim::set_cs(1);
    }
}

void BM_FullFrameBlock(benchmark::State &state) {
    const std::vector<uint8_t> pic = picture();
    const std::vector<uint8_t> white(epdsim::kFrameBytes, 0x00);
    powered_panel();
    uint64_t bytes = 0;
    for (auto _ : state) {
        byte(0, 0x10);
        run(white.data(), white.size());
        byte(0, 0x13);
        run(pic.data(), pic.size());
        byte(0, 0x12);
        epdsim::advance_ns(4000000000ull);
        benchmark::DoNotOptimize(epdsim::busy());
        bytes += 2 * epdsim::kFrameBytes + 3;
        if (epdsim::commands().size() > 150000 || epdsim::wire().size() > 15u << 20) {
            // Keep the run within the kept-records limits.
            state.PauseTiming();
            powered_panel();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrameBlock)->Unit(benchmark::kMillisecond);

// A busy wait's read of BUSY during a refresh, with the read's modeled cost
// on the virtual clock, as the stand-ins do it.
void BM_BusyRead(benchmark::State &state) {
    powered_panel();
    int reads = 0;
    for (auto _ : state) {
        if (epdsim::busy()) {
            state.PauseTiming();
            byte(0, 0x12); // another full refresh: 3.5 s of BUSY low
            state.ResumeTiming();
        }
        epdsim::advance_ns(1000);
        benchmark::DoNotOptimize(epdsim::now_ns());
        reads++;
    }
    state.counters["reads"] = benchmark::Counter(reads, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyRead);

} // namespace

BENCHMARK_MAIN();
