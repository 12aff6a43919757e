// The board emulator's machinery on a small test image of our own
// (fixtures/fixture.c): the ELF reader, exception entry and return, SysTick
// timing, SPI2 flags and timing with the panel on the wire, and every way a
// run can end badly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <unicorn/unicorn.h>

#include "checksum.h"
#include "epd_board.h"
#include "epd_sim.h"
#include "fixture_modes.h"
#include "test_files.h"

namespace {

using epdboard::Board;
using epdboard::StopKind;

const epdboard::ElfImage &fixture() {
    static epdboard::ElfImage image;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        if (!epdboard::load_elf(BOARD_FIXTURE_ELF, image, error)) throw std::runtime_error(error);
        loaded = true;
    }
    return image;
}

void quiet_panel() { epdsim::configure(epdsim::in_process_config()); }

// A board running the fixture in the given mode.
std::unique_ptr<Board> board_in(FixtureMode mode, epdboard::Options opt = {}) {
    quiet_panel();
    auto board = std::make_unique<Board>(fixture(), opt);
    const epdboard::Symbol *m = fixture().find("fixture_mode");
    const uint32_t value = mode;
    if (!m || !board->write_ram(m->address, &value, 4))
        throw std::runtime_error("no fixture_mode in the image");
    return board;
}

struct Results {
    uint32_t done, checksum, ticks_at_done, svc_result, pendsv, pendsv_nested, sr_log[4];
    uint32_t svc_sp_delta, svc_frame_align;
};

Results results_of(const Board &b) {
    Results r;
    EXPECT_TRUE(b.read(fixture().find("results")->address, &r, sizeof r));
    return r;
}

// ---- ELF reader ----

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put32(std::vector<uint8_t> &f, std::size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

TEST(BoardElf, LoadsFlashAndSymbols) {
    const epdboard::ElfImage &img = fixture();
    ASSERT_NE(img.find("main"), nullptr);
    ASSERT_NE(img.find("results"), nullptr);
    EXPECT_TRUE(img.find("main")->function);
    uint32_t sp, reset;
    std::memcpy(&sp, &img.flash[0], 4);
    std::memcpy(&reset, &img.flash[4], 4);
    EXPECT_EQ(sp, epdboard::kRamBase + epdboard::kRamSize);
    EXPECT_EQ(reset & ~1u, img.find("Reset_Handler")->address);
    EXPECT_EQ(img.flash[img.flash_used], 0xFF); // erased beyond the image
    EXPECT_EQ(
        img.describe(img.find("main")->address + 2), "0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%08X", img.find("main")->address + 2);
            return std::string(b);
        }() + " (main+0x2)");
}

// The board's flash and RAM are the regions the firmware is linked for.
TEST(BoardElf, MemoryIsTheFirmwaresLinkerRegions) {
    EXPECT_EQ(epdboard::kFlashBase, EPD_FLASH_ORIGIN);
    EXPECT_EQ(epdboard::kFlashSize, EPD_FLASH_LENGTH);
    EXPECT_EQ(epdboard::kRamBase, EPD_RAM_ORIGIN);
    EXPECT_EQ(epdboard::kRamSize, EPD_RAM_LENGTH);
}

