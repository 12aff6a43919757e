// The panel transport over SPI2: every byte is its own chip-select frame,
// with DC written while CS is low and before the first clock edge.
#include "epd_mcu.h"
#include "epd_ops.h"
#include "mcu_hal.h"
#include "spi.h"
#include "usart.h"

namespace {

constexpr uint32_t kByteTimeoutMs = 1000;
constexpr uint32_t kBusyPollMs = 5;
// 70 characters at 115 200 baud take about 6 ms.
constexpr uint32_t kLineTimeoutMs = 100;

// The last command byte sent: the busy wait names it when it gives up.
uint8_t last_command;

// The byte itself, with CS low and DC set by the caller, then CS high. The
// senders below set DC with a constant each, so the data bytes of a frame,
// the firmware's hot loop, take no decision on the way.
__attribute__((noinline)) void transfer(unsigned char byte) {
    // The status is not examined: a byte that timed out is lost, CS rises
    // and the next byte follows (the panel gives no acknowledgement either).
    (void)HAL_SPI_Transmit(&hspi2, &byte, 1, kByteTimeoutMs);
    HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_SET);
}

void send_text(const char *text, uint16_t size) {
    (void)HAL_UART_Transmit(&huart1, reinterpret_cast<const uint8_t *>(text), size, kLineTimeoutMs);
}

char hex_digit(uint32_t v) { return static_cast<char>(v < 10u ? '0' + v : 'A' - 10u + v); }

// The busy-wait limit in decimal, as the line names it, made when compiling.
struct LimitText {
    char digits[10];
    uint16_t size;
};
constexpr LimitText limit_text(uint32_t ms) {
    LimitText t{};
    char reversed[10] = {};
    uint16_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + ms % 10u);
        ms /= 10u;
    } while (ms != 0u);
    for (uint16_t i = 0; i < n; i++) t.digits[i] = reversed[n - 1u - i];
    t.size = n;
    return t;
}
constexpr LimitText kLimit = limit_text(EPD_BUSY_TIMEOUT_MS);

// One line on USART1: which command the panel did not finish.
void report_abandoned_wait() {
    static const char kHead[] = "epd: BUSY still low ";
    static const char kMiddle[] = " ms after command 0x";
    static const char kTail[] = ", busy wait abandoned\r\n";
    const char code[2] = {hex_digit(last_command >> 4), hex_digit(last_command & 0xFu)};
    send_text(kHead, sizeof kHead - 1u);
    send_text(kLimit.digits, kLimit.size);
    send_text(kMiddle, sizeof kMiddle - 1u);
    send_text(code, sizeof code);
    send_text(kTail, sizeof kTail - 1u);
}

} // namespace

extern "C" {

void EPD_W21_WriteCMD(unsigned char command) {
    last_command = command;
    HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_RESET); // panel selected
    HAL_GPIO_WritePin(EPD_DC_PORT, EPD_DC_PIN, GPIO_PIN_RESET); // a command byte
    transfer(command);
}

void EPD_W21_WriteDATA(unsigned char datas) {
    HAL_GPIO_WritePin(EPD_CS_PORT, EPD_CS_PIN, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(EPD_DC_PORT, EPD_DC_PIN, GPIO_PIN_SET); // a data byte
    transfer(datas);
}

void lcd_chkstatus(void) {
    const uint32_t start = HAL_GetTick();
    while (HAL_GPIO_ReadPin(EPD_BUSY_PORT, EPD_BUSY_PIN) == GPIO_PIN_RESET) {
        // More ticks than the limit: the tick may have been about to step
        // when the wait began, so the limit alone could be 1 ms short.
        if (HAL_GetTick() - start > EPD_BUSY_TIMEOUT_MS) {
            report_abandoned_wait();
            return;
        }
        HAL_Delay(kBusyPollMs);
    }
}

} // extern "C"
