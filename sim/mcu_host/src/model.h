// The host back end's model of the STM32F103, shared by its sources: the
// model's state beside the register words the HAL sees (hal_host_regs),
// and what each peripheral's source offers the others.
//
//   core.cpp        register accesses and their cost, power-on, PRIMASK,
//                   __NOP (rest, or a stop), the exceptions
//   stops.cpp       the stop line and the cause it names
//   rcc.cpp         RCC (clock tree, peripheral clocks) and the flash interface
//   systick.cpp     the HCLK cycle count on the virtual clock, SysTick and its interrupt
//   gpio.cpp        ports A-D and the panel's lines
//   spi.cpp         SPI1 and SPI2 (SPI2 wired to the panel)
//   usart.cpp       USART1 (its lines on standard output) and USART2
//   scb.cpp         the SCB's registers
//   settings.cpp    EPD_MCU_FAULT
//   test_access.cpp hal_host.h's functions for tests
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hal_backend.h"
#include "hal_host.h"
#include "stm32_clocks.h"
#include "stm32_flash_if.h"
#include "stm32_rcc.h"
#include "stm32_scb.h"
#include "stm32_spi.h"
#include "stm32_systick.h"
#include "stm32_usart.h"

namespace halhost::detail {

constexpr int kThread = 256; // priority of thread mode: below every handler

struct Model {
    bool initialised = false;
    Options options;
    // What the registers hold while the peripheral is clocked (the visible
    // registers read zero while it is not).
    GPIO_TypeDef gpio[4];
    stm32::SpiRegs spi[2];
    stm32::UsartRegs usart[2];
    bool primask = false;
    int active = kThread;              // priority of the running handler
    const char *active_name = nullptr; // the running handler, for the stop line
    // SysTick
    // HCLK cycles as a function of virtual time: cycle_base at cycle_base_ns,
    // counting at cycle_hz since then.
    uint64_t cycle_base = 0;
    uint64_t cycle_base_ns = 0;
    uint32_t cycle_hz = stm32::kHsiHz;
    stm32::SysTickRegs systick;
    bool tick_pending = false;
    uint64_t rest_ms = 0;
    // Reads of uwTick in a row since the last tick, with no other access between.
    unsigned tick_reads = 0;
    // The register read last, and how often in a row (a wait loop polling it).
    const volatile void *last_read = nullptr;
    unsigned repeats = 0;
    // Panel lines as last driven (-1: not driven yet).
    int cs = -1, dc = -1, rst = -1;
    uint64_t cs_frames = 0; // rising edges of CS: frames ended
    std::vector<BusyRead> busy_reads;
    uint64_t usart1_bytes = 0;
    std::string usart1_sent;
    std::string usart1_line; // the line being sent, for standard output
    std::vector<std::string> diagnostics;
    // The last peripheral written while its clock was off ("SPI2"), or null.
    const char *unclocked_write = nullptr;
    stm32::Rcc rcc;
    stm32::FlashIf flash_if;
    stm32::Scb scb;
};

Model &model();

// While the model itself runs (and the SysTick handler it calls), register
// reads and writes are its own: they touch the stored words only.
extern int g_quiet;
struct Quiet {
    Quiet() { g_quiet++; }
    ~Quiet() { g_quiet--; }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;
};

// Power-on reset of the model with these options (test_access.cpp's reset).
void power_on(const Options &options);
void ensure_init();
// Runs `handler` as the core runs an exception: at its priority, named in
// a stop line (test_access.cpp's run_exception).
void enter_exception(Exception exception, void (*handler)(void));
void diag(const std::string &text);
// A peripheral was written while its clock is off: said once, and kept for
// the stop line.
void unclocked_write(const char *peripheral);

// Ends the program (or throws Stopped for tests) with the stop line
// "epd_firmware: stopped: <what>".
[[noreturn]] void stop(StopKind kind, const std::string &what);
// What a stop with interrupts masked says: the bring-up step the model saw
// fail, or only that the loop is endless (stops.cpp).
std::string masked_stop_cause();

// A register's byte offset in its block, and the word just written to it.
template <typename Block>
uint32_t offset_in(const volatile void *reg, const Block &block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reg) - reinterpret_cast<uintptr_t>(&block));
}
inline uint32_t written(const volatile void *reg) {
    return static_cast<const volatile mcu_reg32_t *>(reg)->raw;
}

// A block's words as a model has its registers: each what the model's read
// gives at its offset, 0 where it has none.
template <typename Block, typename State>
void show(Block &block, const State &state, bool (*read)(const State &, uint32_t, uint32_t &)) {
    auto *words = reinterpret_cast<mcu_reg32_t *>(&block);
    for (uint32_t off = 0; off < sizeof(Block); off += 4) {
        uint32_t v = 0;
        if (!read(state, off, v)) v = 0;
        words[off / 4].raw = v;
    }
}

// ---- rcc.cpp ----
bool gpio_clocked(int port);
bool spi_clocked(int index);
bool usart_clocked(int index);
uint32_t sysclk_hz();
uint32_t hclk_hz();
uint32_t pclk1_hz();
uint32_t pclk2_hz();
void show_rcc();
void show_flash_if();
void rcc_access(const volatile void *reg, bool write);
void flash_access(const volatile void *reg, bool write);

// ---- systick.cpp ----
uint64_t cycles_now();
// HCLK changed: the cycles count on at the new rate from now.
void clock_changed();
bool tick_running();
bool tick_can_interrupt();
// Interrupts that fell due since the last look.
void deliver_ticks();
// Sleeps on the virtual clock up to the next tick and takes it.
void rest_until_next_tick();
void show_systick();
void systick_access(const volatile void *reg, bool write);

// ---- gpio.cpp ----
uint32_t pin_config(const GPIO_TypeDef &g, int pin);
bool af_output(const GPIO_TypeDef &g, int pin);
void update_idr(int port);
void update_panel_lines();
void gpio_access(int port, bool write);

// ---- spi.cpp ----
void show_spi(int index);
void spi_access(int index, const volatile void *reg, bool write);

// ---- usart.cpp ----
void show_usart(int index);
void usart_access(int index, const volatile void *reg, bool write);

// ---- scb.cpp ----
void show_scb();
void scb_write(const volatile void *reg);

} // namespace halhost::detail
