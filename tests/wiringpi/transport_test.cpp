// The wiringPi panel transport, at the level of the wiringPi calls it makes,
// against the stand-in wiringPi and the emulated panel.
#include <gtest/gtest.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "wiringpi_sim.h"

namespace {

constexpr uint64_t kMs = 1000000;

class WiringPiTransport : public testing::Test {
  protected:
    void SetUp() override {
        epdsim::configure(epdsim::in_process_config());
        wpisim::reset();
        wpisim::trace(false);
    }

    // EPD_GPIO_Init with its console lines swallowed, then RST high so that
    // the controller takes bytes; tracing starts after that.
    static void init_out_of_reset() {
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        digitalWrite(0, 1);
        testing::internal::GetCapturedStdout();
        wpisim::trace(true);
    }

    static std::vector<std::string> described(const std::vector<wpisim::Call> &calls) {
        std::vector<std::string> out;
        for (const auto &c : calls) out.push_back(wpisim::describe(c));
        return out;
    }
};

// The start-up lines and the set-up calls come out on one stream in the
// order they happened; a failed wiringPiSetup adds its line and stops nothing.
TEST_F(WiringPiTransport, LinkSetUpPrintsItsLinesAndSetsUpPinsInOrder) {
    // The pins and SPI are set up the same way whatever wiringPiSetup returned.
    const std::string pins =
        "pinMode(10, 1)\n"
        "pinMode(0, 1)\n"
        "pinMode(6, 1)\n"
        "pinMode(5, 0)\n"
        "pullUpDnControl(5, 2)\n"
        "wiringPiSPISetup(0, 8000000) = 3\n";
    struct Case {
        int setup_result;
        std::string expected;
    };
    const Case cases[] = {
        {0, "Init gpio for wiringpi\r\nwiringPiSetup() = 0\n" + pins},
        {-1, "Init gpio for wiringpi\r\nwiringPiSetup() = -1\nwiringPi lib init failed! \r\n" + pins},
    };
    // With WIRINGPI_CODES set a failed wiringPiSetup returns -1 instead of
    // ending the process (see SetUpFailures below).
    setenv("WIRINGPI_CODES", "1", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup_result);
        SetUp();
        wpisim::set_setup_result(c.setup_result);
        wpisim::echo(true);
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        fflush(stdout);
        wpisim::echo(false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
        EXPECT_TRUE(epdsim::wire().empty()) << "set-up sent bytes to the panel";
    }
    unsetenv("WIRINGPI_CODES");
    // After a good set-up the controller is held in reset until the first pulse.
    SetUp();
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(digitalRead(0), 0);
}

// Every byte is its own chip-select frame: high, low, DC, one-byte transfer
// on channel 0, high; also when chip select was already high before it.
TEST_F(WiringPiTransport, EveryByteIsOneChipSelectFrame) {
    init_out_of_reset();
    Epaper_Write_Command(0x50);
    Epaper_Write_Data(0x10);
    Epaper_Write_Data(0x07);
    const std::vector<std::string> expected = {
        "digitalWrite(10, 1)",
        "digitalWrite(10, 0)",
        "digitalWrite(6, 0)",
        "wiringPiSPIDataRW(0, 1 [50]) = 1",
        "digitalWrite(10, 1)",
        "digitalWrite(10, 1)",
        "digitalWrite(10, 0)",
        "digitalWrite(6, 1)",
        "wiringPiSPIDataRW(0, 1 [10]) = 1",
        "digitalWrite(10, 1)",
        "digitalWrite(10, 1)",
        "digitalWrite(10, 0)",
        "digitalWrite(6, 1)",
        "wiringPiSPIDataRW(0, 1 [07]) = 1",
        "digitalWrite(10, 1)",
    };
    EXPECT_EQ(described(wpisim::calls()), expected);
    EXPECT_EQ(epdsim::wire(), (std::vector<uint16_t>{0x050, 0x110, 0x107}));
}

// Over whole operations (a configuration with its reset pulse and busy
// waits, a clock frame, deep sleep) each transfer sits in its frame, DC in
// the frame is the level the panel saw, and nothing else touches CS or DC.
TEST_F(WiringPiTransport, WholeOperationsKeepTheFrameAroundEveryByte) {
    init_out_of_reset();
    EPD_Init();
    EPD_Init_Part();
    std::vector<unsigned char> glyphs(5 * 624); // five 48 x 104 glyphs, each exactly sized
    for (size_t i = 0; i < glyphs.size(); i++) glyphs[i] = static_cast<unsigned char>(i * 37u + 5u);
    const unsigned char *g = glyphs.data();
    EPD_Dis_Part_Time(240, 180, g, g + 624, g + 2 * 624, g + 3 * 624, g + 4 * 624, 5, 104, 48);
    EPD_DeepSleep();
    const auto &calls = wpisim::calls();
    const auto &wire = epdsim::wire();
    auto is = [&](size_t i, const char *name, const std::vector<int64_t> &args) {
        return i < calls.size() && calls[i].name == name && calls[i].args == args;
    };
    size_t transfers = 0;
    for (size_t i = 0; i < calls.size();) {
        if (is(i, "digitalWrite", {10, 1}) && is(i + 1, "digitalWrite", {10, 0}) && i + 3 < calls.size() &&
            calls[i + 2].name == "digitalWrite" && calls[i + 2].args.at(0) == 6 &&
            calls[i + 3].name == "wiringPiSPIDataRW" && is(i + 4, "digitalWrite", {10, 1})) {
            const auto &xfer = calls[i + 3];
            ASSERT_EQ(xfer.args, (std::vector<int64_t>{0, 1})) << "at call " << i + 3;
            ASSERT_LT(transfers, wire.size());
            EXPECT_EQ(wire[transfers], static_cast<uint16_t>((calls[i + 2].args[1] << 8) | xfer.bytes.at(0)))
                << "byte " << transfers << ": the panel saw another byte or DC level";
            transfers++;
            i += 5;
            continue;
        }
        // Outside a frame only the reset line, pauses, busy reads and the clock.
        const auto &c = calls[i];
        const bool allowed = (c.name == "digitalWrite" && c.args.at(0) == 0) || c.name == "delay" ||
                             is(i, "digitalRead", {5}) || c.name == "millis";
        ASSERT_TRUE(allowed) << wpisim::describe(c) << " outside a chip-select frame at call " << i;
        i++;
    }
    EXPECT_EQ(transfers, wire.size());
    EXPECT_GT(transfers, 3000u);
    EXPECT_EQ(epdsim::diagnostics().size(), 0u);
}

// The reset pulse is pin 0 low 10 ms, high 10 ms, through wiringPi's delay,
// and the configuration's first command byte follows at once.
TEST_F(WiringPiTransport, ResetPulseDrivesPinZeroAndPausesThroughDelay) {
    init_out_of_reset();
    EPD_Init();
    const auto calls = described(wpisim::calls());
    ASSERT_GE(calls.size(), 8u);
    const std::vector<std::string> head(calls.begin(), calls.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"digitalWrite(0, 0)", "delay(10)", "digitalWrite(0, 1)",
                                              "delay(10)", "digitalWrite(10, 1)", "digitalWrite(10, 0)",
                                              "digitalWrite(6, 0)", "wiringPiSPIDataRW(0, 1 [01]) = 1"}));
}

