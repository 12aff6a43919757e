// The conversion's C++ side, under the C interface of epd_picture.h.
#pragma once

#include "decode.h"
#include "epd_picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace epdpic {

// The sink that turns decoded rows into the output: see convert.cpp.
struct Converter final : RowSink {
    struct Info {
        Header header;
        unsigned shown_w = 0, shown_h = 0;
        unsigned x = 0, y = 0, w = 0, h = 0;
        std::string summary;
    };
    explicit Converter(const epd_picture_options &o);
    static std::string check_options(const epd_picture_options &o);

    std::string begin(const Header &h, unsigned &min_w, unsigned &min_h) override;
    void size(unsigned w, unsigned h) override;
    unsigned first_row() const override { return first_row_; }
    unsigned end_row() const override { return end_row_; }
    void row(unsigned y, const float *luminance) override;

    // The output's ink (1 black, one value a pixel), once every row is in.
    bool finish(std::vector<std::uint8_t> &ink, std::string &err);
    Info info() const;
    std::string summary() const;

    struct Taps {
        unsigned first = 0;
        std::vector<float> weight;
    };
    struct Image {
        unsigned w = 0, h = 0;
        std::vector<float> px;
    };

    epd_picture_options o_;
    bool probe_only_ = false;
    Header header_;
    std::vector<bool> steps_; // true: a left-right flip; false: a quarter turn clockwise
    unsigned shown_w_ = 0, shown_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
    unsigned place_x_ = 0, place_y_ = 0, place_w_ = 0, place_h_ = 0;
    unsigned target_w_ = 0, target_h_ = 0, cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
    unsigned decoded_w_ = 0, decoded_h_ = 0;
    std::vector<Taps> tx_, ty_;
    unsigned first_row_ = 0, end_row_ = 0, span_ = 1;
    std::vector<float> ring_;
    Image out_;
    std::size_t next_out_ = 0;
};

// An input: encoded bytes, or pixels in memory.
struct Input {
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    const unsigned char *pixels = nullptr;
    unsigned width = 0, height = 0;
    std::size_t stride = 0;
    int format = 0;
};

// Decodes by the format the bytes show.
bool decode_any(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err);
// The whole conversion to ink (o.width x o.height values, 1 black).
bool convert(const Input &in, const epd_picture_options &o, std::vector<std::uint8_t> &ink,
             Converter::Info &info, std::string &err);
// The header only: format, sizes, orientation.
bool probe(const unsigned char *data, std::size_t size, const epd_picture_options &o, Converter::Info &info,
           std::string &err);
// Ink to the panel's bytes: rows of ceil(w / 8) bytes, padding white.
std::vector<std::uint8_t> pack_bits(const std::vector<std::uint8_t> &ink, unsigned w, unsigned h,
                                    int polarity);

} // namespace epdpic
