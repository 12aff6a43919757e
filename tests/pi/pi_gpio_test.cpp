// pi_gpio and the lgpio panel transport, at the level of the lgpio calls
// they make, against the emulated lgpio and panel.
#include <gtest/gtest.h>
#include <lgpio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "few_fds.h"
#include "lgpio_sim.h"
#include "pi5_model.h"
#include "pi_gpio.h"
#include "port_lgpio/epd_lgpio_pins.h"
#include "test_run.h"

namespace {

using Args = std::vector<int64_t>;

class PiGpio : public testing::Test {
  protected:
    void SetUp() override {
        epdsim::configure(epdsim::in_process_config());
        lgsim::reset();
        lgsim::set_board(lgsim::board_of(lgsim::Layout::Pi4));
        Gpio_handle = SPI_handle = UART_handle = I2C_handle = 0;
        lgsim::trace(true);
    }

    // The calls recorded since the last take(), without the clock reads.
    std::vector<lgsim::Call> take() {
        std::vector<lgsim::Call> out;
        for (const auto &c : lgsim::calls()) out.push_back(c);
        lgsim::trace(true);
        return out;
    }

    static void expect_call(const lgsim::Call &c, const char *name, const Args &args) {
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.args, args) << "in " << name;
    }
};

TEST_F(PiGpio, LinkSetUpClaimsLinesInOrderAndSendsNothing) {
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open pi gpiochip\n");
    const auto calls = take();
    ASSERT_EQ(calls.size(), 5u);
    expect_call(calls[0], "lgGpiochipOpen", {0});
    const int h = static_cast<int>(calls[0].result);
    EXPECT_GE(h, 0);
    expect_call(calls[1], "lgGpioClaimOutput", {h, 0, EPD_RST_PIN, 0});
    expect_call(calls[2], "lgGpioClaimOutput", {h, 0, EPD_DC_PIN, 0});
    expect_call(calls[3], "lgGpioClaimInput", {h, LG_SET_PULL_UP, EPD_BUSY_PIN});
    expect_call(calls[4], "lgSpiOpen", {EPD_SPI_DEVICE, EPD_SPI_CHANNEL, EPD_SPI_SPEED, 0});
    for (const auto &c : calls) EXPECT_EQ(c.result >= 0, true) << c.name;
    EXPECT_EQ(Gpio_handle, h);
    EXPECT_EQ(SPI_handle, calls[4].result);
    // RST is claimed low: the controller is held in reset until the first pulse.
    EXPECT_EQ(lgGpioRead(Gpio_handle, EPD_RST_PIN), 0);
    EXPECT_TRUE(epdsim::wire().empty());
}

TEST_F(PiGpio, EveryByteIsOneTransferAfterItsOwnDcWrite) {
    EPD_GPIO_Init();
    lgGpioWrite(Gpio_handle, EPD_RST_PIN, 1); // out of reset
    take();
    Epaper_Write_Command(0x50);
    Epaper_Write_Data(0x10);
    Epaper_Write_Data(0x07);
    const auto calls = take();
    ASSERT_EQ(calls.size(), 6u);
    const uint8_t bytes[] = {0x50, 0x10, 0x07};
    for (int i = 0; i < 3; i++) {
        expect_call(calls[2 * i], "lgGpioWrite", {Gpio_handle, EPD_DC_PIN, i == 0 ? 0 : 1});
        expect_call(calls[2 * i + 1], "lgSpiWrite", {SPI_handle, 1});
        EXPECT_EQ(calls[2 * i + 1].bytes, std::vector<uint8_t>{bytes[i]});
    }
    const std::vector<uint16_t> wire = {0x050, 0x110, 0x107};
    EXPECT_EQ(epdsim::wire(), wire);
}

