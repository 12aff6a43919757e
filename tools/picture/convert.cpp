// The conversion: rows of linear-light luminance in, one-bit panel bytes out.
//
// Light adds up in linear light, and the eye averages the reflectance of a
// small area of white and black pixels, so every step that mixes pixels
// works on linear luminance: shrinking (area average), enlarging (a smooth
// cubic), and the error diffusion. Only the threshold of line art and the
// taste controls (contrast, brightness) speak the sRGB scale people know.
//
// The rows stream through: each decoded row is resampled across at once and
// kept only as long as an output row needs it, so a picture of 200
// megapixels takes the memory of its output and a few of its rows.
#include "convert.h"

#include "decode.h"
#include "picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace epdpic {

namespace {

// The decoder may shrink down to this many times the size the output
// needs: below it, detail the area average would keep is lost.
constexpr unsigned kDecodeMargin = 2;

std::string size_text(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// ---- resampling taps ----

// Output cell i of a 1-D resampling from n_in to n_out cells: the source
// cells first .. first + weight.size() - 1 and their weights (sum 1).
using Taps = Converter::Taps;
using Image = Converter::Image;

std::vector<Taps> make_taps(unsigned n_in, unsigned n_out, unsigned from, unsigned to) {
    std::vector<Taps> taps(to - from);
    const double scale = double(n_in) / n_out;
    for (unsigned i = from; i < to; ++i) {
        Taps &t = taps[i - from];
        if (n_in == n_out) {
            t.first = i;
            t.weight = {1.0f};
        } else if (n_out < n_in) {
            // Shrink: the mean of what lies under the cell.
            const double a = i * scale, b = std::min(double(n_in), (i + 1) * scale);
            const unsigned s0 = unsigned(a);
            t.first = s0;
            for (unsigned s = s0; s < n_in && s < b; ++s) {
                const double cover = std::min(b, s + 1.0) - std::max(a, double(s));
                t.weight.push_back(float(cover / (b - a)));
            }
            while (t.weight.size() > 1 && t.weight.back() < 1e-7f) t.weight.pop_back();
        } else {
            // Enlarge: Catmull-Rom cubic through the four nearest cells,
            // repeating the edge cells past the edges.
            const double c = (i + 0.5) * scale - 0.5;
            const double f = std::floor(c);
            const long base = long(f) - 1;
            const double u = c - f;
            double w[4];
            w[0] = ((-0.5 * u + 1.0) * u - 0.5) * u;
            w[1] = (1.5 * u - 2.5) * u * u + 1.0;
            w[2] = ((-1.5 * u + 2.0) * u + 0.5) * u;
            w[3] = (0.5 * u - 0.5) * u * u;
            const long lo = std::clamp(base, 0L, long(n_in) - 1),
                       hi = std::clamp(base + 3, 0L, long(n_in) - 1);
            t.first = unsigned(lo);
            t.weight.assign(std::size_t(hi - lo + 1), 0.0f);
            for (int k = 0; k < 4; ++k) {
                const long s = std::clamp(base + k, 0L, long(n_in) - 1);
                t.weight[std::size_t(s - lo)] += float(w[k]);
            }
        }
    }
    return taps;
}

// ---- the orientation: quarter turns clockwise and left-right flips ----

// The recorded orientation as the steps that undo it: turns, then a flip.
void exif_steps(unsigned o, unsigned &turns, bool &flip) {
    static const unsigned kTurns[9] = {0, 0, 0, 2, 2, 1, 1, 3, 3};
    static const bool kFlip[9] = {false, false, true, false, true, true, false, true, false};
    turns = o <= 8 ? kTurns[o] : 0;
    flip = o <= 8 ? kFlip[o] : false;
}

// Each step: true a left-right flip, false a quarter turn clockwise.
using Steps = std::vector<bool>;

bool swaps(const Steps &s) { return std::count(s.begin(), s.end(), false) % 2 == 1; }

Steps steps_for(unsigned orientation, unsigned rotate, bool mirror) {
    Steps s;
    unsigned turns;
    bool flip;
    exif_steps(orientation, turns, flip);
    for (unsigned k = 0; k < turns; ++k) s.push_back(false);
    if (flip) s.push_back(true);
    for (unsigned k = 0; k < rotate / 90; ++k) s.push_back(false);
    if (mirror) s.push_back(true);
    return s;
}

Image apply(const Image &in, bool flip) {
    Image out;
    if (flip) {
        out = in;
        for (unsigned y = 0; y < in.h; ++y)
            std::reverse(&out.px[std::size_t(y) * in.w], &out.px[std::size_t(y + 1) * in.w]);
        return out;
    }
    out.w = in.h;
    out.h = in.w;
    out.px.resize(in.px.size());
    for (unsigned y = 0; y < out.h; ++y)
        for (unsigned x = 0; x < out.w; ++x)
            out.px[std::size_t(y) * out.w + x] = in.px[std::size_t(in.h - 1 - x) * in.w + y];
    return out;
}

// A point of the picture after all steps back to where it is before them;
// w x h the size before the steps.
void undo(const Steps &s, unsigned w, unsigned h, unsigned &x, unsigned &y) {
    std::vector<std::pair<unsigned, unsigned>> dims; // size after each step
    for (bool f : s) {
        if (!f) std::swap(w, h);
        dims.emplace_back(w, h);
    }
    for (std::size_t i = s.size(); i-- > 0;) {
        const unsigned wa = dims[i].first; // width after the step
        if (s[i]) {
            x = wa - 1 - x;
        } else {
            const unsigned nx = y, ny = wa - 1 - x;
            x = nx;
            y = ny;
        }
    }
}

// ---- one-bit ----

const int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Threshold N on the sRGB scale as a level of light: half way between the
// light of grey N - 1 (black) and of grey N (white), so that every grey of
// the file falls on the side it always did, whatever rounding came between.
float threshold_light(unsigned n) {
    const float below = srgb_to_linear(float(n - 1) / 255.0f);
    const float at = n >= 256 ? 2.0f : srgb_to_linear(float(n) / 255.0f);
    return (below + at) / 2.0f;
}

// The picture's rectangle of `light` (w wide) to ink (1 black) by the
// chosen method; error diffusion runs serpentine, in linear light.
void to_one_bit(const std::vector<float> &light, unsigned w, unsigned x0, unsigned y0, unsigned rw,
                unsigned rh, int method, unsigned threshold, std::vector<std::uint8_t> &ink) {
    if (method == EPD_PICTURE_THRESHOLD || method == EPD_PICTURE_ORDERED) {
        const float t = threshold_light(threshold);
        for (unsigned y = y0; y < y0 + rh; ++y)
            for (unsigned x = x0; x < x0 + rw; ++x) {
                const float v = light[std::size_t(y) * w + x];
                const bool black =
                    method == EPD_PICTURE_THRESHOLD ? v < t : v * 64.0f <= float(kBayer[y % 8][x % 8]) + 0.5f;
                ink[std::size_t(y) * w + x] = black ? 1 : 0;
            }
        return;
    }
    const bool atkinson = method == EPD_PICTURE_ATKINSON;
    // Error rows: this one, the next and (Atkinson) the one after, with two
    // cells of margin either side.
    const std::size_t span = std::size_t(rw) + 4;
    std::vector<float> rows(3 * span, 0.0f);
    float *e0 = rows.data(), *e1 = e0 + span, *e2 = e1 + span;
    for (unsigned j = 0; j < rh; ++j) {
        const bool forward = j % 2 == 0;
        const float *src = &light[std::size_t(y0 + j) * w + x0];
        std::uint8_t *dst = &ink[std::size_t(y0 + j) * w + x0];
        for (unsigned k = 0; k < rw; ++k) {
            const unsigned i = forward ? k : rw - 1 - k;
            const long d = forward ? 1 : -1;
            const std::size_t c = i + 2;
            const float v = src[i] + e0[c];
            const bool white = v >= 0.5f;
            dst[i] = white ? 0 : 1;
            const float err = v - (white ? 1.0f : 0.0f);
            if (atkinson) {
                const float e = err / 8.0f;
                e0[c + d] += e;
                e0[c + 2 * d] += e;
                e1[c - d] += e;
                e1[c] += e;
                e1[c + d] += e;
                e2[c] += e;
            } else {
                e0[c + d] += err * (7.0f / 16.0f);
                e1[c - d] += err * (3.0f / 16.0f);
                e1[c] += err * (5.0f / 16.0f);
                e1[c + d] += err * (1.0f / 16.0f);
            }
        }
        std::fill(e0, e0 + span, 0.0f);
        float *t = e0;
        e0 = e1;
        e1 = e2;
        e2 = t;
    }
}

const char *method_text(int m) {
    switch (m) {
    case EPD_PICTURE_FS:
        return "Floyd\xE2\x80\x93Steinberg in linear light";
    case EPD_PICTURE_ATKINSON:
        return "Atkinson in linear light";
    case EPD_PICTURE_ORDERED:
        return "ordered 8 \xC3\x97 8 in linear light";
    default:
        return "threshold";
    }
}

std::string times(unsigned w, unsigned h) { return std::to_string(w) + " \xC3\x97 " + std::to_string(h); }

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

} // namespace

// ---- the row sink ----

Converter::Converter(const epd_picture_options &o) : o_(o) {}

std::string Converter::check_options(const epd_picture_options &o) {
    if (o.width == 0 || o.height == 0 || o.width > 65535 || o.height > 65535)
        return "the output must be 1 to 65535 pixels a side, not " + size_text(o.width, o.height);
    if (o.placement < EPD_PICTURE_EXACT || o.placement > EPD_PICTURE_CENTER) return "unknown placement";
    if (o.rotate % 90 != 0 || o.rotate > 270) return "rotate must be 0, 90, 180 or 270";
    if (o.dither < EPD_PICTURE_THRESHOLD || o.dither > EPD_PICTURE_ORDERED) return "unknown dithering method";
    if (o.threshold < 1 || o.threshold > 256) return "the threshold must be 1 to 256";
    if (!(o.gamma >= 0.1 && o.gamma <= 10)) return "gamma must be 0.1 to 10";
    if (!(o.contrast >= 0 && o.contrast <= 10)) return "contrast must be 0 to 10";
    if (!(o.brightness >= -1 && o.brightness <= 1)) return "brightness must be -1 to 1";
    if (o.polarity != EPD_PICTURE_INK && o.polarity != EPD_PICTURE_WHITE) return "unknown polarity";
    return "";
}

std::string Converter::begin(const Header &h, unsigned &min_w, unsigned &min_h) {
    header_ = h;
    min_w = min_h = 0;
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
        std::uint64_t(h.width) * h.height > kMaxPixels)
        return "picture is " + size_text(h.width, h.height) + ", larger than the " +
               std::to_string(kMaxSide) + " pixels a side and " + std::to_string(kMaxPixels / 1000000) +
               " million in all that a picture may have";
    steps_ = steps_for(o_.orientation ? h.orientation : 1, o_.rotate, o_.mirror != 0);
    const bool swap = swaps(steps_);
    shown_w_ = swap ? h.height : h.width;
    shown_h_ = swap ? h.width : h.height;
    if (probe_only_) return "";
    const unsigned W = o_.width, H = o_.height;
    // The picture as shown, scaled: dw x dh, its left top corner at ox, oy.
    unsigned dw = shown_w_, dh = shown_h_;
    long ox = 0, oy = 0;
    if (o_.placement == EPD_PICTURE_EXACT) {
        if (dw != W || dh != H)
            return "picture is " + size_text(dw, dh) + (steps_.empty() ? "" : " as shown") + ", not the " +
                   size_text(W, H) + " asked for";
    } else {
        if (o_.placement == EPD_PICTURE_FIT) {
            // Compare the aspects exactly: shown_w / shown_h against W / H.
            if (std::uint64_t(dw) * H >= std::uint64_t(W) * dh) {
                dh = unsigned((std::uint64_t(dh) * W * 2 + dw) / (2 * std::uint64_t(dw)));
                dw = W;
            } else {
                dw = unsigned((std::uint64_t(dw) * H * 2 + dh) / (2 * std::uint64_t(dh)));
                dh = H;
            }
            dw = std::clamp(dw, 1u, W);
            dh = std::clamp(dh, 1u, H);
        }
        // Centred; an odd difference leaves the extra column (row) on the
        // right (bottom), of margin or of what is cropped.
        ox = (long(W) - long(dw)) / 2;
        oy = (long(H) - long(dh)) / 2;
    }
    scaled_w_ = dw;
    scaled_h_ = dh;
    // What of it is seen, in its own coordinates, and where that goes.
    const unsigned vx0 = unsigned(std::max(0L, -ox)), vy0 = unsigned(std::max(0L, -oy));
    const unsigned vx1 = unsigned(std::min<long>(dw, long(W) - ox)),
                   vy1 = unsigned(std::min<long>(dh, long(H) - oy));
    place_x_ = unsigned(std::max(0L, ox));
    place_y_ = unsigned(std::max(0L, oy));
    place_w_ = vx1 - vx0;
    place_h_ = vy1 - vy0;
    // The same rectangle before the orientation steps, in the scaled
    // picture as stored (target_w x target_h).
    target_w_ = swap ? dh : dw;
    target_h_ = swap ? dw : dh;
    unsigned ax = vx0, ay = vy0, bx = vx1 - 1, by = vy1 - 1;
    undo(steps_, target_w_, target_h_, ax, ay);
    undo(steps_, target_w_, target_h_, bx, by);
    cx0_ = std::min(ax, bx);
    cy0_ = std::min(ay, by);
    cx1_ = std::max(ax, bx) + 1;
    cy1_ = std::max(ay, by) + 1;
    if (target_w_ < h.width && target_h_ < h.height) {
        min_w = std::min(h.width, target_w_ * kDecodeMargin);
        min_h = std::min(h.height, target_h_ * kDecodeMargin);
    }
    return "";
}

