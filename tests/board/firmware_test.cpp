// The real firmware image, epd_firmware.elf, on the emulated board: its
// bring-up read back from the peripheral models, its whole demonstration
// (epd_board's run of it, shared with the report test) compared with the
// host build of the same firmware, and its stop when the crystal never
// starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "epd_board.h"
#include "epd_sim.h"
#include "hal_host.h"
#include "spi.h"
#include "test_files.h"
#include "usart.h"

// The host build's main, compiled under this name (mcu_firmware_entry).
int epd_firmware_main();

namespace {

using epdboard::Board;
using epdboard::StopKind;

const epdboard::ElfImage &firmware() {
    static epdboard::ElfImage image;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        if (!epdboard::load_elf(EPD_FIRMWARE_ELF_PATH, image, error)) throw std::runtime_error(error);
        loaded = true;
    }
    return image;
}

uint32_t symbol(const char *name) {
    const epdboard::Symbol *s = firmware().find(name);
    if (!s) throw std::runtime_error(std::string("no symbol ") + name + " in the firmware image");
    return s->address;
}

void fresh_panel(const std::string &out_dir = "") { epdsim::configure(epdsim::in_process_config(out_dir)); }

struct Pin {
    char port;
    int pin;
    unsigned mode; // MODE bits: 0 input, 2 output 2 MHz (GPIO_SPEED_FREQ_LOW), 3 output 50 MHz (HIGH)
    unsigned cnf; // CNF bits: output 0 push-pull, 2 AF push-pull, 3 AF open-drain; input 1 floating, 2 pulled
    int odr;      // output level, or the pull (1 up) of a pulled input; -1 not looked at
};

// Every pin the firmware configures, and PB14 (SPI2's MISO), which it must not.
const Pin kPinTable[] = {
    {'B', 12, 2, 0, 0},  {'A', 8, 2, 0, 0},   {'A', 11, 2, 0, 0}, {'A', 12, 0, 2, 1},
    {'B', 5, 2, 0, 0},   {'B', 6, 2, 0, 0},   {'B', 7, 0, 2, 1},  {'B', 8, 0, 2, 1},
    {'B', 13, 3, 2, -1}, {'B', 15, 3, 2, -1}, {'A', 9, 3, 3, -1}, {'B', 14, 0, 1, -1},
};

