// Where the panel is wired on a Raspberry Pi driven through wiringPi, in
// wiringPi's pin numbering (BCM 17, 24, 25 and 8). The wiringPi binding
// drives these pins, and the stand-in wiringPi connects its panel to the
// same ones, so moving the panel to other pins is a change here only.
#pragma once

#define EPD_RST_PIN 0  // BCM 17: output, low = reset
#define EPD_BUSY_PIN 5 // BCM 24: input with pull-up, low = busy
#define EPD_DC_PIN 6   // BCM 25: output, low = command byte, high = data byte
// BCM 8, SPI0's CE0, taken over as a plain output: chip select by hand.
#define EPD_CS_PIN 10

// SPI channel 0 (its clock and data lines; CE0 is the pin above) at 8 MHz.
#define EPD_SPI_CHANNEL 0
#define EPD_SPI_SPEED 8000000