void Converter::size(unsigned w, unsigned h) {
    decoded_w_ = w;
    decoded_h_ = h;
    tx_ = make_taps(w, target_w_, cx0_, cx1_);
    ty_ = make_taps(h, target_h_, cy0_, cy1_);
    first_row_ = ty_.front().first;
    end_row_ = 0;
    span_ = 0;
    for (const Taps &t : ty_) {
        end_row_ = std::max<unsigned>(end_row_, t.first + unsigned(t.weight.size()));
        span_ = std::max<unsigned>(span_, unsigned(t.weight.size()));
    }
    // Rows are kept until the last output row that needs them is made: as
    // many as the widest span of source rows of one output row, and one
    // more for the row that arrives while the others are still needed.
    span_ += 1;
    const unsigned cw = cx1_ - cx0_;
    ring_.assign(std::size_t(span_) * cw, 0.0f);
    out_.w = cw;
    out_.h = cy1_ - cy0_;
    out_.px.assign(std::size_t(out_.w) * out_.h, 1.0f);
    next_out_ = 0;
}

void Converter::row(unsigned y, const float *lum) {
    if (y < first_row_ || y >= end_row_ || next_out_ >= ty_.size()) return;
    const unsigned cw = cx1_ - cx0_;
    float *slot = &ring_[std::size_t(y % span_) * cw];
    for (unsigned x = 0; x < cw; ++x) {
        const Taps &t = tx_[x];
        const float *s = lum + t.first;
        float v = 0;
        for (std::size_t k = 0; k < t.weight.size(); ++k) v += t.weight[k] * s[k];
        slot[x] = v;
    }
    while (next_out_ < ty_.size()) {
        const Taps &t = ty_[next_out_];
        if (t.first + t.weight.size() - 1 > y) break;
        float *out = &out_.px[std::size_t(next_out_) * cw];
        std::fill(out, out + cw, 0.0f);
        for (std::size_t k = 0; k < t.weight.size(); ++k) {
            const float wgt = t.weight[k];
            const float *src = &ring_[std::size_t((t.first + k) % span_) * cw];
            for (unsigned x = 0; x < cw; ++x) out[x] += wgt * src[x];
        }
        ++next_out_;
    }
}