TEST(BoardElf, RejectsBrokenFilesWithOneLine) {
    const std::vector<uint8_t> good = file_bytes(BOARD_FIXTURE_ELF);
    ASSERT_GT(good.size(), 52u);
    uint32_t phoff, vectors;
    std::memcpy(&phoff, &good[28], 4);
    std::memcpy(&vectors, &good[phoff + 4], 4); // the first segment starts with the vector table
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> spoil;
        const char *message;
    } cases[] = {
        {"empty", [](std::vector<uint8_t> &f) { f.clear(); }, "not an ELF file"},
        {"truncated header", [](std::vector<uint8_t> &f) { f.resize(40); }, "not an ELF file"},
        {"64-bit", [](std::vector<uint8_t> &f) { f[4] = 2; }, "32-bit little-endian"},
        {"other machine", [](std::vector<uint8_t> &f) { f[18] = 62; }, "not an ARM image"},
        {"headers past the end", [](std::vector<uint8_t> &f) { put32(f, 28, 0xFFFFFF00u); },
         "outside the file"},
        {"segment past the end", [&](std::vector<uint8_t> &f) { put32(f, phoff + 4, 0x7FFFFFF0u); },
         "outside the file"},
        {"segment outside flash", [&](std::vector<uint8_t> &f) { put32(f, phoff + 12, 0x20000000u); },
         "does not lie in flash"},
        {"segment past flash end", [&](std::vector<uint8_t> &f) { put32(f, phoff + 12, 0x0801FF00u); },
         "does not lie in flash"},
        // The core could never fetch its first instruction there.
        {"reset into peripherals", [&](std::vector<uint8_t> &f) { put32(f, vectors + 4, 0x40000001u); },
         "reset vector 0x40000001 points outside flash and SRAM"},
        {"reset into system space", [&](std::vector<uint8_t> &f) { put32(f, vectors + 4, 0xE000E001u); },
         "points outside"},
        {"reset to EXC_RETURN", [&](std::vector<uint8_t> &f) { put32(f, vectors + 4, 0xFFFFFFF1u); },
         "points outside"},
        {"reset past flash", [&](std::vector<uint8_t> &f) { put32(f, vectors + 4, 0x08020001u); },
         "points outside"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> f = good;
        c.spoil(f);
        epdboard::ElfImage img;
        std::string error;
        EXPECT_FALSE(epdboard::parse_elf(f, "x.elf", img, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(error.rfind("x.elf: ", 0), 0u) << c.name;
    }
    epdboard::ElfImage img;
    std::string error;
    EXPECT_FALSE(epdboard::load_elf("/nonexistent/fw.elf", img, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(BoardElf, UnreadableInputsEndInOneLine) {
    const epdtest::TempDir tmp("board-elf");
    ASSERT_FALSE(tmp.path.empty());
    const std::string dir = tmp.path;
    const std::string sparse = dir + "/huge.elf"; // one byte over the bound, all holes
    {
        std::ofstream(sparse).close();
        ASSERT_EQ(truncate(sparse.c_str(), static_cast<off_t>(epdboard::ImageLimits{}.max_file_bytes) + 1),
                  0);
    }
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {
        {dir, "is a directory"},
        {"/dev/zero", "too large for a firmware image"},
        {sparse, "too large for a firmware image"},
        {dir + "/missing.elf", "cannot open"},
    };
    for (const Case &c : cases) {
        epdboard::ElfImage img;
        std::string error;
        EXPECT_FALSE(epdboard::load_elf(c.path, img, error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.path;
    }
}

// ---- core, exceptions, SysTick ----

TEST(BoardCore, InterruptsPreserveThreadStateAndTickAtOneKilohertz) {
    auto b = board_in(MODE_TICKS);
    const epdboard::StopInfo to_main = b->run_to(fixture().find("main")->address);
    ASSERT_EQ(to_main.kind, StopKind::Breakpoint) << to_main.line();
    EXPECT_EQ(b->reg(UC_ARM_REG_PC), fixture().find("main")->address);

    const epdboard::StopInfo s = b->run();
    ASSERT_EQ(s.kind, StopKind::Idle) << s.line();
    const Results r = results_of(*b);
    EXPECT_EQ(r.done, 0x12345678u); // initialised data copied from flash
    // SysTick and PendSV ran hundreds of times inside the loop; a register
    // or flag not restored on return would change the result.
    EXPECT_EQ(r.checksum, fixture_checksum(FIXTURE_CHECKSUM_ROUNDS));
    EXPECT_EQ(r.svc_result, 1234u); // SVC handler read r0-r3 from the frame and wrote r0 back
    // SVC from SP = 4 mod 8 with CCR.STKALIGN set: the frame was padded to
    // an 8-byte boundary and the pad came off on return.
    EXPECT_EQ(r.svc_frame_align, 0u);
    EXPECT_EQ(r.svc_sp_delta, 0u);
    EXPECT_EQ(r.ticks_at_done, 100u);
    EXPECT_GE(r.pendsv, 14u);
    EXPECT_EQ(r.pendsv_nested, r.pendsv); // PendSV pre-empted SysTick: EXC_RETURN 0xFFFFFFF1
    EXPECT_TRUE(b->exceptions().active.empty());

    const epdboard::Clocks c = b->clocks();
    EXPECT_EQ(c.source, epdboard::ClockSource::Pll);
    EXPECT_EQ(c.hclk, 72000000u);
    EXPECT_EQ(c.pclk1, 36000000u);
    EXPECT_EQ(b->systick().rvr, 71999u);
    // 100 ticks of 72 000 cycles after the clock switch: the idle loop starts
    // 100 ms plus the start-up (HSE 1.5 ms, PLL 0.2 ms) later.
    const double idle_ms = b->stats().idle_since_ns / 1e6;
    EXPECT_GT(idle_ms, 100.0);
    EXPECT_LT(idle_ms, 103.0);
    EXPECT_EQ(b->exceptions().taken_systick, b->exceptions().taken - r.pendsv - 1u);
    EXPECT_TRUE(b->diagnostics().empty());
}

// ---- SPI2 and the panel ----

TEST(BoardSpi, FlagsTimingAndBytesOnTheWire) {
    auto b = board_in(MODE_SPI);
    const epdboard::StopInfo s = b->run();
    ASSERT_EQ(s.kind, StopKind::Idle) << s.line();
    const Results r = results_of(*b);
    ASSERT_EQ(r.done, 1u);
    EXPECT_EQ(r.sr_log[0], 0x82u); // first byte shifting: TXE, BSY
    EXPECT_EQ(r.sr_log[1], 0x80u); // second waiting behind it: BSY only
    EXPECT_EQ(r.sr_log[2], 0x43u); // both done: RXNE, TXE, OVR (first byte never read)
    EXPECT_EQ(r.sr_log[3], 0x42u); // DR read cleared RXNE; this SR read clears OVR
    EXPECT_EQ(b->spi2().sr & 0x40u, 0u);

    // The two bytes sent with CS high never reached the panel; the rest did,
    // each with the DC level written before it.
    const auto &cmds = epdsim::commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].code, 0x50);
    EXPECT_EQ(cmds[0].data, (std::vector<uint8_t>{0x10, 0x07}));
    EXPECT_EQ(cmds[1].code, 0x10);
    ASSERT_EQ(cmds[1].data.size(), 48000u);
    for (uint32_t i = 0; i < 48000u; i += 4999) EXPECT_EQ(cmds[1].data[i], static_cast<uint8_t>(i));
    EXPECT_EQ(b->stats().panel_bytes, 2u + 4u + 48000u);

    // PCLK1 / 64 = 562.5 kHz: a byte is 8 x 64 x 2 = 1024 HCLK cycles, and
    // a polled driver cannot send faster than that.
    EXPECT_EQ(epdboard::spi_sck_hz(b->spi2(), b->clocks().pclk1), 562500u);
    EXPECT_EQ(b->stats().frame_loop_bytes, 47999u);
    EXPECT_GE(b->stats().frame_loop_min, 1024u);
    EXPECT_LT(b->stats().frame_loop_max, 1200u);
    EXPECT_TRUE(b->diagnostics().empty()) << b->diagnostics().front();
    EXPECT_EQ(epdsim::diagnostics().size(), 0u);
}

// ---- wait loops ----

// Fast-forwarded wait loops change nothing the firmware or the panel could
// see: the SPI waits end at the same cycle, the SysTick-timed waits at the
// same tick; a BUSY poll sees the edge at most 8192 cycles late. Waits that
// call helpers with frames of their own, in loops that overlap, as
// unoptimised code makes them, are fast-forwarded too.
TEST(BoardWaits, FastForwardKeepsTheTiming) {
    struct Case {
        FixtureMode mode;
        uint64_t tolerance;       // cycles
        uint64_t waiting_percent; // of the run's instructions at least, spent in wait loops
    } cases[] = {{MODE_SPI, 0, 80}, {MODE_TICKS, 0, 30}, {MODE_BUSY_WAIT, 8192, 90}, {MODE_CALL_WAIT, 0, 60}};
    for (const Case &c : cases) {
        uint64_t idle_ns[2], bytes[2], instructions[2], skipped[2];
        for (int ff = 0; ff < 2; ff++) {
            epdboard::Options opt;
            opt.fast_forward = ff == 1;
            auto b = board_in(c.mode, opt);
            const epdboard::StopInfo s = b->run();
            ASSERT_EQ(s.kind, StopKind::Idle) << "mode " << c.mode << ": " << s.line();
            idle_ns[ff] = b->stats().idle_since_ns;
            bytes[ff] = b->stats().panel_bytes;
            instructions[ff] = b->stats().instructions;
            skipped[ff] = b->stats().fast_forwarded;
            if (c.mode == MODE_BUSY_WAIT) {
                EXPECT_NEAR(results_of(*b).ticks_at_done, 150u, 1u); // power-on takes 150 ms
            }
        }
        EXPECT_EQ(skipped[0], 0u);
        EXPECT_GT(skipped[1] * 100, instructions[1] * c.waiting_percent)
            << "mode " << c.mode << ": the waits were not fast-forwarded";
        EXPECT_EQ(bytes[0], bytes[1]) << "mode " << c.mode;
        const uint64_t ns_tolerance = c.tolerance * 1000 / 72 + 1; // cycles at 72 MHz
        EXPECT_LE(idle_ns[0] > idle_ns[1] ? idle_ns[0] - idle_ns[1] : idle_ns[1] - idle_ns[0], ns_tolerance)
            << "mode " << c.mode << ": idle at " << idle_ns[0] << " ns emulated, " << idle_ns[1]
            << " ns fast-forwarded";
    }
}

// A run in slices (as the debugger server runs it) is the same run: a pause
// between an SPI frame's end and the wait loop's next look at BSY must not
// let the loop be fast-forwarded as if BSY were still set.
TEST(BoardWaits, RunningInSlicesChangesNothing) {
    const struct {
        FixtureMode mode;
        uint64_t slice_ns;
    } cases[] = {{MODE_SPI, 2000000}, {MODE_SPI, 333333}, {MODE_TICKS, 2000000}, {MODE_BUSY_WAIT, 333333}};
    for (const auto &c : cases) {
        const FixtureMode mode = c.mode;
        auto whole = board_in(mode);
        const epdboard::StopInfo a = whole->run();
        const epdboard::Stats sa = whole->stats();
        auto sliced = board_in(mode);
        epdboard::StopInfo b;
        int slices = 0;
        do {
            b = sliced->run_for(c.slice_ns);
            slices++;
        } while (b.kind == StopKind::Paused && slices < 100000);
        const epdboard::Stats &sb = sliced->stats();
        EXPECT_EQ(b.kind, a.kind) << "mode " << mode;
        EXPECT_GT(slices, 10) << "mode " << mode;
        EXPECT_EQ(b.cycles, a.cycles) << "mode " << mode;
        EXPECT_NEAR(static_cast<double>(sb.idle_since_ns), static_cast<double>(sa.idle_since_ns), 1000.0)
            << "mode " << mode;
        EXPECT_EQ(sb.frame_loop_bytes, sa.frame_loop_bytes) << "mode " << mode;
        EXPECT_EQ(sb.frame_loop_max, sa.frame_loop_max) << "mode " << mode;
        EXPECT_EQ(sb.frame_loop_cycles, sa.frame_loop_cycles) << "mode " << mode;
    }
}

// The same with a pause just after each SPI frame ends, a few cycles later
// each time, so that some pause falls between the loop's last look at BSY
// and its return to the loop head.
TEST(BoardWaits, PausesAtTheEndOfAFrameChangeNothing) {
    auto whole = board_in(MODE_SPI);
    ASSERT_EQ(whole->run().kind, StopKind::Idle);
    auto b = board_in(MODE_SPI);
    epdboard::StopInfo s;
    uint64_t k = 0;
    do {
        uint64_t ns = 50000;
        const epdboard::Spi &spi = b->spi2();
        if (spi.shifting && spi.shift_end_cycle > b->cycles() && b->clocks().hclk == 72000000u)
            ns = (spi.shift_end_cycle + k++ % 7 - b->cycles()) * 1000 / 72;
        s = b->run_for(ns);
    } while (s.kind == StopKind::Paused);
    EXPECT_GT(k, 10000u); // pauses placed
    EXPECT_EQ(s.kind, StopKind::Idle) << s.line();
    EXPECT_EQ(b->cycles(), whole->cycles());
    EXPECT_EQ(b->stats().frame_loop_max, whole->stats().frame_loop_max);
    EXPECT_EQ(b->stats().frame_loop_cycles, whole->stats().frame_loop_cycles);
}

// ---- how runs end ----

TEST(BoardStops, EveryBadEndIsNamedWithItsPlace) {
    epdboard::Options no_hse;
    no_hse.hse_starts = false;
    no_hse.stall_s = 0.2;
    struct Case {
        FixtureMode mode;
        epdboard::Options opt;
        StopKind kind;
        std::vector<std::string> words; // each must appear in the stop's line
    } cases[] = {
        {MODE_UNMAPPED_READ,
         {},
         StopKind::HandlerLoop,
         {"read of unmapped address 0x30000000", "HardFault_Handler", "(main"}},
        {MODE_UNDEFINED, {}, StopKind::HandlerLoop, {"undefined instruction 0xDE07", "HardFault"}},
        {MODE_V8M_ONLY, {}, StopKind::HandlerLoop, {"undefined instruction 0xE841 0xF000"}},
        {MODE_ARM_STATE, {}, StopKind::HandlerLoop, {"ARM state", "0x08000100"}},
        {MODE_FLASH_WRITE, {}, StopKind::HandlerLoop, {"write to read-only flash at 0x08000200"}},
        {MODE_ERROR_LOOP, {}, StopKind::MaskedLoop, {"stopped: interrupts masked, endless loop in main; PC"}},
        {MODE_HSE_GIVES_UP,
         {},
         StopKind::MaskedLoop,
         {"stopped: interrupts masked, endless loop in main; PC"}},
        {MODE_HSE_GIVES_UP,
         no_hse,
         StopKind::MaskedLoop,
         {"stopped: the 8 MHz crystal (HSE) never became ready (polled for ",
          " ms); interrupts masked, endless loop in main; PC"}},
        {MODE_HANG, {}, StopKind::Hang, {"endless loop", "no interrupt"}},
        {MODE_WFI_HANG, {}, StopKind::Hang, {"WFI"}},
        {MODE_WFI_IDLE, {}, StopKind::Idle, {"idle"}},
        {MODE_STALL, no_hse, StopKind::Stall, {"no progress", "clock_72mhz"}},
        {MODE_LOCKUP, {}, StopKind::Lockup, {"0x30000004", "HardFault_Handler", "could not take a fault"}},
        {MODE_LATENCY, {}, StopKind::BoardError, {"SYSCLK 72.0 MHz with 0 flash wait state"}},
        {MODE_UNMODELLED, {}, StopKind::BoardError, {"RCC+0x030", "does not model"}},
        {MODE_DEVICE_IRQ, {}, StopKind::HandlerLoop, {"device interrupt 28", "Default_Handler"}},
        {MODE_USAGE_FAULT, {}, StopKind::HandlerLoop, {"exception 6", "UsageFault: undefined instruction"}},
        {MODE_BAD_STACK, {}, StopKind::Lockup, {"cannot push its frame", "0x30000000"}},
        {MODE_RESET, {}, StopKind::ResetRequest, {"system reset"}},
        {MODE_BASEPRI_HANG, {}, StopKind::Hang, {"endless loop", "no interrupt"}},
    };
    for (Case &c : cases) {
        c.opt.max_s = 5;
        auto b = board_in(c.mode, c.opt);
        const epdboard::StopInfo s = b->run();
        EXPECT_EQ(s.kind, c.kind) << "mode " << c.mode << ": " << s.line();
        for (const std::string &w : c.words)
            EXPECT_NE(s.line().find(w), std::string::npos)
                << "mode " << c.mode << " lacks \"" << w << "\": " << s.line();
        EXPECT_EQ(s.line().find('\n'), std::string::npos);
        // The kind of stop is said once ("lockup: ...", not "lockup: lockup: ...").
        const std::string kind = s.line().substr(0, s.line().find(": "));
        EXPECT_NE(s.line().compare(kind.size() + 2, kind.size() + 1, kind + ":"), 0) << s.line();
        EXPECT_LT(s.ns, 3000000000ull) << "mode " << c.mode << " took too long in emulated time";
        // A final stop stays final.
        if (c.kind != StopKind::Idle) {
            EXPECT_EQ(b->run().kind, c.kind) << "mode " << c.mode;
        }
    }
}

// A fault whose handler vector points where no instruction can be fetched:
// the core cannot take the fault and locks up, and the run says so
// instead of spinning without ever running an instruction.
TEST(BoardStops, FaultVectorOutsideMemoryIsALockupWithItsCause) {
    const struct {
        uint32_t vector;
        const char *cause;
    } cases[] = {
        {0x40000001u, "instruction fetch from 0x40000000"},
        {0xE000E001u, "instruction fetch from 0xE000E000"},
        {0xFFFFFFF1u, "exception return with EXC_RETURN 0xFFFFFFF1"},
    };
    for (const auto &c : cases) {
        const uint32_t vector = c.vector;
        epdboard::ElfImage img = fixture();
        std::memcpy(&img.flash[4 * 3], &vector, 4); // HardFault
        quiet_panel();
        epdboard::Options opt;
        opt.max_s = 1;
        opt.stall_s = 0.5;
        Board b(img, opt);
        const uint32_t mode = MODE_UNMAPPED_READ;
        ASSERT_TRUE(b.write_ram(img.find("fixture_mode")->address, &mode, 4));
        const epdboard::StopInfo s = b.run();
        EXPECT_EQ(s.kind, StopKind::Lockup) << std::hex << vector << ": " << s.line();
        EXPECT_NE(s.line().find(c.cause), std::string::npos) << s.line();
        EXPECT_NE(s.line().find("could not take a fault"), std::string::npos) << s.line();
        EXPECT_EQ(b.run().kind, StopKind::Lockup);
    }
}

TEST(BoardStops, TimeBoundEndsARunThatKeepsBusy) {
    epdboard::Options opt;
    opt.max_s = 0.05;
    auto b = board_in(MODE_SPI, opt); // the plane takes 0.7 s
    const epdboard::StopInfo s = b->run();
    EXPECT_EQ(s.kind, StopKind::TimeLimit) << s.line();
    EXPECT_GE(s.ns, 50000000u);
    EXPECT_LT(s.ns, 51000000u);
}

} // namespace
