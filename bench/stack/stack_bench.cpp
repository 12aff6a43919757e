// The whole Pi stack per full frame: panel operation -> lgpio transport ->
// pi_gpio -> emulated liblgpio.so.1 -> panel emulator, with one byte per
// transfer and with block transfers.
//
// Printed per full frame (EPD_WhiteScreen_ALL: two planes and a refresh):
//   spi_calls_per_plane,    lgpio calls of a plane (its command byte included)
//   dc_writes_per_plane
//   busy_reads              BUSY reads of the refresh's busy wait
//   modeled_ms              virtual time of the two planes on the emulator's
//                           call costs (lgsim::kGpioCallNs, kSpiCallNs) and the
//                           8 MHz wire, up to the refresh command
//   vs_wire_floor           modeled_ms / the bits of those bytes at 8 MHz
// and Google Benchmark's wall time for the whole frame; then the cost of one
// panel byte through the byte senders, of one poll of a busy wait, and of
// a whole busy wait through the transport per BUSY read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <lgpio.h>

#include "epd_panel.h"
#include "epd_sim.h"
#include "lgpio_sim.h"
#include "pi_clock.h"
#include "pi_gpio.h"
#include "port_lgpio/epd_lgpio_pins.h"

namespace {

void setup_panel() {
    static bool done = false;
    if (done) return;
    done = true;
    epdsim::configure(epdsim::in_process_config());
    lgsim::set_board(lgsim::board_of(lgsim::Layout::Pi4));
    EPD_GPIO_Init();
    EPD_Init();
}

std::vector<unsigned char> picture() {
    std::vector<unsigned char> p(48000);
    for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<unsigned char>(i * 37u);
    return p;
}

struct FrameFigures {
    double spi_calls = 0, dc_writes = 0, busy_reads = 0, modeled_ms = 0, floor_ms = 0;
};

// One traced frame: the calls up to the refresh command are the planes', the
// reads after it the refresh's.
FrameFigures trace_one_frame(const std::vector<unsigned char> &p) {
    lgsim::trace(true);
    EPD_WhiteScreen_ALL(p.data());
    FrameFigures f;
    uint64_t first_ns = 0, refresh_ns = 0, bytes = 0;
    bool refreshed = false;
    for (const lgsim::Call &c : lgsim::calls()) {
        if (first_ns == 0) first_ns = c.t_ns;
        if (refreshed) {
            if (c.name == "lgGpioRead") f.busy_reads += static_cast<double>(c.repeat);
            continue;
        }
        if (c.name == "lgSpiWrite") {
            if (c.bytes.size() == 1 && c.bytes[0] == 0x12 && bytes >= 96000) {
                refreshed = true;
                refresh_ns = c.t_ns;
                f.dc_writes--; // the refresh command's own DC write
                continue;
            }
            f.spi_calls++;
            bytes += c.bytes.size();
        }
        if (c.name == "lgGpioWrite" && c.args.at(1) == EPD_DC_PIN) f.dc_writes++;
    }
    lgsim::trace(false);
    f.modeled_ms = static_cast<double>(refresh_ns - first_ns) / 1e6;
    f.floor_ms = static_cast<double>(bytes) * 8.0 / 8e6 * 1e3;
    return f;
}

void BM_FullFrame(benchmark::State &state) {
    setup_panel();
    const auto p = picture();
    EPD_Set_Block_Transfers(static_cast<int>(state.range(0)));
    const FrameFigures f = trace_one_frame(p);
    for (auto _ : state) EPD_WhiteScreen_ALL(p.data());
    EPD_Set_Block_Transfers(0);
    state.counters["spi_calls_per_plane"] = f.spi_calls / 2;
    state.counters["dc_writes_per_plane"] = f.dc_writes / 2;
    state.counters["busy_reads"] = f.busy_reads;
    state.counters["modeled_ms"] = f.modeled_ms;
    state.counters["vs_wire_floor"] = f.modeled_ms / f.floor_ms;
    state.SetLabel(state.range(0) ? "block transfers" : "byte transfers");
}
BENCHMARK(BM_FullFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two plane loads alone, byte by byte through the byte senders, for the
// cost of one panel byte through the stack.
void BM_FrameLoad(benchmark::State &state) {
    setup_panel();
    const auto p = picture();
    for (auto _ : state) {
        Epaper_Write_Command(0x10);
        for (unsigned char b : p) Epaper_Write_Data(b);
        Epaper_Write_Command(0x13);
        for (unsigned char b : p) Epaper_Write_Data(b);
    }
    state.SetItemsProcessed(state.iterations() * 96000);
    state.counters["ns_per_panel_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 96000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoad)->Unit(benchmark::kMillisecond);

// One poll of a busy wait during a refresh, through the emulated lgpio: a
// read of the BUSY line and a read of the monotonic clock, as the
// transport's wait makes them in block mode (without its 1 ms rest);
// printed per poll.
void BM_BusyPoll(benchmark::State &state) {
    setup_panel();
    Epaper_Write_Command(0x12);
    for (auto _ : state) {
        if (lgGpioRead(Gpio_handle, EPD_BUSY_PIN) == 1) {
            state.PauseTiming();
            Epaper_Write_Command(0x12); // another 3.5 s of BUSY low
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(pi_monotonic_ns());
    }
    state.counters["polls"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyPoll);

// A whole busy wait through the transport (lcd_chkstatus, byte mode) during
// a full refresh: BUSY reads back to back with the monotonic clock read
// between them; printed per read, the emulated read's own cost included.
void BM_BusyWait(benchmark::State &state) {
    setup_panel();
    lgsim::trace(true);
    Epaper_Write_Command(0x12);
    lcd_chkstatus();
    double reads = 0;
    for (const lgsim::Call &c : lgsim::calls())
        if (c.name == "lgGpioRead") reads += static_cast<double>(c.repeat);
    lgsim::trace(false);
    for (auto _ : state) {
        state.PauseTiming();
        Epaper_Write_Command(0x12);
        state.ResumeTiming();
        lcd_chkstatus();
    }
    state.counters["busy_reads"] = reads;
    state.counters["ns_per_read"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * reads,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BusyWait)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