// While BUSY is low the reads come 2 ms apart, each low read followed by
// delay(2); a BUSY that is already high is read once, with no pause.
TEST_F(WiringPiTransport, BusyReadsAreTwoMillisecondsApart) {
    init_out_of_reset();
    EPD_Init();
    EPD_WhiteScreen_White_Basemap(); // ends with a full refresh: a long busy period
    std::vector<wpisim::Call> reads;
    std::vector<std::string> after_low;
    const auto &calls = wpisim::calls();
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].name != "digitalRead") continue;
        EXPECT_EQ(calls[i].args, (std::vector<int64_t>{5}));
        if (calls[i].result == 0) {
            // The bound check reads the clock, then the pause.
            ASSERT_LT(i + 2, calls.size());
            EXPECT_EQ(calls[i + 1].name, "millis");
            EXPECT_EQ(wpisim::describe(calls[i + 2]), "delay(2)");
        }
        reads.push_back(calls[i]);
    }
    ASSERT_GT(reads.size(), 100u) << "the refresh should keep BUSY low for seconds";
    for (size_t i = 1; i < reads.size(); i++) {
        if (reads[i - 1].result != 0) continue; // a new busy wait starts here
        const uint64_t gap = reads[i].t_ns - reads[i - 1].t_ns;
        EXPECT_GE(gap, 2 * kMs);
        EXPECT_LT(gap, 2 * kMs + 10000) << "read " << i;
    }
    EXPECT_EQ(reads.back().result, 1);

    wpisim::trace(true);
    lcd_chkstatus();
    const auto &again = wpisim::calls();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].name, "millis");
    EXPECT_EQ(wpisim::describe(again[1]), "digitalRead(5) = 1");
}

