// PNG decoding and encoding, reduction to one bit, and the picture geometry.
#include "picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace epdpic {

namespace {

std::string size_text(unsigned w, unsigned h) { return std::to_string(w) + " x " + std::to_string(h); }

struct ImageGuard {
    png_image *image;
    ~ImageGuard() { png_image_free(image); }
};

} // namespace

bool decode_png(const std::string &data, const std::string &label, Gray &out, std::string &err,
                const SizeCheck &check) {
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0) {
        err = label + ": not a PNG file";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        err = label + ": damaged or truncated PNG (" + image.message + ")";
        return false;
    }
    // The header alone has been read: refuse a size before allocating for it.
    if (check) {
        const std::string why = check(image.width, image.height);
        if (!why.empty()) {
            err = label + ": " + why;
            return false;
        }
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
        std::uint64_t(image.width) * image.height > kMaxPixels) {
        err = label + ": picture is " + size_text(image.width, image.height) + ", larger than the " +
              std::to_string(kMaxSide) + " pixels a side and " + std::to_string(kMaxPixels / 1000000) +
              " million in all that a picture may have";
        return false;
    }
    // Without the flag, libpng takes 16-bit samples of a file with no gamma
    // of its own as linear light, which darkens every mid grey: a threshold
    // of 128 would act like one of 56. A gAMA or sRGB chunk still rules.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_GA; // 8-bit sRGB grey, straight alpha
    std::vector<std::uint8_t> ga(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, ga.data(), 0, nullptr)) {
        err = label + ": damaged or truncated PNG (" + image.message + ")";
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    out.px.resize(std::size_t(out.width) * out.height);
    for (std::size_t i = 0; i < out.px.size(); ++i) {
        unsigned g = ga[2 * i], a = ga[2 * i + 1];
        // Transparent parts are paper: lay the picture over white.
        out.px[i] = std::uint8_t((g * a + 255u * (255u - a) + 127u) / 255u);
    }
    return true;
}

bool read_png(const std::string &path, Gray &out, std::string &err, const SizeCheck &check) {
    std::string data;
    if (!read_input(path, kMaxPngBytes, data, err)) return false;
    return decode_png(data, path == "-" ? "standard input" : path, out, err, check);
}