bool Converter::finish(std::vector<std::uint8_t> &ink, std::string &err) {
    if (next_out_ != ty_.size()) {
        err = "the picture's rows ended early";
        return false;
    }
    Image img = out_;
    for (bool f : steps_) img = apply(img, f);
    const unsigned W = o_.width, H = o_.height;
    // The output as light: white paper with the picture laid in.
    std::vector<float> light(std::size_t(W) * H, 1.0f);
    const bool tone = o_.gamma != 1.0 || o_.contrast != 1.0 || o_.brightness != 0.0;
    const float inv_gamma = float(1.0 / o_.gamma);
    for (unsigned y = 0; y < img.h; ++y)
        for (unsigned x = 0; x < img.w; ++x) {
            float v = std::clamp(img.px[std::size_t(y) * img.w + x], 0.0f, 1.0f);
            if (tone) {
                if (o_.gamma != 1.0) v = std::pow(v, inv_gamma);
                if (o_.contrast != 1.0 || o_.brightness != 0.0) {
                    float s = linear_to_srgb(v);
                    s = float((s - 0.5) * o_.contrast + 0.5 + o_.brightness);
                    v = srgb_to_linear(std::clamp(s, 0.0f, 1.0f));
                }
            }
            light[std::size_t(place_y_ + y) * W + place_x_ + x] = v;
        }
    ink.assign(light.size(), 0);
    to_one_bit(light, W, place_x_, place_y_, img.w, img.h, o_.dither, o_.threshold, ink);
    if (o_.invert)
        for (auto &v : ink) v ^= 1u;
    return true;
}

