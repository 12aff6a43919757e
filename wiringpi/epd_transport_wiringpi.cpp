// The panel transport over wiringPi.
//
// Pins in wiringPi numbering: RST 0, BUSY 5, DC 6, CS 10. Pin 10 is SPI0's
// CE0 taken over as a plain output, so every byte gets its own chip-select
// frame by hand: CS high, CS low, DC for the byte's kind, the one-byte
// transfer on channel 0, CS high again.
#include <stdint.h>
#include <stdio.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include "epd_panel.h"
#include "epd_port.h"

// Last command byte sent; only used to say which busy wait timed out.
static uint8_t last_command;

static void write_byte(uint8_t byte, int dc_level) {
    unsigned char copy = byte;  // the transfer overwrites it with what comes back
    digitalWrite(EPD_CS_PIN, 1);
    digitalWrite(EPD_CS_PIN, 0);
    digitalWrite(EPD_DC_PIN, dc_level);
    wiringPiSPIDataRW(EPD_SPI_CHANNEL, &copy, 1);
    digitalWrite(EPD_CS_PIN, 1);
}

extern "C" {

void EPD_GPIO_Init(void) {
    printf("Init gpio for wiringpi\r\n");
    if (wiringPiSetup() < 0) printf("wiringPi lib init failed! \r\n");
    pinMode(EPD_CS_PIN, OUTPUT);
    pinMode(EPD_RST_PIN, OUTPUT);
    pinMode(EPD_DC_PIN, OUTPUT);
    pinMode(EPD_BUSY_PIN, INPUT);
    pullUpDnControl(EPD_BUSY_PIN, PUD_UP);
    wiringPiSPISetup(EPD_SPI_CHANNEL, EPD_SPI_SPEED);
}

void Epaper_Write_Command(unsigned char command) {
    last_command = command;
    write_byte(command, 0);
}

void Epaper_Write_Data(unsigned char datas) { write_byte(datas, 1); }

void lcd_chkstatus(void) {
    // millis() wraps after 49 days; the unsigned difference stays right across it.
    const unsigned int start_ms = millis();
    while (digitalRead(EPD_BUSY_PIN) == 0) {
        if (millis() - start_ms >= EPD_BUSY_TIMEOUT_MS) {
            printf("epd: BUSY still low %u ms after command 0x%02X, busy wait abandoned\n",
                   EPD_BUSY_TIMEOUT_MS, last_command);
            fflush(stdout);
            return;
        }
        delay(EPD_BUSY_POLL_MS);
    }
}

}  // extern "C"