// A BUSY line that never reads high (here: the GPIO block could not be
// mapped, so every read is 0) ends the wait after EPD_BUSY_TIMEOUT_MS of
// millis() with one line, also when millis() wraps during the wait.
TEST_F(WiringPiTransport, BusyWaitGivesUpAfterItsBoundOnMillis) {
    const uint64_t wrap_ms = uint64_t{1} << 32;
    const uint64_t start_offsets_ms[] = {0, wrap_ms - 7};
    for (uint64_t offset_ms : start_offsets_ms) {
        SCOPED_TRACE(offset_ms);
        SetUp();
        wpisim::set_setup_result(-1);
        setenv("WIRINGPI_CODES", "1", 1);
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
        unsetenv("WIRINGPI_CODES");
        epdsim::advance_ns(offset_ms * kMs);
        Epaper_Write_Command(0x12);
        const uint64_t start = epdsim::now_ns();
        testing::internal::CaptureStdout();
        lcd_chkstatus();
        const std::string out = testing::internal::GetCapturedStdout();
        const uint64_t waited = epdsim::now_ns() - start;
        EXPECT_EQ(out, "epd: BUSY still low 30000 ms after command 0x12, busy wait abandoned\n");
        EXPECT_GE(waited, uint64_t{EPD_BUSY_TIMEOUT_MS} * kMs);
        EXPECT_LT(waited, uint64_t{EPD_BUSY_TIMEOUT_MS + 3} * kMs);
    }
}

// The stand-in's chip select really gates the bytes: the panel takes a byte
// only while CS is low. Before pin 10 is made a GPIO, the SPI device frames
// each channel-0 transfer with CE0 itself; a channel-1 transfer never
// selects the panel.
TEST_F(WiringPiTransport, StandInChipSelectGatesTheBytes) {
    ASSERT_EQ(wiringPiSetup(), 0);
    pinMode(0, OUTPUT);
    digitalWrite(0, 1);
    wiringPiSPISetup(0, 8000000);
    wiringPiSPISetup(1, 8000000);
    unsigned char b = 0x01;
    wiringPiSPIDataRW(0, &b, 1); // CE0 from the device
    EXPECT_EQ(b, 0) << "the buffer holds what came back";
    b = 0x02;
    wiringPiSPIDataRW(1, &b, 1); // CE1: not the panel
    pinMode(10, OUTPUT);         // CS is a GPIO now, driven low by its latch
    digitalWrite(10, 1);
    b = 0x03;
    wiringPiSPIDataRW(0, &b, 1); // CS high: ignored
    digitalWrite(10, 0);
    b = 0x04;
    wiringPiSPIDataRW(1, &b, 1); // CS low by hand: the panel sees the shared bus
    EXPECT_EQ(epdsim::wire(), (std::vector<uint16_t>{0x001, 0x004}));
}

