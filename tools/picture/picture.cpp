// Pictures as 8-bit grey, and the helpers over the conversion.
#include "picture.h"

#include "convert.h"
#include "decode.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace epdpic {

namespace {

// Stores the rows as they are, sRGB-encoded.
struct GraySink final : RowSink {
    // The caller's Gray, held by reference: pixels land in it directly as rows arrive, so it has
    // to outlive the sink.
    Gray &g;
    explicit GraySink(Gray &out) : g(out) {}
    // Judges the header before any pixel buffer exists and returns a reason, or an empty string
    // when the size is within bounds. Both limits matter: 20000 x 20000 passes kMaxSide but its
    // 400 million pixels exceed kMaxPixels.
    std::string begin(const Header &h, unsigned &mw, unsigned &mh) override {
        mw = mh = 0;
        if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
            std::uint64_t(h.width) * h.height > kMaxPixels)
            return "picture is " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   ", larger than a picture may be";
        return "";
    }
    void size(unsigned w, unsigned h) override {
        g.width = w;
        g.height = h;
        // White to begin with, so a row that is never delivered stays white.
        g.px.assign(std::size_t(w) * h, 255);
    }
    unsigned first_row() const override { return 0; }
    // Reads the height that size() stores, so it means nothing before that call.
    unsigned end_row() const override { return g.height; }
    // Takes linear light and stores sRGB. The clamp comes before the scaling so that the cast
    // cannot wrap; an encoded 0.5 gives 127.5, which rounds to 128.
    void row(unsigned y, const float *lum) override {
        std::uint8_t *out = &g.px[std::size_t(y) * g.width];
        for (unsigned x = 0; x < g.width; ++x)
            out[x] = std::uint8_t(std::lround(std::clamp(linear_to_srgb(lum[x]), 0.0f, 1.0f) * 255.0f));
    }
};

} // namespace

// The sink fills `out` while decoding, so after a failure `out` may hold part of a picture.
bool decode_gray(const std::string &data, const std::string &label, Gray &out, std::string &err) {
    GraySink sink(out);
    if (decode_any(reinterpret_cast<const unsigned char *>(data.data()), data.size(), sink, err)) return true;
    err = label + ": " + err;
    return false;
}

bool read_png(const std::string &path, Gray &out, std::string &err) {
    std::string data;
    if (!read_input(path, kMaxPictureBytes, data, err, kDefaultInputWaitMs, true)) return false;
    return decode_gray(data, path == "-" ? "standard input" : path, out, err);
}

bool write_png(const std::string &path, const Gray &img, std::string &err) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first pass has no buffer and only asks for the encoded size. This is a libpng macro that
    // takes the addresses of image and size itself, hence no & here. The row stride of 0 tells
    // libpng the rows are packed without padding.
    if (!png_image_write_get_memory_size(image, size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    std::string data(size, '\0');
    if (!png_image_write_to_memory(&image, &data[0], &size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    // The second pass stores the number of bytes really written in size, so the buffer is cut to
    // that before it goes out.
    data.resize(size);
    return write_output(path, data, err);
}

// The output size is set to the input size, which gives one value for each pixel. If the
// conversion fails, the result is all 0 (no ink) at the full size, and the message in err is
// dropped.
std::vector<std::uint8_t> to_ink(const Gray &img, int threshold, bool dither) {
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.width = img.width;
    o.height = img.height;
    o.threshold = unsigned(threshold);
    o.dither = dither ? EPD_PICTURE_FS : EPD_PICTURE_THRESHOLD;
    Input in;
    in.pixels = img.px.data();
    in.width = img.width;
    in.height = img.height;
    in.stride = img.width;
    in.format = EPD_PICTURE_GREY8;
    std::vector<std::uint8_t> ink;
    Converter::Info info;
    std::string err;
    if (!convert(in, o, ink, info, err)) ink.assign(img.px.size(), 0);
    return ink;
}

std::vector<std::uint8_t> pack(const Gray &img, Polarity pol, int threshold, bool dither) {
    return pack_bits(to_ink(img, threshold, dither), img.width, img.height,
                     pol == Polarity::ink ? EPD_PICTURE_INK : EPD_PICTURE_WHITE);
}

// The width must be at least 8, since the row size divides the byte count. At width 800 a row is
// 100 bytes, so 48000 bytes give 480 rows.
Gray unpack(const std::vector<std::uint8_t> &bytes, unsigned width, Polarity pol) {
    Gray g;
    const unsigned stride = width / 8;
    g.width = width;
    g.height = unsigned(bytes.size() / stride);
    g.px.resize(std::size_t(width) * g.height);
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
            const bool one = (bytes[std::size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1u;
            const bool black = (pol == Polarity::ink) ? one : !one;
            g.px[std::size_t(y) * width + x] = black ? 0 : 255;
        }
    return g;
}

} // namespace epdpic
