// Board bring-up on the modeled chip: clock tree, tick, pins, SPI2, USART1,
// the stops on a failed step, the exception handlers and the busy wait.
#include "epd_mcu.h"
#include "epd_ops.h"
#include "fw_fixture.h"
#include "gpio.h"
#include "stm32f1xx_it.h"

namespace {

using fw::kMs;

TEST(BringUp, ClockTreeRunsAt72MHzWithA1kHzTick) {
    fw::power_on();
    EXPECT_EQ(HAL_Init(), HAL_OK);
    EXPECT_EQ(uwTickPrio, 15u);
    EXPECT_EQ(SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk, 3u << SCB_AIRCR_PRIGROUP_Pos);
    EXPECT_EQ(halhost::clocks().tick_period_ps, 1000000000u) << "1 ms from the 8 MHz RC oscillator";
    SystemClock_Config();
    const halhost::Clocks c = halhost::clocks();
    EXPECT_EQ(c.sysclk, 72000000u);
    EXPECT_EQ(c.hclk, 72000000u);
    EXPECT_EQ(c.pclk1, 36000000u);
    EXPECT_EQ(c.pclk2, 72000000u);
    EXPECT_EQ(c.flash_latency, 2u);
    EXPECT_TRUE(c.prefetch);
    EXPECT_EQ(c.tick_period_ps, 1000000000u) << "still 1 ms after the switch";
    EXPECT_EQ(SystemCoreClock, 72000000u);
    EXPECT_EQ(SysTick->LOAD, 71999u);
    EXPECT_EQ(SCB->SHP[MCU_SHP_INDEX_SYSTICK], 0xF0u) << "SysTick at the lowest priority";
    EXPECT_TRUE(halhost::diagnostics().empty()) << halhost::diagnostics().front();
}

TEST(BringUp, DelayLastsAtLeastNAndAtMostOneMoreMillisecond) {
    fw::power_on();
    HAL_Init();
    SystemClock_Config();
    // Start the pauses at different points between two ticks.
    for (uint64_t phase_us : {0u, 1u, 500u, 999u}) {
        for (uint32_t ms : {0u, 1u, 10u, 2000u}) {
            epdsim::advance_ns(phase_us * 1000);
            const uint64_t t0 = epdsim::now_ns();
            HAL_Delay(ms);
            const uint64_t took = epdsim::now_ns() - t0;
            EXPECT_GE(took, ms * kMs) << ms << " ms at phase " << phase_us;
            // (plus the few register accesses of the return itself)
            EXPECT_LE(took, (ms + 1) * kMs + 1000) << ms << " ms at phase " << phase_us;
        }
    }
}

// A pause whose tick can never come (interrupts masked) is a stop, not a
// program that hangs.
TEST(BringUp, DelayWithTheTickMaskedStops) {
    fw::power_on();
    HAL_Init();
    SystemClock_Config();
    __disable_irq();
    try {
        HAL_Delay(5);
        ADD_FAILURE() << "HAL_Delay returned with the tick masked";
    } catch (const halhost::Stopped &s) {
        EXPECT_EQ(s.kind, halhost::StopKind::TickStopped) << s.what;
    }
    __enable_irq();
}

struct PinCase {
    char port;
    int pin;
    uint8_t config; // CNF:MODE
    int level;
};

TEST(BringUp, PinsComeUpAsConfigured) {
    fw::power_on();
    fw::bring_up();
    // 0x2: push-pull output at 2 MHz; 0x8: input with pull (up: level 1);
    // 0xB: alternate-function push-pull at 50 MHz; 0xF: the same, open drain;
    // 0x4: floating input, as after reset.
    const PinCase pins[] = {
        {'B', 12, 0x2, 0}, {'A', 8, 0x2, 0},  {'A', 11, 0x2, 0}, {'B', 5, 0x2, 0},  {'B', 6, 0x2, 0},
        {'A', 12, 0x8, 1}, {'B', 7, 0x8, 1},  {'B', 8, 0x8, 1},  {'B', 13, 0xB, 0}, {'B', 15, 0xB, 0},
        {'A', 9, 0xF, 0},  {'B', 14, 0x4, 0}, {'A', 0, 0x4, 0},  {'C', 13, 0x0, 0},
    };
    for (const PinCase &p : pins) {
        const halhost::Pin got = halhost::pin(p.port, p.pin);
        SCOPED_TRACE(std::string("P") + p.port + std::to_string(p.pin));
        if (p.port == 'C') {
            EXPECT_FALSE(got.clocked) << "port C stays off";
            continue;
        }
        EXPECT_TRUE(got.clocked);
        EXPECT_EQ(got.config, p.config);
        if ((p.config & 3) != 0 || (p.config >> 2) == 2) {
            EXPECT_EQ(got.level, p.level);
        }
    }
    EXPECT_TRUE(halhost::pin('D', 0).clocked) << "port D's clock is enabled, no pin configured";
    EXPECT_EQ(halhost::pin('D', 0).config, 0x4);
    // The panel is held in reset and selected until the driver's first pulse.
    EXPECT_TRUE(epdsim::panel_state().in_reset);
    EXPECT_TRUE(halhost::diagnostics().empty()) << halhost::diagnostics().front();
    EXPECT_EQ(hspi2.State, HAL_SPI_STATE_READY);
    EXPECT_EQ(huart1.gState, HAL_UART_STATE_READY);
    EXPECT_EQ(halhost::clocks().spi2_sck, 562500u);
    EXPECT_EQ(USART1->BRR, 0x271u) << "72 MHz / 115200 = 39 1/16";
    EXPECT_NE(USART1->CR3 & USART_CR3_HDSEL, 0u);
    EXPECT_EQ(USART1->CR1 & (USART_CR1_TE | USART_CR1_RE | USART_CR1_UE), USART_CR1_TE | USART_CR1_UE);
}

TEST(BringUp, BoardSupportForOtherInstancesChangesNothing) {
    fw::power_on();
    HAL_Init();
    const uint32_t apb1 = RCC->APB1ENR, apb2 = RCC->APB2ENR;
    SPI_HandleTypeDef other_spi = {};
    other_spi.Instance = SPI1;
    HAL_SPI_MspInit(&other_spi);
    UART_HandleTypeDef other_uart = {};
    other_uart.Instance = USART2;
    HAL_UART_MspInit(&other_uart);
    EXPECT_EQ(RCC->APB1ENR, apb1);
    EXPECT_EQ(RCC->APB2ENR, apb2);
    for (int pin : {9, 13, 15}) {
        EXPECT_FALSE(halhost::pin(pin == 9 ? 'A' : 'B', pin).clocked) << pin;
        EXPECT_EQ(halhost::pin(pin == 9 ? 'A' : 'B', pin).config, 0x4) << pin << ": as after reset";
    }
}

struct StopCase {
    const char *name;
    halhost::Faults faults;
    bool lines_configured; // the stop comes after MX_GPIO_Init
    const char *cause;     // what the stop line names, before "; Error_Handler ..."
};

halhost::Faults fault(bool halhost::Faults::*which) {
    halhost::Faults f;
    f.*which = true;
    return f;
}

TEST(BringUp, FailedStepStopsWithInterruptsMaskedBeforeThePanelHearsAnything) {
    const StopCase cases[] = {
        {"crystal never ready", fault(&halhost::Faults::crystal_dead), false,
         "the 8 MHz crystal (HSE) never became ready"},
        {"PLL never locks", fault(&halhost::Faults::pll_never_locks), false, "the PLL never locked (PLLRDY)"},
        {"clock switch never completes", fault(&halhost::Faults::clock_switch_stuck), false,
         "the system clock never switched to the PLL (SWS)"},
        {"SPI2 keeps no setting", fault(&halhost::Faults::spi2_clock_dead), true,
         "SPI2 kept none of its settings (its clock never ran)"},
        {"USART1 keeps no setting", fault(&halhost::Faults::usart1_clock_dead), true,
         "USART1 kept none of its settings (its clock never ran)"},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        fw::power_on(c.faults);
        const halhost::Stopped stop = fw::run_main();
        EXPECT_EQ(stop.kind, halhost::StopKind::Masked) << stop.what;
        EXPECT_EQ(stop.what, std::string(c.cause) + "; Error_Handler masked interrupts and loops");
        EXPECT_TRUE(halhost::primask());
        EXPECT_TRUE(epdsim::wire().empty()) << "no byte reached the panel";
        EXPECT_TRUE(epdsim::commands().empty());
        // The tick stops with the interrupts: time passes, uwTick does not.
        const uint32_t tick = uwTick;
        epdsim::advance_ns(50 * kMs);
        (void)HAL_GetTick();
        EXPECT_EQ(uwTick, tick);
        if (c.lines_configured) {
            EXPECT_EQ(halhost::pin('B', 12).config, 0x2);
            EXPECT_EQ(halhost::pin('B', 12).level, 0) << "CS low";
            EXPECT_EQ(halhost::pin('A', 11).level, 0) << "RST low";
            EXPECT_TRUE(epdsim::panel_state().in_reset);
        } else {
            for (auto [port, pin] : {std::pair{'B', 12}, {'A', 8}, {'A', 11}})
                EXPECT_EQ(halhost::pin(port, pin).config, 0x4) << port << pin << " still floating";
        }
    }
}

// Interrupts masked in an endless loop after a bring-up that went well:
// the line names no failed step.
TEST(BringUp, AMaskedLoopAfterAGoodBringUpNamesNoCause) {
    fw::power_on();
    fw::bring_up();
    __disable_irq();
    try {
        __NOP();
        ADD_FAILURE() << "__NOP returned with interrupts masked";
    } catch (const halhost::Stopped &s) {
        EXPECT_EQ(s.kind, halhost::StopKind::Masked);
        EXPECT_EQ(s.what, "endless loop with interrupts masked");
    }
    __enable_irq();
}

TEST(BringUpDeathTest, StopExitsWithItsOwnStatusAndOneLine) {
    EXPECT_EXIT(
        {
            fw::power_on(fault(&halhost::Faults::crystal_dead));
            halhost::Options o = halhost::options();
            o.throw_on_stop = false;
            halhost::reset(o);
            epd_firmware_main();
        },
        testing::ExitedWithCode(halhost::kStopExitStatus),
        "epd_firmware: stopped: the 8 MHz crystal \\(HSE\\) never became ready; Error_Handler masked "
        "interrupts and loops");
}

struct HandlerCase {
    halhost::Exception exception;
    void (*handler)(void);
    bool loops;
};

TEST(Handlers, FaultsLoopForeverAndTheOthersReturn) {
    const HandlerCase cases[] = {
        {halhost::Exception::NMI, NMI_Handler, true},
        {halhost::Exception::HardFault, HardFault_Handler, true},
        {halhost::Exception::MemManage, MemManage_Handler, true},
        {halhost::Exception::BusFault, BusFault_Handler, true},
        {halhost::Exception::UsageFault, UsageFault_Handler, true},
        {halhost::Exception::SVCall, SVC_Handler, false},
        {halhost::Exception::DebugMonitor, DebugMon_Handler, false},
        {halhost::Exception::PendSV, PendSV_Handler, false},
    };
    fw::power_on();
    HAL_Init();
    for (const HandlerCase &c : cases) {
        try {
            halhost::run_exception(c.exception, c.handler);
            EXPECT_FALSE(c.loops) << "handler " << static_cast<int>(c.exception) << " returned";
        } catch (const halhost::Stopped &s) {
            EXPECT_TRUE(c.loops) << s.what;
            EXPECT_EQ(s.kind, halhost::StopKind::Fault);
            EXPECT_NE(s.what.find("_Handler"), std::string::npos) << s.what;
        }
    }
    const uint32_t tick = uwTick;
    SysTick_Handler();
    EXPECT_EQ(uwTick, tick + 1);
}

TEST(BusyWait, ReturnsAfterOneReadWhenReadyAndGivesUpOnAStuckLineWithOneUartLine) {
    // BUSY high, then stuck low after commands whose codes need both a digit
    // and a letter in hex; the line names the last command sent.
    const struct {
        bool stuck;
        uint8_t command;
        const char *line;
    } cases[] = {
        {false, 0x12, ""},
        {true, 0x12, "epd: BUSY still low 30000 ms after command 0x12, busy wait abandoned\r\n"},
        {true, 0xE5, "epd: BUSY still low 30000 ms after command 0xE5, busy wait abandoned\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        halhost::Faults f;
        f.busy_stuck_low = c.stuck;
        fw::power_on(f);
        fw::bring_up();
        EPD_W21_WriteCMD(0x04);
        EPD_W21_WriteDATA(0x5A); // a data byte after it does not change what is named
        EPD_W21_WriteCMD(c.command);
        EPD_W21_WriteDATA(0x00);
        const size_t reads_before = halhost::busy_reads().size();
        const uint64_t t0 = epdsim::now_ns();
        lcd_chkstatus();
        const uint64_t took = epdsim::now_ns() - t0;
        const size_t reads = halhost::busy_reads().size() - reads_before;
        EXPECT_EQ(halhost::usart1_sent(), c.line);
        EXPECT_EQ(halhost::usart1_bytes(), std::strlen(c.line)) << "nothing else on the line";
        EXPECT_TRUE(halhost::diagnostics().empty()) << halhost::diagnostics().front();
        if (!c.stuck) {
            EXPECT_EQ(reads, 1u);
            EXPECT_LT(took, kMs / 10) << "no pause";
        } else {
            EXPECT_GE(took, EPD_BUSY_TIMEOUT_MS * kMs);
            EXPECT_LE(took, (EPD_BUSY_TIMEOUT_MS + 7) * kMs);
            EXPECT_GE(reads, EPD_BUSY_TIMEOUT_MS / 6);
            EXPECT_LE(reads, EPD_BUSY_TIMEOUT_MS / 5 + 1);
        }
    }
}

TEST(Transport, EachByteIsItsOwnFrameWithDcForItsKind) {
    fw::power_on();
    fw::bring_up();
    EPD_Init_Part(); // out of reset, powered
    const size_t before = epdsim::wire().size();
    const uint64_t frames = halhost::cs_frames();
    EPD_W21_WriteCMD(0xE5);
    EPD_W21_WriteDATA(0x6E);
    EPD_W21_WriteDATA(0x6E);
    const std::vector<uint16_t> wire(epdsim::wire().begin() + before, epdsim::wire().end());
    EXPECT_EQ(wire, (std::vector<uint16_t>{0x0E5, 0x16E, 0x16E}));
    EXPECT_EQ(halhost::cs_frames() - frames, 3u);
    EXPECT_EQ(halhost::pin('B', 12).level, 1) << "CS high between bytes";
    EXPECT_EQ(halhost::pin('A', 8).level, 1) << "DC keeps the last byte's level";
}

} // namespace

namespace {

// HAL_SPI_Transmit as the transport relies on it: a refused call sends
// nothing and leaves the handle as it was; a transfer returns with every
// byte on the wire and the handle free; a peripheral that stops answering
// ends in HAL_TIMEOUT after the timeout, with the handle free again.
TEST(SpiTransmit, ChecksSendsAndTimesOutWithTheHandleFreeAfterwards) {
    fw::power_on();
    fw::bring_up();
    EPD_Init_Part();
    EPD_W21_WriteCMD(0x13); // the new-data plane takes any number of bytes
    uint8_t bytes[3] = {0xAA, 0x55, 0xFF};
    const auto frame = [&](SPI_HandleTypeDef &h, uint8_t *data, uint16_t size, uint32_t timeout) {
        HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_RESET);
        HAL_GPIO_WritePin(EPD_DC_PORT, EPD_DC_PIN, GPIO_PIN_SET);
        const HAL_StatusTypeDef status = HAL_SPI_Transmit(&h, data, size, timeout);
        HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_SET);
        return status;
    };

