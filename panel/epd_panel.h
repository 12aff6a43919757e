// The panel driver as the Raspberry Pi builds offer it: the transport
// (link set-up, byte senders, busy wait) and the sixteen panel operations.
// The lgpio build and the wiringPi build export exactly these names.
#pragma once

#include "epd_ops.h"
#include "epd_ops_pi.h"

#ifdef __cplusplus
extern "C" {
#endif

// One-time set-up of RST, DC, BUSY and the SPI link. Sends nothing to the panel.
void EPD_GPIO_Init(void);
// One command byte: DC low, one one-byte transfer.
void Epaper_Write_Command(unsigned char command);
// One data byte: DC high, one one-byte transfer.
void Epaper_Write_Data(unsigned char datas);
// The busy wait: returns once BUSY reads high, or gives up after
// EPD_BUSY_TIMEOUT_MS with one console line.
void lcd_chkstatus(void);

#ifdef __cplusplus
}
#endif

// How long a busy wait may take before it gives up: long enough for a cold
// full refresh of this panel, short enough that a missing panel is noticed.
#define EPD_BUSY_TIMEOUT_MS 30000u
