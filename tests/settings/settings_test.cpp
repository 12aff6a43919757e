// The emulators' settings reader: lists taken apart the one way every
// setting uses, and each setting's refusal as a program meets it: one line
// on standard error, exit status 2, nothing done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epd_settings.h"
#include "test_run.h"

namespace {

TEST(SettingsReader, ListsAndNumbers) {
    // Empty text gives no items at all, but once there is a comma, an empty side counts as an
    // item: "0," gives "0" and "", so a stray comma stays visible to whoever checks the items.
    const struct {
        const char *list;
        std::vector<std::string> items;
    } lists[] = {
        {"", {}},          {"0", {"0"}},      {"0,1", {"0", "1"}},
        {"0,", {"0", ""}}, {",0", {"", "0"}}, {"a,,b", {"a", "", "b"}},
    };
    for (const auto &c : lists) EXPECT_EQ(epdset::items(c.list), c.items) << "'" << c.list << "'";

    // The range passed below is 0 to 63 with both ends included, so 63 passes and 64 fails. The
    // whole text must be a decimal number, and the last entry is too large even for a 64-bit long.
    const struct {
        const char *text;
        bool ok;
        long value;
    } numbers[] = {
        {"0", true, 0}, {"63", true, 63}, {"64", false, 0},  {"-1", false, 0},
        {"", false, 0}, {"1x", false, 0}, {"0x1", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto &c : numbers) {
        // -7 lies outside the accepted range, so finding it afterwards proves that a refused text
        // left the caller's value untouched.
        long v = -7;
        EXPECT_EQ(epdset::parse_number(c.text, 0, 63, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(epdset::parse_real("-3600", &d));
    EXPECT_EQ(d, -3600.0);
    // strtod would accept nan and inf, so they need a refusal of their own; 1e999 overflows a
    // double, and 5s has text after the number.
    for (const char *bad : {"", "nan", "inf", "1e999", "5s"})
        EXPECT_FALSE(epdset::parse_real(bad, &d)) << bad;
    EXPECT_EQ(epdset::joined({"pi4", "pi5"}, " or "), "pi4 or pi5");
    EXPECT_EQ(epdset::joined({"a", "b", "c"}, ", "), "a, b, c");
}

struct Refusal {
    const char *program; // empty: not built here
    const char *env;
    const char *line;
};

std::string program(const char *path) { return path; }

// Each setting with a value it cannot take, in the program that reads it.
TEST(SettingsReader, EverySettingRefusesABadValueWithOneLine) {
#ifdef EPD_DEMO
    // The build passes each program's path as a macro. Without it the path stays empty and that
    // program's cases are skipped.
    const char *demo = EPD_DEMO;
#else
    const char *demo = "";
#endif
#ifdef PANEL_SEQUENCE_WIRINGPI
    const char *wiringpi = PANEL_SEQUENCE_WIRINGPI;
#else
    const char *wiringpi = "";
#endif
#ifdef EPD_FIRMWARE_HOST
    const char *firmware = EPD_FIRMWARE_HOST;
#else
    const char *firmware = "";
#endif
    const Refusal cases[] = {
        {demo, "EPD_SIM_VERBOSE=3", "epd-sim: EPD_SIM_VERBOSE=3 is not 0, 1 or 2"},
        {demo, "EPD_SIM_IDLE_END_S=-1", "epd-sim: EPD_SIM_IDLE_END_S=-1 is not a number of seconds >= 0"},
        {demo, "EPD_SIM_GPIO_LAYOUT=pi3",
         "epd-sim: EPD_SIM_GPIO_LAYOUT=pi3 is not pi4, pi5-legacy, pi5 or pi5-symlink"},
        {demo, "EPD_SIM_GPIOCHIPS=0,x",
         "epd-sim: EPD_SIM_GPIOCHIPS=0,x is not a comma-separated list of numbers"},
        {demo, "EPD_SIM_GPIO_HELD=58",
         "epd-sim: EPD_SIM_GPIO_HELD=58 is not a comma-separated list of numbers"},
        {demo, "EPD_SIM_SPIDEVS=0,", "epd-sim: EPD_SIM_SPIDEVS=0, is not a comma-separated list of numbers"},
        {wiringpi, "EPD_SIM_SPIDEVS=0,",
         "epd-sim: EPD_SIM_SPIDEVS=0, is not a comma-separated list of numbers"},
        {demo, "EPD_SIM_CLOCK_STEPS=5",
         "epd-sim: EPD_SIM_CLOCK_STEPS=5 is not a list of AT:BY seconds (e.g. 5:-3600)"},
        {demo, "EPD_SIM_SPI_FAIL_AFTER=-1",
         "epd-sim: EPD_SIM_SPI_FAIL_AFTER=-1 is not a number of SPI writes"},
        {wiringpi, "EPD_SIM_GPIOMEM=yes", "epd-sim: EPD_SIM_GPIOMEM=yes is not 0 or 1"},
        {firmware, "EPD_MCU_FAULT=crystal,bogus",
         "epd_firmware: EPD_MCU_FAULT: unknown fault 'bogus' (crystal, pll, switch, spi2, usart1, busy)"},
    };
    for (const Refusal &c : cases) {
        // Skipped cases leave no trace in the result: with none of the three programs built, the
        // test passes without checking anything.
        if (program(c.program).empty()) continue;
        SCOPED_TRACE(c.env);
        // Standard error only, through the pipe.
        const epdtest::Outcome r =
            epdtest::run_shell("EPD_SIM_OUT= " + std::string(c.env) + " " + c.program + " 2>&1 >/dev/null");
        // The order of the redirections above matters: 2>&1 first ties standard error to the pipe,
        // then only standard output is dropped. The other way round, both would be lost. The
        // setting is not quoted, so a case's value must not contain spaces or shell characters.
        EXPECT_EQ(r.status, 2);
        // Full equality, so a second line or a missing newline fails as well.
        EXPECT_EQ(r.out, std::string(c.line) + "\n");
    }
}

} // namespace
