// One-bit panel pictures: PNG, JPEG or WebP in, packed bytes out, and back
// again. Shared by epdpic (pictures compiled into programs) and epd_show
// (pictures sent to the panel at run time); the conversion itself is the C
// interface of epd_picture.h, which these helpers go through.
//
// A packed picture is rows top row first, each row width/8 bytes, the most
// significant bit of a byte the leftmost pixel. What a 1 bit means depends on
// the configuration that shows the picture: in the full-refresh
// configurations a 1 bit is ink (black), in the partial-refresh
// configuration a 1 bit is white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace epdpic {

constexpr unsigned kFrameWidth = 800;
constexpr unsigned kFrameHeight = 480;

// What any reader here accepts. An encoded picture is read whole into
// memory (at most kMaxPictureBytes), its size judged from its header before
// a pixel is decoded; its rows then stream through the conversion, so the
// pixel count bounds time, not memory.
constexpr std::size_t kMaxPictureBytes = std::size_t{128} << 20;
constexpr unsigned kMaxSide = 65535;
constexpr std::uint64_t kMaxPixels = 300000000;
// epdpic decode: a C source of byte values, and raw bytes (64 Mi pixels).
constexpr std::size_t kMaxSourceBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxRawBytes = std::size_t{8} << 20;
// The longest wait for bytes from a pipe, a FIFO or a terminal.
constexpr unsigned kDefaultInputWaitMs = 30000;

enum class Polarity { ink, white }; // what a 1 bit stands for

// 8-bit grey picture, 0 black .. 255 white, row-major.
struct Gray {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> px;
};

// Reads a whole file, or standard input for "-", refusing a folder and more
// than `limit` bytes (so /dev/zero or an endless pipe ends with an error
// instead of eating memory). From a pipe, a FIFO or a terminal it waits at
// most wait_ms for each next bytes (a FIFO no one writes to ends with a
// line). With `picture`, it stops at the end of the picture the bytes hold
// (PNG, JPEG, WebP), so a stream that goes on after it is not read further.
// On failure err is one line.
bool read_input(const std::string &path, std::size_t limit, std::string &data, std::string &err,
                unsigned wait_ms = kDefaultInputWaitMs, bool picture = false);

// Decodes any picture (PNG, JPEG, WebP) to 8-bit sRGB grey as it is stored
// (no orientation applied; alpha laid over white). `label` names the input
// in messages. On failure returns false and sets err to one line.
bool decode_gray(const std::string &data, const std::string &label, Gray &out, std::string &err);
// read_input (a picture, at most kMaxPictureBytes) and decode_gray; "-" is
// standard input.
bool read_png(const std::string &path, Gray &out, std::string &err);

// Writes an 8-bit grey PNG to path as write_output does.
bool write_png(const std::string &path, const Gray &img, std::string &err);

// One value a pixel, 1 for black, by the same conversion as every picture:
// grey below `threshold` (sRGB, 1..256) is black; with `dither`,
// Floyd-Steinberg error diffusion in linear light.
std::vector<std::uint8_t> to_ink(const Gray &img, int threshold, bool dither);
// to_ink of the whole picture, packed in the given polarity.
std::vector<std::uint8_t> pack(const Gray &img, Polarity pol, int threshold, bool dither);

// The reverse: packed bytes of the given width (multiple of 8, bytes a whole
// number of rows) to a black-and-white grey picture.
Gray unpack(const std::vector<std::uint8_t> &bytes, unsigned width, Polarity pol);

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