TEST(BoardFirmware, BringUpSetsClocksTickPinsSpiAndUsart) {
    fresh_panel();
    Board b(firmware());
    const epdboard::StopInfo s = b.run_to(symbol("EPD_Init")); // main has passed its init calls
    ASSERT_EQ(s.kind, StopKind::Breakpoint) << s.line();

    // Clock tree: HSE x 9 through the PLL; AHB / 1, APB1 / 2, APB2 / 1.
    const epdboard::Clocks c = b.clocks();
    EXPECT_EQ(c.source, epdboard::ClockSource::Pll);
    EXPECT_EQ(c.sysclk, 72000000u);
    EXPECT_EQ(c.hclk, 72000000u);
    EXPECT_EQ(c.pclk1, 36000000u);
    EXPECT_EQ(c.pclk2, 72000000u);
    const uint32_t cfgr = b.rcc().cfgr;
    EXPECT_EQ(cfgr & (1u << 16), 1u << 16);  // PLLSRC: HSE
    EXPECT_EQ(cfgr & (1u << 17), 0u);        // HSE not divided
    EXPECT_EQ((cfgr >> 18) & 0xFu, 7u);      // x 9
    EXPECT_EQ(b.flash().acr & 7u, 2u);       // two wait states
    EXPECT_EQ(b.flash().acr & 0x30u, 0x30u); // prefetch enabled and on
    EXPECT_EQ(b.read_u32(symbol("SystemCoreClock")), 72000000u);

    // SysTick: 1 kHz from HCLK, interrupt on, priority 15, four pre-emption bits.
    EXPECT_EQ(b.systick().rvr, 71999u);
    EXPECT_EQ(b.systick().csr & 7u, 7u);
    EXPECT_EQ(b.scb().shpr[15 - 4], 0xF0u);
    EXPECT_EQ(b.scb().prigroup, 3u); // NVIC_PRIORITYGROUP_4
    EXPECT_EQ(b.read_u32(symbol("uwTickPrio")), 15u);
    EXPECT_GT(b.exceptions().taken_systick, 0u);

    // Pins: mode, configuration and level or pull of each; every other pin of
    // ports A and B is still a floating input.
    for (const Pin &p : kPinTable) {
        const epdboard::PinConfig pc = epdboard::pin_config(b.gpio(p.port), p.pin);
        EXPECT_EQ(pc.mode, p.mode) << "P" << p.port << p.pin;
        EXPECT_EQ(pc.cnf, p.cnf) << "P" << p.port << p.pin;
        if (p.odr >= 0) {
            EXPECT_EQ((b.gpio(p.port).odr >> p.pin) & 1u, static_cast<uint32_t>(p.odr))
                << "P" << p.port << p.pin;
        }
    }
    for (char port : {'A', 'B'})
        for (int pin = 0; pin < 16; pin++) {
            bool listed = false;
            for (const Pin &p : kPinTable) listed = listed || (p.port == port && p.pin == pin);
            if (listed) continue;
            const epdboard::PinConfig pc = epdboard::pin_config(b.gpio(port), pin);
            EXPECT_TRUE(pc.floating_input()) << "P" << port << pin << " was configured";
        }
    EXPECT_EQ(b.afio().mapr & 0x7FFFu, 0u); // no remapping: USART1 TX stays on PA9
    // Port clocks D, B and A, AFIO, USART1 on APB2; SPI2 and PWR on APB1.
    EXPECT_EQ(b.rcc().apb2enr & 0x403Du, 0x402Du); // and port C's clock off
    EXPECT_EQ(b.rcc().apb1enr & ((1u << 14) | (1u << 28)), (1u << 14) | (1u << 28));

    // SPI2: master, mode 0, 8-bit, MSB first, software NSS (SSI high), PCLK1 / 64.
    const uint32_t cr1 = b.spi2().cr1;
    EXPECT_EQ(cr1 & (1u << 2), 1u << 2);                         // MSTR
    EXPECT_EQ(cr1 & 3u, 0u);                                     // CPOL 0, CPHA 0
    EXPECT_EQ(cr1 & (1u << 11), 0u);                             // 8-bit frames
    EXPECT_EQ(cr1 & (1u << 7), 0u);                              // MSB first
    EXPECT_EQ(cr1 & (3u << 8), 3u << 8);                         // SSM, SSI
    EXPECT_EQ(cr1 & ((1u << 15) | (1u << 10) | (1u << 13)), 0u); // two lines, full duplex, no CRC
    EXPECT_EQ((cr1 >> 3) & 7u, 5u);                              // / 64
    EXPECT_EQ(epdboard::spi_sck_hz(b.spi2(), c.pclk1), 562500u);

    // USART1: 115 200 baud 8N1, transmitter only, single-wire half-duplex.
    const epdboard::Usart &u = b.usart1();
    EXPECT_DOUBLE_EQ(epdboard::usart_baud(u, c.pclk2), 115200.0);
    EXPECT_EQ(u.cr1 & ((1u << 13) | (1u << 12) | (1u << 10) | (1u << 3) | (1u << 2)), (1u << 13) | (1u << 3));
    EXPECT_EQ(u.cr2 & ((3u << 12) | (1u << 14) | (1u << 11)), 0u);   // 1 stop bit, no LIN, no clock
    EXPECT_EQ(u.cr3 & ((1u << 3) | (1u << 5) | (1u << 1)), 1u << 3); // HDSEL; no smartcard, no IrDA
    EXPECT_TRUE(u.sent.empty());

    // RST and CS went low at the end of the GPIO set-up and stayed there; no
    // byte has reached the panel yet.
    for (const epdboard::PinEvent &e : b.pin_events())
        if ((e.port == 'A' && e.pin == 11) || (e.port == 'B' && e.pin == 12)) {
            EXPECT_EQ(e.level, 0);
        }
    EXPECT_TRUE(epdsim::wire().empty());
    EXPECT_TRUE(b.diagnostics().empty()) << b.diagnostics().front();
}

