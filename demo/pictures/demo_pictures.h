// Pictures and clock glyphs of the Raspberry Pi demonstration, generated at
// build time from the PNGs in this folder.
//
// gImage_1, gImage_2, gImage_basemap: panel frames, 480 rows of 100 bytes,
//   most significant bit leftmost, a 1 bit is ink (background byte 0x00).
// Num: the digits 0-9, glyph d at byte 624 * d; gImage_numdot: the colon;
//   gImage_white: a blank glyph. Glyphs are 104 rows of 6 bytes (48 pixels),
//   a 1 bit is white (background byte 0xFF).
#pragma once

extern "C" {
extern const unsigned char gImage_1[48000];
extern const unsigned char gImage_2[48000];
extern const unsigned char gImage_basemap[48000];
extern const unsigned char Num[6240];
extern const unsigned char gImage_numdot[624];
extern const unsigned char gImage_white[624];
}