bool write_png(const std::string &path, const Gray &img, std::string &err) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    std::string data(size, '\0');
    if (!png_image_write_to_memory(&image, &data[0], &size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    data.resize(size);
    return write_output(path, data, err);
}

std::vector<std::uint8_t> to_ink(const Gray &img, int threshold, bool dither) {
    const unsigned w = img.width, h = img.height;
    std::vector<std::uint8_t> ink(std::size_t(w) * h, 0);
    // Working copy in a wider type for the diffused error; two rows suffice.
    std::vector<int> cur(w), next(w);
    for (unsigned x = 0; x < w; ++x) cur[x] = img.px[x];
    for (unsigned y = 0; y < h; ++y) {
        std::fill(next.begin(), next.end(), 0);
        if (y + 1 < h)
            for (unsigned x = 0; x < w; ++x) next[x] = img.px[std::size_t(y + 1) * w + x];
        for (unsigned x = 0; x < w; ++x) {
            const int v = cur[x];
            const bool black = v < threshold;
            if (dither) {
                const int e = v - (black ? 0 : 255);
                if (x + 1 < w) cur[x + 1] += e * 7 / 16;
                if (y + 1 < h) {
                    if (x > 0) next[x - 1] += e * 3 / 16;
                    next[x] += e * 5 / 16;
                    if (x + 1 < w) next[x + 1] += e * 1 / 16;
                }
            }
            ink[std::size_t(y) * w + x] = black ? 1 : 0;
        }
        std::swap(cur, next);
    }
    return ink;
}

std::vector<std::uint8_t> pack_ink(const std::vector<std::uint8_t> &ink, unsigned width, unsigned x0,
                                   unsigned y0, unsigned w, unsigned h, Polarity pol) {
    const unsigned stride = w / 8;
    std::vector<std::uint8_t> bytes(std::size_t(stride) * h, 0);
    for (unsigned y = 0; y < h; ++y) {
        const std::uint8_t *row = &ink[std::size_t(y0 + y) * width + x0];
        for (unsigned x = 0; x < w; ++x) {
            const bool one = (pol == Polarity::ink) ? row[x] != 0 : row[x] == 0;
            if (one) bytes[std::size_t(y) * stride + x / 8] |= std::uint8_t(0x80u >> (x % 8));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> pack(const Gray &img, Polarity pol, int threshold, bool dither) {
    return pack_ink(to_ink(img, threshold, dither), img.width, 0, 0, img.width, img.height, pol);
}

Gray unpack(const std::vector<std::uint8_t> &bytes, unsigned width, Polarity pol) {
    Gray g;
    const unsigned stride = width / 8;
    g.width = width;
    g.height = unsigned(bytes.size() / stride);
    g.px.resize(std::size_t(width) * g.height);
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const bool one = (bytes[std::size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1u;
            const bool black = (pol == Polarity::ink) ? one : !one;
            g.px[std::size_t(y) * width + x] = black ? 0 : 255;
        }
    return g;
}

Gray rotate(const Gray &img, unsigned degrees) {
    if (degrees == 0) return img;
    const unsigned w = img.width, h = img.height;
    Gray out;
    const bool quarter = degrees == 90 || degrees == 270;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.px.resize(img.px.size());
    for (unsigned y = 0; y < out.height; ++y)
        for (unsigned x = 0; x < out.width; ++x) {
            unsigned sx, sy;
            if (degrees == 90) {
                sx = y;
                sy = h - 1 - x;
            } else if (degrees == 180) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else {
                sx = w - 1 - y;
                sy = x;
            }
            out.px[std::size_t(y) * out.width + x] = img.px[std::size_t(sy) * w + sx];
        }
    return out;
}

namespace {

// For each of n_out cells, the source cells it covers and how much of each:
// output cell i spans [i * n_in / n_out, (i + 1) * n_in / n_out) in source
// units, and takes the mean of what lies there.
struct Tap {
    unsigned src;
    double weight;
};

std::vector<std::vector<Tap>> area_taps(unsigned n_in, unsigned n_out) {
    std::vector<std::vector<Tap>> taps(n_out);
    const double scale = double(n_in) / n_out;
    for (unsigned i = 0; i < n_out; ++i) {
        const double a = i * scale, b = std::min(double(n_in), (i + 1) * scale);
        for (unsigned s = unsigned(a); s < n_in && s < b; ++s) {
            const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
            if (cover > 1e-12) taps[i].push_back({s, cover / (b - a)});
        }
    }
    return taps;
}

Gray scale_area(const Gray &img, unsigned w, unsigned h) {
    const auto tx = area_taps(img.width, w), ty = area_taps(img.height, h);
    // Rows first (source height x new width), then columns.
    std::vector<float> mid(std::size_t(img.height) * w);
    for (unsigned y = 0; y < img.height; ++y) {
        const std::uint8_t *row = &img.px[std::size_t(y) * img.width];
        for (unsigned x = 0; x < w; ++x) {
            double v = 0;
            for (const Tap &t : tx[x]) v += t.weight * row[t.src];
            mid[std::size_t(y) * w + x] = float(v);
        }
    }
    Gray out;
    out.width = w;
    out.height = h;
    out.px.resize(std::size_t(w) * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double v = 0;
            for (const Tap &t : ty[y]) v += t.weight * mid[std::size_t(t.src) * w + x];
            out.px[std::size_t(y) * w + x] = std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    return out;
}

} // namespace

Gray fit(const Gray &img, unsigned w, unsigned h) {
    unsigned sw, sh;
    // Compare the aspects exactly: img.width / img.height against w / h.
    if (std::uint64_t(img.width) * h >= std::uint64_t(w) * img.height) {
        sw = w;
        sh = unsigned((std::uint64_t(img.height) * w * 2 + img.width) / (2 * std::uint64_t(img.width)));
    } else {
        sh = h;
        sw = unsigned((std::uint64_t(img.width) * h * 2 + img.height) / (2 * std::uint64_t(img.height)));
    }
    sw = std::clamp(sw, 1u, w);
    sh = std::clamp(sh, 1u, h);
    return center(sw == img.width && sh == img.height ? img : scale_area(img, sw, sh), w, h);
}

Gray center(const Gray &img, unsigned w, unsigned h) {
    Gray out;
    out.width = w;
    out.height = h;
    out.px.assign(std::size_t(w) * h, 255);
    // Offset of the picture's left (top) edge; negative where it is cropped.
    const long ox = (long(w) - long(img.width)) / 2, oy = (long(h) - long(img.height)) / 2;
    for (unsigned y = 0; y < h; ++y) {
        const long sy = long(y) - oy;
        if (sy < 0 || sy >= long(img.height)) continue;
        for (unsigned x = 0; x < w; ++x) {
            const long sx = long(x) - ox;
            if (sx >= 0 && sx < long(img.width))
                out.px[std::size_t(y) * w + x] = img.px[std::size_t(sy) * img.width + sx];
        }
    }
    return out;
}

} // namespace epdpic