    const struct {
        const char *name;
        HAL_SPI_StateTypeDef state;
        HAL_LockTypeDef lock;
        uint8_t *data;
        uint16_t size;
        HAL_StatusTypeDef want;
    } refused[] = {
        {"busy", HAL_SPI_STATE_BUSY_TX, HAL_UNLOCKED, bytes, 3, HAL_BUSY},
        {"locked", HAL_SPI_STATE_READY, HAL_LOCKED, bytes, 3, HAL_BUSY},
        {"no data", HAL_SPI_STATE_READY, HAL_UNLOCKED, nullptr, 3, HAL_ERROR},
        {"no bytes", HAL_SPI_STATE_READY, HAL_UNLOCKED, bytes, 0, HAL_ERROR},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        SPI_HandleTypeDef h = hspi2;
        h.State = c.state;
        h.Lock = c.lock;
        const size_t before = epdsim::wire().size();
        EXPECT_EQ(frame(h, c.data, c.size, 1000), c.want);
        EXPECT_EQ(epdsim::wire().size(), before) << "nothing sent";
        EXPECT_EQ(h.State, c.state);
        EXPECT_EQ(h.Lock, c.lock);
    }

    const size_t before = epdsim::wire().size();
    EXPECT_EQ(frame(hspi2, bytes, 3, 1000), HAL_OK);
    const std::vector<uint16_t> wire(epdsim::wire().begin() + before, epdsim::wire().end());
    EXPECT_EQ(wire, (std::vector<uint16_t>{0x1AA, 0x155, 0x1FF}));
    EXPECT_EQ(hspi2.State, HAL_SPI_STATE_READY);
    EXPECT_EQ(hspi2.Lock, HAL_UNLOCKED);
    EXPECT_EQ(hspi2.ErrorCode, HAL_SPI_ERROR_NONE);
    EXPECT_EQ(hspi2.TxXferCount, 0u);
    EXPECT_EQ(hspi2.pTxBuffPtr, bytes + 3);
    EXPECT_EQ(SPI2->SR & (SPI_SR_RXNE | SPI_SR_OVR), 0u) << "the bytes received meanwhile are dropped";

