// The chip's register word: a volatile word at the peripheral's bus address.
// Every read and write is one load or store on the bus, in program order.
#pragma once

#include <stdint.h>

typedef volatile uint32_t mcu_reg32_t;
typedef volatile uint8_t mcu_reg8_t;