TEST_F(PiGpio, BusyWaitReadsBackToBackUntilTheFirstHigh) {
    EPD_GPIO_Init();
    // Ready panel: one read.
    take();
    lcd_chkstatus();
    auto calls = take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "lgGpioRead");
    EXPECT_EQ(calls[0].repeat, 1u);
    EXPECT_EQ(calls[0].result, 1);

    // A refresh keeps BUSY low for a while: reads of 0, then exactly one read of 1.
    EPD_Init_Part(); // reset pulse, power on, its own busy wait
    Epaper_Write_Command(0x12);
    take();
    const uint64_t t0 = epdsim::now_ns();
    lcd_chkstatus();
    calls = take();
    std::vector<lgsim::Call> reads;
    for (const auto &c : calls) {
        EXPECT_NE(c.name, "lguSleep");
        if (c.name == "lgGpioRead") reads.push_back(c);
    }
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].result, 0);
    EXPECT_GT(reads[0].repeat, 100u);
    EXPECT_EQ(reads[1].result, 1);
    EXPECT_EQ(reads[1].repeat, 1u);
    EXPECT_GT(epdsim::now_ns() - t0, 10'000'000u);
}

// The limit counts on the monotonic clock, which setting the wall clock
// (what lguTimestamp reads) never moves: NTP setting it back an hour or
// forward a year in the middle of the wait, or stepping it forward by less
// than a second once or again and again, neither ends the wait before a
// BUSY that rises after 5 s or 11.5 s does, nor cuts the 30 s, and its
// line, of one that never rises.
TEST_F(PiGpio, BusyWaitLimitHoldsWhenTheWallClockSteps) {
    constexpr uint64_t kS = 1'000'000'000, kMs = 1'000'000;
    constexpr int64_t kHour = 3600 * int64_t(kS), kYear = 365 * 24 * kHour;
    struct Case {
        int64_t step;      // the wall clock steps by this much
        uint64_t every_ms; // 2 s into the wait; 0: only then, else again every every_ms
        uint64_t rises_ms; // BUSY rises this long into the wait; 0: never
        int blocks;        // block mode rests 1 ms between reads: the same sums, far fewer reads
    };
    const Case cases[] = {
        {0, 0, 5000, 1},
        {0, 0, 0, 1},
        {-kHour, 0, 5000, 1},
        {-kHour, 0, 0, 1},
        {kYear, 0, 5000, 1},
        {kYear, 0, 0, 1},
        {-kHour, 0, 5000, 0},
        {kYear, 0, 5000, 0},
        // Small forward steps, each too small to look like the clock being set.
        {900 * int64_t(kMs), 0, 0, 0},
        {900 * int64_t(kMs), 0, 0, 1},
        {990 * int64_t(kMs), 100, 11500, 0},
        {990 * int64_t(kMs), 100, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step / int64_t(kMs) << " ms every " << c.every_ms
                                        << " ms, BUSY rises after " << c.rises_ms << " ms"
                                        << (c.blocks ? ", block mode" : ", byte mode"));
        SetUp();
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        EPD_Set_Block_Transfers(c.blocks);
        Epaper_Write_Command(0x12);
        const uint64_t t0 = epdsim::now_ns();
        lgsim::hold_busy_low(c.rises_ms != 0 ? t0 + c.rises_ms * kMs : UINT64_MAX);
        if (c.step != 0) {
            for (uint64_t at = 2 * kS; at < 31 * kS; at += c.every_ms * kMs) {
                lgsim::step_wall_clock(c.step, t0 + at);
                if (c.every_ms == 0) break;
            }
        }
        lcd_chkstatus();
        EPD_Set_Block_Transfers(0);
        const uint64_t waited = epdsim::now_ns() - t0;
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.rises_ms != 0) {
            EXPECT_EQ(out, "open pi gpiochip\n");
            EXPECT_GE(waited, c.rises_ms * kMs);
            EXPECT_LT(waited, c.rises_ms * kMs + kS / 50);
        } else {
            EXPECT_EQ(out,
                      "open pi gpiochip\n"
                      "epd: BUSY still low 30000 ms after command 0x12, busy wait abandoned\n");
            EXPECT_GE(waited, uint64_t{EPD_BUSY_TIMEOUT_MS} * kMs);
            EXPECT_LT(waited, uint64_t{EPD_BUSY_TIMEOUT_MS} * kMs + kS / 100);
        }
    }
}