    // SPI2's clock switched off: its status reads 0, the buffer never empties.
    RCC->APB1ENR &= ~RCC_APB1ENR_SPI2EN;
    const uint64_t t0 = epdsim::now_ns();
    EXPECT_EQ(frame(hspi2, bytes, 3, 20), HAL_TIMEOUT);
    const uint64_t took = epdsim::now_ns() - t0;
    EXPECT_GE(took, 19 * kMs) << "the timeout counts whole ticks";
    EXPECT_LE(took, 22 * kMs);
    EXPECT_EQ(hspi2.ErrorCode, HAL_SPI_ERROR_FLAG);
    EXPECT_EQ(hspi2.State, HAL_SPI_STATE_READY);
    EXPECT_EQ(hspi2.Lock, HAL_UNLOCKED);
    EXPECT_EQ(hspi2.TxXferCount, 3u) << "no byte left";
}

} // namespace

namespace {

// SPI2 of the modeled chip at register level, where the firmware's own use
// does not reach: a 16-bit frame puts both its bytes on the wire, high byte
// first; a byte written while SPI2 is off waits in the transmit buffer, not
// busy, until it is switched on; OVR clears only by a DR read followed by an
// SR read.
TEST(Spi2Registers, FramesBufferAndOverrunAsOnTheChip) {
    const auto start = [] {
        fw::power_on();
        fw::bring_up();
        EPD_Init_Part();
        EPD_W21_WriteCMD(0x13); // the new-data plane takes any number of bytes
        HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_RESET);
        HAL_GPIO_WritePin(EPD_DC_PORT, EPD_DC_PIN, GPIO_PIN_SET);
    };
    const auto idle = [] { // bounded: a BSY that never clears fails below instead of hanging
        for (int i = 0; i < 100000 && (SPI2->SR & SPI_SR_BSY) != 0u; i++) {
        }
        return (SPI2->SR & SPI_SR_BSY) == 0u;
    };
    const auto wire_since = [](size_t before) {
        return std::vector<uint16_t>(epdsim::wire().begin() + before, epdsim::wire().end());
    };
    {
        SCOPED_TRACE("16-bit frame");
        start();
        SPI2->CR1 &= ~SPI_CR1_SPE;
        SPI2->CR1 |= SPI_CR1_DFF;
        SPI2->CR1 |= SPI_CR1_SPE;
        const size_t before = epdsim::wire().size();
        SPI2->DR = 0xA55Au;
        EXPECT_TRUE(idle());
        EXPECT_EQ(wire_since(before), (std::vector<uint16_t>{0x1A5, 0x15A}));
    }
    {
        SCOPED_TRACE("written while off");
        start();
        SPI2->CR1 &= ~SPI_CR1_SPE;
        const size_t before = epdsim::wire().size();
        SPI2->DR = 0x42u;
        EXPECT_TRUE(idle()) << "a waiting byte does not make a switched-off SPI busy";
        EXPECT_EQ(SPI2->SR & SPI_SR_TXE, 0u) << "the byte waits in the transmit buffer";
        EXPECT_EQ(wire_since(before), std::vector<uint16_t>{});
        SPI2->CR1 |= SPI_CR1_SPE;
        EXPECT_TRUE(idle());
        EXPECT_EQ(wire_since(before), (std::vector<uint16_t>{0x142}));
    }
    {
        SCOPED_TRACE("overrun");
        start();
        SPI2->DR = 0x01u;
        EXPECT_TRUE(idle());
        SPI2->DR = 0x02u; // received while the first byte is still unread
        EXPECT_TRUE(idle());
        EXPECT_NE(SPI2->SR & SPI_SR_OVR, 0u);
        EXPECT_NE(SPI2->SR & SPI_SR_OVR, 0u) << "status reads alone leave OVR set";
        (void)static_cast<uint32_t>(SPI2->DR);
        (void)static_cast<uint32_t>(SPI2->SR);
        EXPECT_EQ(SPI2->SR & (SPI_SR_OVR | SPI_SR_RXNE), 0u);
    }
    HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_SET);
}

} // namespace
