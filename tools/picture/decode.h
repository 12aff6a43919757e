// Between the decoders and the conversion: a decoder reads a picture's
// header, asks the conversion how large it needs the rows, and then hands it
// the rows top to bottom as linear-light luminance (0 black .. 1 white,
// alpha already laid on white), stopping as soon as no more rows are wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace epdpic {

// What a picture's header says, before a single pixel is decoded.
struct Header {
    const char *format = ""; // "PNG", "JPEG", "WebP"
    std::string kind;        // what sort of file within the format, e.g. "progressive, CMYK"
    unsigned width = 0;      // as stored, before the recorded orientation
    unsigned height = 0;
    unsigned orientation = 1; // EXIF 1..8 (1: as stored)
};

// The conversion's side of a decode.
class RowSink {
  public:
    // The header is known. Returns "" to go on, or why the picture is
    // refused. On success min_w x min_h is the smallest decoded size the
    // conversion can use without losing detail: a decoder that can shrink
    // while decoding may deliver any size from that up to the stored size.
    // 0 x 0: the stored size, exactly.
    virtual std::string begin(const Header &h, unsigned &min_w, unsigned &min_h) = 0;
    // The size the rows will come at (at least min_w x min_h, at most the
    // stored size, the stored aspect kept to the rounding).
    virtual void size(unsigned w, unsigned h) = 0;
    // The first and one past the last row still of use; rows outside are
    // neither needed nor looked at (a decoder may skip them).
    virtual unsigned first_row() const = 0;
    virtual unsigned end_row() const = 0;
    // Row y, `w` values. Rows come in increasing order; a decoder may leave
    // out rows before first_row() and stop at end_row().
    virtual void row(unsigned y, const float *luminance) = 0;

  protected:
    ~RowSink() = default;
};

// Which format the bytes are, from their first bytes: "PNG", "JPEG",
// "WebP", or null.
const char *sniff(const unsigned char *data, std::size_t size);

// Decodes `data` of the sniffed format into the sink. On failure returns
// false with err one line (without the input's name).
bool decode_png(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err);
bool decode_jpeg(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err);
bool decode_webp(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err);

// The orientation EXIF data records (1..8), 1 when it records none. `data`
// is the TIFF structure, with or without the "Exif\0\0" in front.
unsigned exif_orientation(const unsigned char *data, std::size_t size);

// sRGB encoding, both ways.
float srgb_to_linear(float v);
float linear_to_srgb(float v);

} // namespace epdpic
