// Transport binding of the wiringPi build: the panel operations reach the
// panel through the senders of epd_transport_wiringpi.cpp beside this
// header, and RST and the pauses straight through wiringPi.
//
// Only this binding's own senders are declared here: the operations'
// public headers (epd_panel.h and what it includes) sit above the transport
// and are not pulled back down into it.
#pragma once

#include <stdint.h>
#include <wiringPi.h>

// The panel's lines in wiringPi's pin numbering (BCM 17, 24, 25 and 8).
#define EPD_RST_PIN 0
#define EPD_BUSY_PIN 5
#define EPD_DC_PIN 6
#define EPD_CS_PIN 10

// SPI channel 0 at 8 MHz; chip select is pin 10, driven by hand.
#define EPD_SPI_CHANNEL 0
#define EPD_SPI_SPEED 8000000

// Pause between two reads of a busy BUSY line.
#define EPD_BUSY_POLL_MS 2u

#define EPD_PORT_REFRESH_PAUSE_MS 1u
#define EPD_PORT_PI_OPERATIONS 1
#define EPD_PORT_DATA_RUNS 1

// In epd_transport_wiringpi.cpp: the byte senders behind
// Epaper_Write_Command and Epaper_Write_Data, the busy wait behind
// lcd_chkstatus, and runs of data bytes, byte by byte or, with block
// transfers on, in one chip-select frame each.
namespace epd_wiringpi {
void command(uint8_t byte);
void data(uint8_t byte);
void busy_wait();
void data_run(const uint8_t *data, uint32_t count);
void data_fill(uint8_t value, uint32_t count);
} // namespace epd_wiringpi

static inline void epd_port_command(uint8_t command) { epd_wiringpi::command(command); }
static inline void epd_port_data(uint8_t data) { epd_wiringpi::data(data); }
static inline void epd_port_data_run(const uint8_t *data, uint32_t count) {
    epd_wiringpi::data_run(data, count);
}
static inline void epd_port_data_fill(uint8_t value, uint32_t count) {
    epd_wiringpi::data_fill(value, count);
}
static inline void epd_port_busy_wait(void) { epd_wiringpi::busy_wait(); }
static inline void epd_port_reset_line(int level) { digitalWrite(EPD_RST_PIN, level); }
static inline void epd_port_sleep_ms(uint32_t ms) { delay(ms); }