std::string Converter::summary() const {
    std::string s = std::string(header_.format) + " " + times(header_.width, header_.height);
    if (!header_.kind.empty() && header_.kind != "baseline" && header_.kind != "lossy")
        s += " (" + header_.kind + ")";
    unsigned turns;
    bool flip;
    exif_steps(o_.orientation ? header_.orientation : 1, turns, flip);
    if (turns || flip)
        s += std::string(", ") + (turns ? "turned " + std::to_string(turns * 90) + "\xC2\xB0" : "") +
             (turns && flip ? " and " : "") + (flip ? "mirrored" : "") + " (camera)";
    if (o_.rotate) s += ", turned " + std::to_string(o_.rotate) + "\xC2\xB0";
    if (o_.mirror) s += ", mirrored";
    if (decoded_w_ != header_.width || decoded_h_ != header_.height)
        s += ", decoded at " + times(decoded_w_, decoded_h_);
    const std::string at = std::to_string(place_x_) + "," + std::to_string(place_y_);
    if (o_.placement == EPD_PICTURE_FIT)
        s += ", fitted to " + times(scaled_w_, scaled_h_) + " at " + at;
    else if (o_.placement == EPD_PICTURE_CENTER)
        s += (place_w_ < shown_w_ || place_h_ < shown_h_)
                 ? ", centred, cropped to " + times(place_w_, place_h_) + " at " + at
                 : ", centred at " + at;
    s += std::string(", ") + method_text(o_.dither);
    if (o_.dither == EPD_PICTURE_THRESHOLD) s += " " + std::to_string(o_.threshold);
    if (o_.gamma != 1.0) s += ", gamma " + number(o_.gamma);
    if (o_.contrast != 1.0) s += ", contrast " + number(o_.contrast);
    if (o_.brightness != 0.0) s += ", brightness " + number(o_.brightness);
    if (o_.invert) s += ", inverted";
    return s;
}

