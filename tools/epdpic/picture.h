// One-bit panel pictures: PNG in, packed bytes out, and back again.
//
// A packed picture is rows top row first, each row width/8 bytes, the most
// significant bit of a byte the leftmost pixel. What a 1 bit means depends on
// the configuration that shows the picture: in the full-refresh
// configurations a 1 bit is ink (black), in the partial-refresh
// configuration a 1 bit is white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace epdpic {

constexpr unsigned kFrameWidth = 800;
constexpr unsigned kFrameHeight = 480;

enum class Polarity { ink, white };  // what a 1 bit stands for

// 8-bit grey picture, 0 black .. 255 white, row-major.
struct Gray {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> px;
};

// Reads any PNG (grey, palette, RGB, with or without alpha; alpha is laid
// over white). On failure returns false and sets err to one line.
bool read_png(const std::string& path, Gray& out, std::string& err);

// Writes an 8-bit grey PNG through a temporary file renamed into place, so a
// failed write leaves nothing behind.
bool write_png(const std::string& path, const Gray& img, std::string& err);

// Reduces to one bit and packs. Grey values below `threshold` are black.
// With `dither`, Floyd-Steinberg error diffusion spreads the rounding error.
// width must be a multiple of 8.
std::vector<std::uint8_t> pack(const Gray& img, Polarity pol, int threshold, bool dither);

// The reverse: packed bytes of the given width (multiple of 8, bytes a whole
// number of rows) to a black-and-white grey picture.
Gray unpack(const std::vector<std::uint8_t>& bytes, unsigned width, Polarity pol);

// A C++ source defining `extern "C" const unsigned char name[size]`.
// `note` is a one-line description placed in a comment at the top.
std::string c_source(const std::string& name, const std::vector<std::uint8_t>& bytes,
                     const std::string& note);

// Finds the array `name` (or the first array when name is empty) in a source
// written by c_source (or any plain brace list of byte values) and returns its
// bytes. On failure returns false and sets err.
bool parse_c_array(const std::string& text, const std::string& name,
                   std::vector<std::uint8_t>& out, std::string& err);

// True for a plain C identifier.
bool valid_identifier(const std::string& name);

// Writes `data` to path through a temporary file in the same folder renamed
// into place; on failure removes the temporary and returns false.
bool write_file_atomic(const std::string& path, const std::string& data, std::string& err);

}  // namespace epdpic