struct PanelRun {
    std::vector<epdsim::Command> commands;
    std::vector<epdsim::Screen> screens;
};

PanelRun snapshot() { return PanelRun{epdsim::commands(), epdsim::screens()}; }

// The host build of the same firmware against the same panel emulator.
PanelRun host_run() {
    fresh_panel();
    halhost::Options o;
    o.throw_on_stop = true;
    o.idle_limit_ms = 50;
    halhost::reset(o);
    std::memset(&hspi2, 0, sizeof hspi2);
    std::memset(&huart1, 0, sizeof huart1);
    try {
        epd_firmware_main();
        ADD_FAILURE() << "the host build's main returned";
    } catch (const halhost::Stopped &s) {
        EXPECT_EQ(s.kind, halhost::StopKind::Idle) << s.what;
    }
    return snapshot();
}

// ---- the shared run (board_firmware_report): epd_board's files ----

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What epd_board --record wrote: "key value" facts, pins, SRAM words.
struct Record {
    std::map<std::string, std::string> facts;
    std::map<std::string, uint64_t> ram;
    struct Pin {
        uint64_t changes = 0, first_high_ns = 0, last_change_ns = 0;
    };
    std::map<std::string, Pin> pins; // "A11", "B12", ...
    uint64_t num(const std::string &key) const {
        const auto it = facts.find(key);
        return it == facts.end() ? ~0ull : std::stoull(it->second);
    }
};

Record read_record(const std::string &path) {
    Record r;
    std::istringstream in(file_text(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "pin") {
            std::string port, w1, w2, w3;
            int pin = 0;
            Record::Pin p;
            ls >> port >> pin >> w1 >> p.changes >> w2 >> p.first_high_ns >> w3 >> p.last_change_ns;
            r.pins[port + std::to_string(pin)] = p;
        } else if (key == "ram") {
            std::string name;
            uint64_t v = 0;
            ls >> name >> v;
            r.ram[name] = v;
        } else {
            std::string rest;
            std::getline(ls >> std::ws, rest);
            r.facts[key] = rest;
        }
    }
    return r;
}

// Commands as the panel took them, from wire.bin (DC, byte a pair).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> wire_commands(const std::string &path) {
    const std::string bytes = file_text(path);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint8_t dc = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        if (!dc)
            out.push_back({b, {}});
        else if (!out.empty())
            out.back().second.push_back(b);
    }
    return out;
}

