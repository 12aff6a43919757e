// Where the panel is wired on a Raspberry Pi driven through lgpio: BCM GPIO
// numbers on the header's GPIO chip, and the SPI device whose own chip
// select (CE0) frames every transfer. The lgpio binding drives these lines,
// and the emulated lgpio connects its panel to the same ones, so moving the
// panel to other pins is a change here only.
#pragma once

#define EPD_RST_PIN 17  // output, low = reset
#define EPD_DC_PIN 25   // output, low = command byte, high = data byte
#define EPD_BUSY_PIN 24 // input with pull-up, low = busy

// /dev/spidev0.0 at 8 MHz, mode 0.
#define EPD_SPI_DEVICE 0
#define EPD_SPI_CHANNEL 0
#define EPD_SPI_SPEED 8000000
