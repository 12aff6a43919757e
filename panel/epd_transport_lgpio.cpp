// The panel transport over lgpio, through pi_gpio.
//
// Lines are BCM numbers on the header's GPIO chip: RST 17, DC 25, BUSY 24.
// The SPI device drives chip select itself for every one-byte transfer.
#include <lgpio.h>
#include <stdint.h>
#include <stdio.h>

#include "epd_panel.h"
#include "epd_port.h"
#include "pi_gpio.h"

// Last command byte sent; only used to say which busy wait timed out.
static uint8_t last_command;

extern "C" {

void EPD_GPIO_Init(void) {
    Lgpio_export();
    Lgpio_set_pinmode(EPD_RST_PIN, 1);   // claimed low: the controller stays in reset
    Lgpio_set_pinmode(EPD_DC_PIN, 1);
    Lgpio_set_pinmode(EPD_BUSY_PIN, 0);  // input with pull-up
    LG_SPI_Init(0, 0, 8000000);
}

void Epaper_Write_Command(unsigned char command) {
    last_command = command;
    Lgpio_write_pin(EPD_DC_PIN, 0);
    LG_SPI_writebyte(command);
}

void Epaper_Write_Data(unsigned char datas) {
    Lgpio_write_pin(EPD_DC_PIN, 1);
    LG_SPI_writebyte(datas);
}

void lcd_chkstatus(void) {
    const uint64_t start_ns = lguTimestamp();
    while (Lgpio_read_pin(EPD_BUSY_PIN) != 1) {
        if (lguTimestamp() - start_ns >= uint64_t{EPD_BUSY_TIMEOUT_MS} * 1000000u) {
            printf("epd: BUSY still low %u ms after command 0x%02X, busy wait abandoned\n",
                   EPD_BUSY_TIMEOUT_MS, last_command);
            fflush(stdout);
            return;
        }
    }
}

}  // extern "C"