// ---- whole conversions ----

namespace {

// Pixels in memory as a source of rows.
bool decode_pixels(const unsigned char *pixels, unsigned w, unsigned h, std::size_t stride, int format,
                   RowSink &sink, std::string &err) {
    Header hd;
    hd.format = "pixels";
    hd.kind = format == EPD_PICTURE_GREY8 ? "grey" : format == EPD_PICTURE_RGB8 ? "RGB" : "RGBA";
    hd.width = w;
    hd.height = h;
    unsigned mw, mh;
    err = sink.begin(hd, mw, mh);
    if (!err.empty()) return false;
    sink.size(w, h);
    const unsigned channels = unsigned(format);
    static const std::vector<float> lut = [] {
        std::vector<float> l(256);
        for (unsigned i = 0; i < 256; ++i) l[i] = srgb_to_linear(float(i) / 255.0f);
        return l;
    }();
    constexpr float wr = 0.2126f, wg = 0.7152f, wb = 1.0f - 0.2126f - 0.7152f;
    std::vector<float> lum(w);
    const unsigned end = std::min(sink.end_row(), h);
    for (unsigned y = sink.first_row(); y < end; ++y) {
        const unsigned char *p = pixels + stride * y;
        for (unsigned x = 0; x < w; ++x, p += channels) {
            float l = channels == 1 ? lut[p[0]] : wr * lut[p[0]] + wg * lut[p[1]] + wb * lut[p[2]];
            if (channels == 4) {
                const float a = float(p[3]) / 255.0f;
                l = a * l + (1.0f - a);
            }
            lum[x] = l;
        }
        sink.row(y, lum.data());
    }
    return true;
}

} // namespace

