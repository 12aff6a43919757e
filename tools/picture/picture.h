// One-bit panel pictures: PNG in, packed bytes out, and back again. Shared by
// epdpic (pictures compiled into programs) and epd_show (pictures sent to the
// panel at run time).
//
// A packed picture is rows top row first, each row width/8 bytes, the most
// significant bit of a byte the leftmost pixel. What a 1 bit means depends on
// the configuration that shows the picture: in the full-refresh
// configurations a 1 bit is ink (black), in the partial-refresh
// configuration a 1 bit is white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace epdpic {

constexpr unsigned kFrameWidth = 800;
constexpr unsigned kFrameHeight = 480;

// What any reader here accepts. A PNG file is read whole into memory, then
// decoded to two bytes a pixel: these bound both, whatever a file declares.
constexpr std::size_t kMaxPngBytes = std::size_t{64} << 20;
constexpr unsigned kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 40000000;
// epdpic decode: a C source of byte values, and raw bytes (64 Mi pixels).
constexpr std::size_t kMaxSourceBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxRawBytes = std::size_t{8} << 20;

enum class Polarity { ink, white }; // what a 1 bit stands for

// 8-bit grey picture, 0 black .. 255 white, row-major.
struct Gray {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> px;
};

// Reads a whole file, or standard input for "-", refusing a folder and more
// than `limit` bytes (so /dev/zero or an endless pipe ends with an error
// instead of eating memory). On failure err is one line.
bool read_input(const std::string &path, std::size_t limit, std::string &data, std::string &err);

// Sees the size a PNG declares before a single pixel is decoded; returns ""
// to go on, or why the size is refused.
using SizeCheck = std::function<std::string(unsigned width, unsigned height)>;

// Decodes any PNG (grey, palette, RGB, with or without alpha, 1 to 16 bits;
// alpha is laid over white). 16-bit samples count as sRGB-encoded like 8-bit
// ones unless the file carries its own gamma. `label` names the input in
// messages. On failure returns false and sets err to one line.
bool decode_png(const std::string &data, const std::string &label, Gray &out, std::string &err,
                const SizeCheck &check = nullptr);
// read_input (at most kMaxPngBytes) and decode_png; "-" is standard input.
bool read_png(const std::string &path, Gray &out, std::string &err, const SizeCheck &check = nullptr);

// Writes an 8-bit grey PNG to path as write_output does.
bool write_png(const std::string &path, const Gray &img, std::string &err);

// One value a pixel, 1 for black: grey below `threshold` is black; with
// `dither`, Floyd-Steinberg error diffusion spreads the rounding error.
std::vector<std::uint8_t> to_ink(const Gray &img, int threshold, bool dither);
// Packs the pixels of columns x0 .. x0+w-1, rows y0 .. y0+h-1 of an ink
// picture `width` pixels wide (w a multiple of 8) in the given polarity.
std::vector<std::uint8_t> pack_ink(const std::vector<std::uint8_t> &ink, unsigned width, unsigned x0,
                                   unsigned y0, unsigned w, unsigned h, Polarity pol);
// to_ink and pack_ink of the whole picture; width must be a multiple of 8.
std::vector<std::uint8_t> pack(const Gray &img, Polarity pol, int threshold, bool dither);

// The reverse: packed bytes of the given width (multiple of 8, bytes a whole
// number of rows) to a black-and-white grey picture.
Gray unpack(const std::vector<std::uint8_t> &bytes, unsigned width, Polarity pol);

// Turned clockwise by 0, 90, 180 or 270 degrees.
Gray rotate(const Gray &img, unsigned degrees);
// Scaled (area average) to the largest size that fits w x h with the aspect
// kept, centred on white.
Gray fit(const Gray &img, unsigned w, unsigned h);
// Not scaled: centred on a white w x h, cropped where it does not fit. An odd
// difference leaves the extra column (row) on the right (bottom).
Gray center(const Gray &img, unsigned w, unsigned h);

// A C++ source defining `extern "C" const unsigned char name[size]`.
// `note` is a one-line description placed in a comment at the top.
std::string c_source(const std::string &name, const std::vector<std::uint8_t> &bytes,
                     const std::string &note);

// Finds the array `name` (or the first array when name is empty) in a source
// written by c_source (or any plain brace list of byte values) and returns its
// bytes. Comments and literals are not searched. On failure returns false and
// sets err.
bool parse_c_array(const std::string &text, const std::string &name, std::vector<std::uint8_t> &out,
                   std::string &err);

// True for a plain C identifier that can name an array at file scope in C and
// C++: not a keyword of either language, nor `main`.
bool valid_identifier(const std::string &name);

// Writes `data` to path, whatever is there:
//   "-", a FIFO, a character device: written directly (a pipe works);
//   a regular file: replaced atomically by a temporary in its folder renamed
//     over it, keeping its mode (and owner where allowed);
//   nothing yet: created the same way;
//   a symbolic link: the same for what it points to, the link stays;
//   a folder or anything else: refused.
// A failure leaves an existing file as it was and no temporary behind.
bool write_output(const std::string &path, const std::string &data, std::string &err);

// A decimal number with nothing after it, at most max.
bool parse_uint(const std::string &s, unsigned long max, unsigned &out);

} // namespace epdpic
