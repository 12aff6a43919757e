// The test card both panel examples show: an 8-pixel black border and a
// checkerboard of 80-pixel squares, the top-left square black. Built in
// memory as a panel frame: 480 rows of 100 bytes, the most significant bit
// the leftmost pixel, a 1 bit black (as EPD_Init's configuration shows it).
#pragma once

#include <stdint.h>
#include <string.h>

enum { kCardWidth = 800, kCardHeight = 480, kCardBorder = 8, kCardSquare = 80 };

static inline int test_card_ink(int x, int y) {
    if (x < kCardBorder || y < kCardBorder || x >= kCardWidth - kCardBorder || y >= kCardHeight - kCardBorder)
        return 1;
    return (x / kCardSquare + y / kCardSquare) % 2 == 0;
}

static inline void test_card(unsigned char frame[kCardWidth / 8 * kCardHeight]) {
    memset(frame, 0, kCardWidth / 8 * kCardHeight);
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            if (test_card_ink(x, y)) frame[y * (kCardWidth / 8) + x / 8] |= (unsigned char)(0x80 >> (x % 8));
}