bool decode_any(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err) {
    const char *f = sniff(data, size);
    if (!f) {
        err = size == 0 ? "empty, not a picture (PNG, JPEG or WebP)"
                        : "not a picture this program reads (PNG, JPEG or WebP)";
        return false;
    }
    if (std::strcmp(f, "PNG") == 0) return decode_png(data, size, sink, err);
    if (std::strcmp(f, "JPEG") == 0) return decode_jpeg(data, size, sink, err);
    return decode_webp(data, size, sink, err);
}

bool convert(const Input &in, const epd_picture_options &o, std::vector<std::uint8_t> &ink,
             Converter::Info &info, std::string &err) {
    err = Converter::check_options(o);
    if (!err.empty()) return false;
    Converter c(o);
    const bool ok = in.pixels ? decode_pixels(in.pixels, in.width, in.height, in.stride, in.format, c, err)
                              : decode_any(in.data, in.size, c, err);
    if (!ok || !c.finish(ink, err)) return false;
    info = c.info();
    return true;
}

Converter::Info Converter::info() const {
    Info i;
    i.header = header_;
    i.shown_w = shown_w_;
    i.shown_h = shown_h_;
    i.x = place_x_;
    i.y = place_y_;
    i.w = place_w_;
    i.h = place_h_;
    i.summary = summary();
    return i;
}

std::vector<std::uint8_t> pack_bits(const std::vector<std::uint8_t> &ink, unsigned w, unsigned h,
                                    int polarity) {
    const std::size_t stride = (w + 7) / 8;
    const bool ones_are_ink = polarity == EPD_PICTURE_INK;
    std::vector<std::uint8_t> out(stride * h, ones_are_ink ? 0x00 : 0xFF);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const bool one = (ink[std::size_t(y) * w + x] != 0) == ones_are_ink;
            std::uint8_t &b = out[y * stride + x / 8];
            const std::uint8_t bit = std::uint8_t(0x80u >> (x % 8));
            b = one ? std::uint8_t(b | bit) : std::uint8_t(b & ~bit);
        }
    return out;
}

bool probe(const unsigned char *data, std::size_t size, const epd_picture_options &o, Converter::Info &info,
           std::string &err) {
    // The decoder stops at the first question the sink answers no to.
    Converter c(o);
    c.probe_only_ = true;
    struct Refuse : RowSink {
        Converter &c;
        explicit Refuse(Converter &cc) : c(cc) {}
        std::string begin(const Header &h, unsigned &mw, unsigned &mh) override {
            const std::string why = c.begin(h, mw, mh);
            return why.empty() ? std::string("\x01") : why;
        }
        void size(unsigned, unsigned) override {}
        unsigned first_row() const override { return 0; }
        unsigned end_row() const override { return 0; }
        void row(unsigned, const float *) override {}
    } r(c);
    const bool ok = decode_any(data, size, r, err);
    if (ok || err != "\x01") {
        if (ok) err = "the picture was decoded instead of probed";
        return false;
    }
    err.clear();
    info.header = c.header_;
    info.shown_w = c.shown_w_;
    info.shown_h = c.shown_h_;
    return true;
}

} // namespace epdpic