TEST(BoardFirmware, WholeSequenceMatchesTheHostBuild) {
    const PanelRun host = host_run();
    ASSERT_EQ(host.screens.size(), 12u);
    const std::string run = EPD_BOARD_RUN_DIR;
    const Record rec = read_record(run + "/record.txt");
    ASSERT_EQ(rec.facts.count("stop"), 1u) << "no record of the board run in " << run;
    // epd_board ended with status 0 (the fixture checks it): the idle loop,
    // no diagnostics from the board or the panel.
    EXPECT_EQ(rec.facts.at("stop"), "idle");
    EXPECT_EQ(rec.num("diagnostics"), 0u);

    // Command by command the same, timing aside.
    const auto arm = wire_commands(run + "/screens/wire.bin");
    ASSERT_EQ(arm.size(), host.commands.size());
    for (std::size_t i = 0; i < arm.size(); i++) {
        EXPECT_EQ(arm[i].first, host.commands[i].code) << "command " << i;
        EXPECT_TRUE(arm[i].second == host.commands[i].data)
            << "command " << i << " (0x" << std::hex << int(arm[i].first) << ") data differ";
    }
    // Screen by screen the same: the host's pictures, written as the
    // emulator writes them, are the board run's files byte for byte.
    const epdtest::TempDir tmp("board-fw");
    ASSERT_FALSE(tmp.path.empty());
    for (std::size_t i = 0; i < host.screens.size(); i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/%02zu-%s.png", i + 1, host.screens[i].kind.c_str());
        const std::string mine = tmp.path + name;
        ASSERT_TRUE(epdsim::write_png(mine, host.screens[i].ink));
        const std::string theirs = file_text(run + "/screens" + name);
        EXPECT_FALSE(theirs.empty()) << name << " missing from the board run";
        EXPECT_TRUE(theirs == file_text(mine)) << "screen " << name << " differs";
    }

    // Nothing reaches the panel after the final white screen: its refresh is
    // the last command, and no pin moves once it has shown.
    const epdsim::Screen &last = host.screens.back();
    EXPECT_EQ(last.kind, "full");
    EXPECT_EQ(std::count(last.ink.begin(), last.ink.end(), 1), 0);
    EXPECT_EQ(arm.back().first, 0x12);
    const std::string log = file_text(run + "/screens/protocol.log");
    const std::size_t at = log.rfind("screen 12 full written");
    ASSERT_NE(at, std::string::npos);
    const std::size_t bol = log.rfind('\n', at) + 1;
    const uint64_t last_ns = static_cast<uint64_t>(std::stod(log.substr(bol, at - bol)) * 1e9);
    for (const auto &p : rec.pins) EXPECT_LT(p.second.last_change_ns, last_ns) << "P" << p.first;
    EXPECT_GE(rec.num("idle_since_ns"), last_ns + 1000000000ull); // HAL_Delay(1000) before the idle loop
    // The tick kept counting milliseconds of emulated time all along, idle
    // loop included (it started at 8 MHz, 1.7 ms before the clock switch).
    ASSERT_EQ(rec.ram.count("uwTick"), 1u);
    EXPECT_NEAR(static_cast<double>(rec.ram.at("uwTick")), rec.num("now_ns") / 1e6, 3.0);

    // The first reset pulse ends the stretch of RST and CS low: CS first
    // rises only after RST has.
    ASSERT_EQ(rec.pins.count("A11"), 1u);
    ASSERT_EQ(rec.pins.count("B12"), 1u);
    EXPECT_GT(rec.pins.at("A11").first_high_ns, 0u);
    EXPECT_GT(rec.pins.at("B12").first_high_ns, rec.pins.at("A11").first_high_ns);

    EXPECT_EQ(rec.num("usart_bytes"), 0u);
    // Each frame-loop byte waits for the whole byte on the wire.
    EXPECT_GE(rec.num("frame_loop_min"), 1024u);
    EXPECT_GT(rec.num("frame_loop_bytes"), 400000u);
}

TEST(BoardFirmware, DeadCrystalStopsBeforeAnyPanelLineIsDriven) {
    fresh_panel();
    epdboard::Options opt;
    opt.hse_starts = false;
    Board b(firmware(), opt);
    const epdboard::StopInfo s = b.run();
    EXPECT_EQ(s.kind, StopKind::MaskedLoop) << s.line();
    // The firmware's own stop, and what it waited for: the HAL polls HSERDY
    // for its 100 ms start-up timeout.
    EXPECT_EQ(s.line().rfind("stopped: the 8 MHz crystal (HSE) never became ready (polled for 10", 0), 0u)
        << s.line();
    EXPECT_LT(s.ns, 1000000000ull) << s.line();
    EXPECT_EQ(b.clocks().source, epdboard::ClockSource::Hsi);
    EXPECT_TRUE(b.pin_events().empty());
    for (char port : {'A', 'B'}) {
        EXPECT_EQ(b.gpio(port).crl, 0x44444444u);
        EXPECT_EQ(b.gpio(port).crh, 0x44444444u);
    }
    EXPECT_TRUE(epdsim::wire().empty());
    EXPECT_EQ(b.spi2().bytes, 0u);
}

} // namespace