// A failed wiringPiSetup or wiringPiSPISetup: as the real library does,
// wiringPi prints its message and ends the process with EXIT_FAILURE; with
// WIRINGPI_CODES set the set-up carries on, and EPD_GPIO_Check says what
// failed in one line and returns 1. A good set-up checks 0.
TEST_F(WiringPiTransport, SetUpFailures) {
    struct Case {
        const char *what;
        bool gpio_fails;
        const char *wiringpi_message; // regular expression for the death test
        const char *check_line;
    };
    const Case cases[] = {
        {"wiringPiSetup", true, "wiringPi: cannot map the GPIO registers",
         "prog: wiringPi cannot reach the GPIO pins (wiringPiSetup returned -1): may this user "
         "open /dev/gpiomem (group gpio)?\n"},
        {"wiringPiSPISetup", false, "wiringPi: cannot open SPI device /dev/spidev0.0",
         "prog: SPI channel 0 cannot be opened (wiringPiSPISetup returned -1): is SPI enabled "
         "(dtparam=spi=on)?\n"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto fail = [&] {
            if (c.gpio_fails) {
                setenv("EPD_SIM_GPIOMEM", "0", 1);
            } else {
                setenv("EPD_SIM_SPIDEVS", "1", 1);
            }
            SetUp();
        };
        EXPECT_EXIT(
            {
                fail();
                EPD_GPIO_Init();
            },
            testing::ExitedWithCode(EXIT_FAILURE), c.wiringpi_message);
        setenv("WIRINGPI_CODES", "1", 1);
        fail();
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(EPD_GPIO_Check("prog"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.check_line);
        EXPECT_EQ(EPD_GPIO_Last_Error() + std::string("\n"), c.check_line);
        unsetenv("WIRINGPI_CODES");
        unsetenv("EPD_SIM_GPIOMEM");
        unsetenv("EPD_SIM_SPIDEVS");
    }
    // The stand-in's settings are read strictly, like the emulator's own.
    EXPECT_EXIT(
        {
            setenv("EPD_SIM_GPIOMEM", "yes", 1);
            wpisim::reset();
        },
        testing::ExitedWithCode(2), "epd-sim: EPD_SIM_GPIOMEM=yes is not 0 or 1");
    SetUp();
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(EPD_GPIO_Check("prog"), 0);
}

// With block transfers on, every run of data bytes is one chip-select frame
// (CS high, low, DC high, transfers of at most 256 bytes, CS high), and the
// panel receives the same bytes with the same DC levels as byte by byte.
TEST_F(WiringPiTransport, BlockTransfersKeepTheBytesInOneFramePerRun) {
    std::vector<uint8_t> picture(48000);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = static_cast<uint8_t>(i * 7u + (i >> 8));
    std::vector<unsigned char> glyphs(5 * 624, 0xA5);
    const unsigned char *g = glyphs.data();
    auto operations = [&] {
        EPD_Init();
        EPD_WhiteScreen_ALL(picture.data());
        EPD_DeepSleep();
        EPD_Init_Part();
        EPD_Dis_Part_Time(240, 180, g, g + 624, g + 2 * 624, g + 3 * 624, g + 4 * 624, 5, 104, 48);
        EPD_DeepSleep();
    };
    std::vector<uint16_t> wire[2];
    for (int blocks = 0; blocks < 2; blocks++) {
        SetUp();
        init_out_of_reset();
        EPD_Set_Block_Transfers(blocks);
        operations();
        EPD_Set_Block_Transfers(0);
        wire[blocks] = epdsim::wire();
        EXPECT_EQ(epdsim::diagnostics().size(), 0u);
    }
    EXPECT_TRUE(wire[1] == wire[0]) << "the panel received other bytes or DC levels";

    // The frame of a plane in block mode.
    const auto &calls = wpisim::calls();
    size_t i = 0;
    while (i < calls.size() && !(calls[i].name == "wiringPiSPIDataRW" && calls[i].args[1] > 1)) i++;
    ASSERT_GE(i, 3u);
    EXPECT_EQ(wpisim::describe(calls[i - 3]), "digitalWrite(10, 1)");
    EXPECT_EQ(wpisim::describe(calls[i - 2]), "digitalWrite(10, 0)");
    EXPECT_EQ(wpisim::describe(calls[i - 1]), "digitalWrite(6, 1)");
    size_t bytes = 0;
    for (; i < calls.size() && calls[i].name == "wiringPiSPIDataRW"; i++) {
        EXPECT_LE(calls[i].args[1], 256);
        bytes += calls[i].bytes.size();
    }
    EXPECT_EQ(bytes, 48000u);
    ASSERT_LT(i, calls.size());
    EXPECT_EQ(wpisim::describe(calls[i]), "digitalWrite(10, 1)");
}

// A transfer that fails mid-run is reported once with its result and errno
// text; nothing more reaches the panel and the check then says 1.
TEST_F(WiringPiTransport, AFailedTransferIsReportedOnceAndStopsTheLink) {
    for (int blocks = 0; blocks < 2; blocks++) {
        SCOPED_TRACE(blocks ? "block transfers" : "byte transfers");
        SetUp();
        init_out_of_reset();
        ASSERT_EQ(EPD_GPIO_Check("prog"), 0);
        EPD_Set_Block_Transfers(blocks);
        wpisim::fail_spi_after(30);
        testing::internal::CaptureStderr();
        EPD_Init();
        EPD_WhiteScreen_White();
        EPD_DeepSleep();
        const std::string err = testing::internal::GetCapturedStderr();
        EPD_Set_Block_Transfers(0);
        EXPECT_EQ(err.rfind("prog: SPI transfer failed after command 0x", 0), 0u) << err;
        EXPECT_NE(err.find("(wiringPiSPIDataRW returned -1: Input/output error); nothing more is "
                           "sent to the panel\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        size_t transfers = 0;
        for (const auto &c : wpisim::calls()) transfers += c.name == "wiringPiSPIDataRW";
        EXPECT_EQ(transfers, 31u);
        EXPECT_TRUE(epdsim::screens().empty());
        testing::internal::CaptureStderr();
        EXPECT_EQ(EPD_GPIO_Check("prog"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(EPD_GPIO_Last_Error() + std::string("\n"), err);
        EXPECT_EQ(EPD_GPIO_Error_Count(), 1u);
    }
}

} // namespace