TEST_F(PiGpio, CallsPassTheirArgumentsAsGiven) {
    Lgpio_export();
    take();
    EXPECT_EQ(Lgpio_set_pinmode(5, 2), 0); // neither input nor output: no claim
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(Lgpio_set_pinmode(5, 1), 0);
    take();

    LG_PWM(5, 1000.5f, 25.25f);
    auto calls = take();
    ASSERT_EQ(calls.size(), 1u);
    expect_call(calls[0], "lgTxPwm", {Gpio_handle, 5, 0, 0});
    EXPECT_FLOAT_EQ(static_cast<float>(calls[0].real_arg), 1000.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(calls[0].real_arg2), 25.25f);

    const double seconds[] = {0.0, 0.01, 4294967.295};
    delay(0);
    delay(10);
    delay(4294967295u);
    calls = take();
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(calls[i].name, "lguSleep");
        EXPECT_DOUBLE_EQ(calls[i].real_arg, seconds[i]);
    }

    LG_SPI_Init(0, 1, 1000000);
    const int wide = 0x1A5;
    LG_SPI_writebyte(static_cast<uint8_t>(wide));
    LG_UART_Init("/dev/serial0", 115200);
    LG_UART_writebyte(static_cast<uint8_t>(wide));
    calls = take();
    ASSERT_EQ(calls.size(), 4u);
    expect_call(calls[0], "lgSpiOpen", {0, 1, 1000000, 0});
    EXPECT_EQ(calls[1].bytes, std::vector<uint8_t>{0xA5});
    expect_call(calls[2], "lgSerialOpen", {115200, 0});
    expect_call(calls[3], "lgSerialWriteByte", {UART_handle, 0xA5});
}

TEST_F(PiGpio, OpensStoreErrorCodesAndLaterCallsPassThemOn) {
    LG_SPI_Init(7, 0, 1000);
    EXPECT_EQ(SPI_handle, LG_SPI_OPEN_FAILED);
    LG_UART_Init("serial0", 9600);
    EXPECT_EQ(UART_handle, LG_BAD_SERIAL_DEVICE);
    EXPECT_EQ(LG_UART_readbyte(), LG_BAD_HANDLE);
    LG_I2C_Init(0x3C);
    EXPECT_GE(I2C_handle, 0);
    take();
    EXPECT_EQ(LG_SPI_readbyte(), 0); // failed read: the buffer stays 0
    const auto calls = take();
    ASSERT_EQ(calls.size(), 1u);
    expect_call(calls[0], "lgSpiRead", {LG_SPI_OPEN_FAILED, 1});
}

