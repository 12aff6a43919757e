// pi_gpio and the lgpio panel transport, at the level of the lgpio calls
// they make, against the emulated lgpio and panel.
#include <gtest/gtest.h>
#include <lgpio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_sim.h"
#include "lgpio_sim.h"
#include "pi_gpio.h"

namespace {

using Args = std::vector<int64_t>;

class PiGpio : public testing::Test {
protected:
    void SetUp() override {
        epdsim::configure(epdsim::in_process_config());
        lgsim::reset();
        lgsim::set_board({{0, 4}, 0, {0, 1}});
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
    expect_call(calls[1], "lgGpioClaimOutput", {h, 0, 17, 0});
    expect_call(calls[2], "lgGpioClaimOutput", {h, 0, 25, 0});
    expect_call(calls[3], "lgGpioClaimInput", {h, LG_SET_PULL_UP, 24});
    expect_call(calls[4], "lgSpiOpen", {0, 0, 8000000, 0});
    for (const auto &c : calls) EXPECT_EQ(c.result >= 0, true) << c.name;
    EXPECT_EQ(Gpio_handle, h);
    EXPECT_EQ(SPI_handle, calls[4].result);
    // RST is claimed low: the controller is held in reset until the first pulse.
    EXPECT_EQ(lgGpioRead(Gpio_handle, 17), 0);
    EXPECT_TRUE(epdsim::wire().empty());
}

TEST_F(PiGpio, EveryByteIsOneTransferAfterItsOwnDcWrite) {
    EPD_GPIO_Init();
    lgGpioWrite(Gpio_handle, 17, 1);  // out of reset
    take();
    Epaper_Write_Command(0x50);
    Epaper_Write_Data(0x10);
    Epaper_Write_Data(0x07);
    const auto calls = take();
    ASSERT_EQ(calls.size(), 6u);
    const uint8_t bytes[] = {0x50, 0x10, 0x07};
    for (int i = 0; i < 3; i++) {
        expect_call(calls[2 * i], "lgGpioWrite", {Gpio_handle, 25, i == 0 ? 0 : 1});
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
    EPD_Init_Part();  // reset pulse, power on, its own busy wait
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

TEST_F(PiGpio, BusyWaitGivesUpAfterItsLimitOnAnUnreadableLine) {
    lgsim::set_board({{}, 0, {0, 1}});  // no GPIO chip at all: every read fails
    testing::internal::CaptureStdout();
    EPD_GPIO_Init();
    Epaper_Write_Command(0x12);
    const uint64_t t0 = epdsim::now_ns();
    lcd_chkstatus();
    const uint64_t waited = epdsim::now_ns() - t0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "gpiochip0 open failed\n"
              "epd: BUSY still low 30000 ms after command 0x12, busy wait abandoned\n");
    EXPECT_GE(waited, 30'000'000'000u);
    EXPECT_LT(waited, 30'001'000'000u);
    // A failed read counts as busy: the low 8 bits of the error are not 1.
    EXPECT_EQ(Lgpio_read_pin(24), static_cast<uint8_t>(LG_BAD_HANDLE));
}

TEST_F(PiGpio, CallsPassTheirArgumentsAsGiven) {
    Lgpio_export();
    take();
    EXPECT_EQ(Lgpio_set_pinmode(5, 2), 0);  // neither input nor output: no claim
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(Lgpio_set_pinmode(5, 1), 0);
    EXPECT_EQ(Lgpio_read_pin(6), static_cast<uint8_t>(LG_GPIO_NOT_ALLOCATED));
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
    EXPECT_EQ(SPI_handle, LG_BAD_SPI_DEVICE);
    LG_UART_Init("serial0", 9600);
    EXPECT_EQ(UART_handle, LG_BAD_SERIAL_DEVICE);
    EXPECT_EQ(LG_UART_readbyte(), LG_BAD_HANDLE);
    LG_I2C_Init(0x3C);
    EXPECT_GE(I2C_handle, 0);
    take();
    EXPECT_EQ(LG_SPI_readbyte(), 0);  // failed read: the buffer stays 0
    const auto calls = take();
    ASSERT_EQ(calls.size(), 1u);
    expect_call(calls[0], "lgSpiRead", {LG_BAD_SPI_DEVICE, 1});
}

// ---- the board-model probe, each run in a process of its own ----

struct Outcome {
    int status;
    std::string out;
};

Outcome run(const std::string &command) {
    Outcome r{-1, {}};
    FILE *p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    r.status = pclose(p);
    return r;
}

const std::string kProbe = PROBE_MAIN;

TEST(Probe, OlderModelOpensChipZero) {
    const Outcome r = run("EPD_SIM_VERBOSE=0 " + kProbe);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "open pi gpiochip\nresult=0 handle=0 opens=0,\n");
}

TEST(Probe, FailedChipOpenReportsAndKeepsTheErrorCode) {
    const Outcome r = run("EPD_SIM_VERBOSE=0 EPD_SIM_GPIOCHIPS=4 " + kProbe);
    EXPECT_EQ(r.out, "gpiochip0 open failed\nresult=-1 handle=" + std::to_string(LG_CANNOT_OPEN_CHIP) +
                         " opens=0,\n");
}

// The other branches need /proc/cpuinfo or /bin/sh replaced, in a private
// mount namespace: possible as root only.
bool can_unshare() {
    return geteuid() == 0 && run("unshare -m true 2>/dev/null").status == 0;
}

std::string fake_cpuinfo() {
    const std::string path = testing::TempDir() + "cpuinfo-pi5";
    std::ofstream(path) << "processor\t: 0\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";
    return path;
}

TEST(Probe, FifthModelOpensChipFourOnly) {
    if (!can_unshare()) GTEST_SKIP() << "needs root and mount namespaces";
    const std::string bind = "unshare -m sh -c 'mount --bind " + fake_cpuinfo() +
                             " /proc/cpuinfo && EPD_SIM_VERBOSE=0 ";
    Outcome r = run(bind + kProbe + "'");
    EXPECT_EQ(r.out, "open pi 5 gpiochip\nresult=0 handle=0 opens=4,\n");
    // Chip 4 missing: reported, and chip 0 is not tried.
    r = run(bind + "EPD_SIM_GPIOCHIPS=0 " + kProbe + "'");
    EXPECT_EQ(r.out, "gpiochip4 open failed\nresult=-1 handle=" +
                         std::to_string(LG_CANNOT_OPEN_CHIP) + " opens=4,\n");
}

TEST(Probe, PipelineThatCannotStartOpensNoChip) {
    if (!can_unshare()) GTEST_SKIP() << "needs root and mount namespaces";
    // With /dev/null in place of /bin/sh the pipeline cannot be started.
    const Outcome r = run("unshare -m sh -c 'mount --bind /dev/null /bin/sh && EPD_SIM_VERBOSE=0 exec " +
                      kProbe + "'");
    EXPECT_EQ(r.out, "The Raspberry PI model is not determine!\nresult=-1 handle=0 opens=\n");
}

}  // namespace