// What the emulated lgpio does where the real library differs from a naive
// stand-in: reads and writes claim unclaimed lines, a held line is busy, the
// chip's line count bounds line numbers, spidev's 4096-byte limit, the
// status codes and their texts.
TEST_F(PiGpio, StandInBehavesAsTheRealLibrary) {
    lgsim::Board b = lgsim::board_of(lgsim::Layout::Pi4);
    b.held_lines = {22};
    lgsim::set_board(b);
    const int h = lgGpiochipOpen(0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(lgGpiochipOpen(2), LG_CANNOT_OPEN_CHIP);
    EXPECT_EQ(lgGpioRead(h, 5), 0);           // claimed as an input, no pull
    EXPECT_EQ(lgGpioFree(h, 5), LG_OKAY);     // ... so it can be freed
    EXPECT_EQ(lgGpioWrite(h, 6, 1), LG_OKAY); // claimed as an output at 1
    EXPECT_EQ(lgGpioRead(h, 6), 1);
    EXPECT_EQ(lgGpioClaimOutput(h, 0, 22, 0), LG_GPIO_BUSY); // another process holds it
    EXPECT_EQ(lgGpioWrite(h, 22, 1), LG_GPIO_BUSY);
    EXPECT_EQ(lgGpioClaimInput(h, 0, 58), LG_BAD_GPIO_NUMBER); // the chip has 58 lines
    const int again = lgGpiochipOpen(0);                       // a second open of the chip
    EXPECT_EQ(lgGpioClaimInput(again, 0, 6), LG_GPIO_BUSY);

    const int spi = lgSpiOpen(0, 0, 8000000, 0);
    ASSERT_GE(spi, 0);
    const std::vector<char> block(4097, 0x55);
    EXPECT_EQ(lgSpiWrite(spi, block.data(), 4096), 4096);
    EXPECT_EQ(lgSpiWrite(spi, block.data(), 4097), LG_SPI_XFER_FAILED);
    EXPECT_EQ(lgSpiOpen(1, 5, 8000000, 0), LG_BAD_SPI_CHANNEL);
    EXPECT_EQ(lgSpiOpen(2, 0, 8000000, 0), LG_SPI_OPEN_FAILED);
    // lgpio's own words, so that failure lines read as they do on a Pi.
    const std::pair<int, const char *> texts[] = {
        {LG_OKAY, "No error"},
        {LG_SPI_OPEN_FAILED, "can not open SPI device"},
        {LG_GPIO_BUSY, "GPIO busy"},
        {LG_SPI_XFER_FAILED, "spi xfer/read/write failed"},
        {LG_BAD_READ, "bad GPIO read"},
        {LG_BAD_WRITE, "bad GPIO write"},
        {LG_SPI_IOCTL_FAILED, "SPI iOCTL failed"},
        {LG_GPIO_NOT_AN_OUTPUT, "GPIO not set as an output"},
        {-85, "unexpected error"},
        {-1000, "unknown error"},
        {1, "unknown error"},
    };
    for (const auto &[code, text] : texts) EXPECT_STREQ(lguErrorText(code), text) << code;
}

// A write or read that starts failing in the middle of a run is reported
// once, under the checked program's name, with its status code and text;
// after it no call reaches a line or the SPI device, the panel shows
// nothing half-sent, no busy wait runs into its limit, and the check says 1.
TEST_F(PiGpio, AFailureMidRunIsReportedOnceAndStopsTheLink) {
    struct Case {
        const char *function;
        uint64_t after;
        int code;
        bool blocks;
        const char *what;
    };
    const Case cases[] = {
        {"lgSpiWrite", 50000, LG_SPI_XFER_FAILED, false, "SPI write"},
        {"lgSpiWrite", 5, LG_SPI_XFER_FAILED, true, "SPI write"},
        {"lgGpioWrite", 40, LG_BAD_WRITE, false, "DC line write"},
        {"lgGpioWrite", 0, LG_BAD_WRITE, false, "RST line write"},
        {"lgGpioRead", 0, LG_BAD_READ, false, "BUSY line read"},
        {"lgGpioRead", 1000, LG_BAD_READ, false, "BUSY line read"}, // inside a wait, between clock reads
        {"lgGpioRead", 30, LG_BAD_READ, true, "BUSY line read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " after " << c.after);
        SetUp();
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(EPD_GPIO_Check("prog"), 0);
        // The set-up forgets the failure of the case before.
        EXPECT_STREQ(EPD_GPIO_Last_Error(), "");
        EXPECT_EQ(EPD_GPIO_Error_Count(), 0u);
        EPD_Set_Block_Transfers(c.blocks);
        lgsim::fail_after(c.function, c.after, c.code);
        take();
        const uint64_t t0 = epdsim::now_ns();
        testing::internal::CaptureStderr();
        EPD_Init();
        EPD_WhiteScreen_White();
        EPD_DeepSleep();
        const std::string err = testing::internal::GetCapturedStderr();
        EPD_Set_Block_Transfers(0);
        const std::string head = std::string("prog: ") + c.what + " failed after command 0x";
        const std::string tail = std::string(" (") + lguErrorText(c.code) + ", " + std::to_string(c.code) +
                                 "); nothing more is sent to the panel\n";
        EXPECT_EQ(err.rfind(head, 0), 0u) << err;
        EXPECT_EQ(err.size() - err.find(tail), tail.size()) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        const auto calls = take();
        size_t failed = calls.size();
        for (size_t i = 0; i < calls.size() && failed == calls.size(); i++)
            if (calls[i].result < 0) failed = i;
        ASSERT_LT(failed, calls.size());
        for (size_t i = failed + 1; i < calls.size(); i++)
            EXPECT_EQ(calls[i].name, "lguSleep") << "call " << i << " after the failure";
        EXPECT_TRUE(epdsim::screens().empty());
        EXPECT_LT(epdsim::now_ns() - t0, 2'000'000'000u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(EPD_GPIO_Check("prog"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The line is kept for a caller that shows it itself, once.
        EXPECT_EQ(EPD_GPIO_Last_Error() + std::string("\n"), err);
        EXPECT_EQ(EPD_GPIO_Error_Count(), 1u);
    }
}

// Every failure line the link prints is kept as the last failure, as
// printed: a set-up step EPD_GPIO_Check finds (the check after it prints
// nothing more and counts nothing more), and a busy wait given up, after
// which the link carries on.
TEST_F(PiGpio, TheLastFailureLineIsKeptAsPrinted) {
    struct Case {
        const char *what;
        std::vector<int> chips, spi_devices, held_lines;
        const char *start;
    };
    const Case cases[] = {
        {"no GPIO chip", {}, {0, 1}, {}, "prog: GPIO chip 0 cannot be opened (can not open gpiochip, -78)"},
        {"DC held elsewhere",
         {0, 1},
         {0, 1},
         {EPD_DC_PIN},
         "prog: GPIO 25 (the panel's DC line) cannot be claimed"},
        {"no SPI device 0", {0, 1}, {1}, {}, "prog: SPI device 0.0 cannot be opened"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        lgsim::Board b = lgsim::board_of(lgsim::Layout::Pi4);
        b.chips = c.chips;
        b.spi_devices = c.spi_devices;
        b.held_lines = c.held_lines;
        lgsim::set_board(b);
        testing::internal::CaptureStdout();
        EPD_GPIO_Init();
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(EPD_GPIO_Check("prog"), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.start, 0), 0u) << err;
        EXPECT_EQ(EPD_GPIO_Last_Error() + std::string("\n"), err);
        EXPECT_EQ(EPD_GPIO_Error_Count(), 1u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(EPD_GPIO_Check("prog"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(EPD_GPIO_Error_Count(), 1u);
    }

    SetUp();
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(EPD_GPIO_Check("prog"), 0);
    lgsim::hold_busy_low(UINT64_MAX);
    Epaper_Write_Command(0x12);
    testing::internal::CaptureStdout();
    lcd_chkstatus();
    lcd_chkstatus();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "epd: BUSY still low 30000 ms after command 0x12, busy wait abandoned\n";
    EXPECT_EQ(out, line + line);
    EXPECT_EQ(EPD_GPIO_Last_Error() + std::string("\n"), line);
    EXPECT_EQ(EPD_GPIO_Error_Count(), 2u);
    EXPECT_EQ(EPD_GPIO_Check("prog"), 0);
}

// ---- the board-model probe, each run in a process of its own ----

using epdtest::Outcome;

Outcome run(const std::string &command) { return epdtest::run_shell(command); }

const std::string kProbe = PROBE_MAIN;

// Each GPIO chip layout with each board model: the chips tried, the chip
// kept (its label), the console line and the result. A Pi 5 keeps chip 4
// where it opens, else chip 0 only when it is the header's pinctrl-rp1.
TEST(Probe, EachLayoutOpensTheHeaderChip) {
    struct Case {
        bool pi5;
        const char *layout;
        const char *chips; // EPD_SIM_GPIOCHIPS, or nullptr for all of the layout's
        std::string out;
    };
    const std::string no_chip = std::to_string(LG_CANNOT_OPEN_CHIP);
    const Case cases[] = {
        {false, "pi4", nullptr, "open pi gpiochip\nresult=0 opens=0, label=pinctrl-bcm2711\n"},
        {false, "pi4", "1", "gpiochip0 open failed\nresult=-1 handle=" + no_chip + " opens=0,\n"},
        {true, "pi5-legacy", nullptr, "open pi 5 gpiochip\nresult=0 opens=4, label=pinctrl-rp1\n"},
        {true, "pi5", nullptr, "open pi 5 gpiochip\nresult=0 opens=4,0, label=pinctrl-rp1\n"},
        {true, "pi5-symlink", nullptr, "open pi 5 gpiochip\nresult=0 opens=4, label=pinctrl-rp1\n"},
        // An old kernel's chip 0 is the SoC's: never driven, even without chip 4.
        {true, "pi5-legacy", "0,1,2,3",
         "gpiochip4 open failed\nresult=-1 handle=" + no_chip + " opens=4,0,\n"},
        {true, "pi5", "10,11,12,13", "gpiochip4 open failed\nresult=-1 handle=" + no_chip + " opens=4,0,\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << (c.pi5 ? " on a Pi 5" : " on an older model"));
        std::string env = "EPD_SIM_OUT= EPD_SIM_VERBOSE=0 EPD_SIM_GPIO_LAYOUT=" + std::string(c.layout) + " ";
        if (c.chips) env += "EPD_SIM_GPIOCHIPS=" + std::string(c.chips) + " ";
        if (c.pi5) env += epdtest::pi5_model("probe");
        const Outcome r = run(env + kProbe);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

// The emulated board's settings are read strictly: junk ends the program
// with one line and status 2, as the emulator's own settings do, instead of
// silently becoming chip 0.
TEST(Probe, BadBoardSettingsEndTheRunWithStatusTwo) {
    struct Case {
        const char *setting;
        const char *want;
    };
    const Case cases[] = {
        {"EPD_SIM_GPIOCHIPS=abc", "a comma-separated list of numbers"},
        {"EPD_SIM_GPIOCHIPS=0,,1", "a comma-separated list of numbers"},
        {"EPD_SIM_GPIOCHIPS=0,", "a comma-separated list of numbers"},
        {"EPD_SIM_SPIDEVS=0x1", "a comma-separated list of numbers"},
        {"EPD_SIM_GPIO_HELD=99", "a comma-separated list of numbers"},
        {"EPD_SIM_GPIO_LAYOUT=pi3", "pi4, pi5-legacy, pi5 or pi5-symlink"},
        {"EPD_SIM_CLOCK_STEPS=5", "a list of AT:BY seconds (e.g. 5:-3600)"},
        {"EPD_SIM_CLOCK_STEPS=5:x", "a list of AT:BY seconds (e.g. 5:-3600)"},
        {"EPD_SIM_SPI_FAIL_AFTER=1e3", "a number of SPI writes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const Outcome r = run("EPD_SIM_OUT= EPD_SIM_VERBOSE=0 EPD_SIM_GPIO_LAYOUT=pi4 " +
                              std::string(c.setting) + " " + kProbe + " 2>&1");
        EXPECT_EQ(r.status, 2);
        const std::string line = "epd-sim: " + std::string(c.setting) + " is not " + c.want + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("gpiochip"), std::string::npos) << "the program ran on: " << r.out;
    }
}

// One free file descriptor, too few for a pipe: the pipeline cannot start.
TEST(Probe, PipelineThatCannotStartOpensNoChip) {
    const FewFdsRun r = run_with_one_free_fd(kProbe.c_str());
    EXPECT_EQ(r.out, "The Raspberry PI model is not determine!\nresult=-1 handle=0 opens=\n");
}

} // namespace
