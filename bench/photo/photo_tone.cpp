// The tonal error of one-bit renderings of a photograph, as the eye sees a
// one-bit panel: the share of white in a small area is the light it
// reflects. Both the photograph (linear luminance, fitted to the panel as
// epd_show --fit places it, by an exact area average at full resolution) and
// each rendering (white 1, ink 0) are blurred with a Gaussian of sigma 1.5
// pixels; the error is the RMS difference over the picture's area (the
// margins left out), and the mean is the mean light over that area.
//
//   photo_tone PHOTO RENDERING... prints: name  mean  then for each
//   rendering: mean  rms
#include "convert.h"
#include "decode.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned W = 800, H = 480;

// The photograph's rows, area-averaged in double into its fitted size.
struct Reference final : epdpic::RowSink {
    unsigned sw = 0, sh = 0, ox = 0, oy = 0, iw = 0, ih = 0;
    std::vector<double> acc; // sw x sh
    std::vector<double> row_acc;

    std::string begin(const epdpic::Header &h, unsigned &mw, unsigned &mh) override {
        mw = mh = 0; // the stored size: no shrinking in the decoder
        iw = h.width;
        ih = h.height;
        if (std::uint64_t(iw) * H >= std::uint64_t(W) * ih) {
            sw = W;
            sh = unsigned((std::uint64_t(ih) * W * 2 + iw) / (2 * std::uint64_t(iw)));
        } else {
            sh = H;
            sw = unsigned((std::uint64_t(iw) * H * 2 + ih) / (2 * std::uint64_t(ih)));
        }
        ox = (W - sw) / 2;
        oy = (H - sh) / 2;
        acc.assign(std::size_t(sw) * sh, 0.0);
        row_acc.assign(sw, 0.0);
        return "";
    }
    void size(unsigned, unsigned) override {}
    unsigned first_row() const override { return 0; }
    unsigned end_row() const override { return ih; }
    void row(unsigned y, const float *lum) override {
        const double fx = double(iw) / sw, fy = double(ih) / sh;
        std::fill(row_acc.begin(), row_acc.end(), 0.0);
        for (unsigned x = 0; x < iw; ++x) {
            // Source pixel [x, x+1) in output units [x/fx, (x+1)/fx).
            const double a = x / fx, b = (x + 1) / fx;
            for (unsigned o = unsigned(a); o < sw && o < b; ++o) {
                const double cover = std::min(b, o + 1.0) - std::max(a, double(o));
                if (cover > 0) row_acc[o] += cover * lum[x];
            }
        }
        const double a = y / fy, b = (y + 1) / fy;
        for (unsigned o = unsigned(a); o < sh && o < b; ++o) {
            const double cover = std::min(b, o + 1.0) - std::max(a, double(o));
            if (cover <= 0) continue;
            double *dst = &acc[std::size_t(o) * sw];
            for (unsigned x = 0; x < sw; ++x) dst[x] += cover * row_acc[x];
        }
    }
    // The panel: white with the photograph's light in its place.
    std::vector<double> canvas() const {
        std::vector<double> c(std::size_t(W) * H, 1.0);
        for (unsigned y = 0; y < sh; ++y)
            for (unsigned x = 0; x < sw; ++x)
                c[std::size_t(oy + y) * W + ox + x] = acc[std::size_t(y) * sw + x];
        return c;
    }
};

std::vector<double> blur(const std::vector<double> &in) {
    const double sigma = 1.5;
    const int r = 5;
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (std::size_t j = 0; j < k.size(); ++j) {
        const double i = double(j) - r;
        sum += k[j] = std::exp(-i * i / (2 * sigma * sigma));
    }
    for (double &v : k) v /= sum;
    std::vector<double> mid(in.size()), out(in.size());
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            double v = 0;
            for (std::size_t j = 0; j < k.size(); ++j)
                v += k[j] * in[std::size_t(y) * W + unsigned(std::clamp(int(x) + int(j) - r, 0, int(W) - 1))];
            mid[std::size_t(y) * W + x] = v;
        }
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            double v = 0;
            for (std::size_t j = 0; j < k.size(); ++j)
                v +=
                    k[j] * mid[std::size_t(unsigned(std::clamp(int(y) + int(j) - r, 0, int(H) - 1))) * W + x];
            out[std::size_t(y) * W + x] = v;
        }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: photo_tone PHOTO RENDERING.png...\n");
        return 2;
    }
    std::string data, err;
    if (!epdpic::read_input(argv[1], epdpic::kMaxPictureBytes, data, err)) {
        std::fprintf(stderr, "photo_tone: %s\n", err.c_str());
        return 2;
    }
    Reference ref;
    if (!epdpic::decode_any(reinterpret_cast<const unsigned char *>(data.data()), data.size(), ref, err)) {
        std::fprintf(stderr, "photo_tone: %s: %s\n", argv[1], err.c_str());
        return 2;
    }
    const std::vector<double> want = ref.canvas(), want_blur = blur(want);
    auto over_picture = [&](auto f) {
        for (unsigned y = ref.oy; y < ref.oy + ref.sh; ++y)
            for (unsigned x = ref.ox; x < ref.ox + ref.sw; ++x) f(std::size_t(y) * W + x);
    };
    const double n = double(ref.sw) * ref.sh;
    double mean = 0;
    over_picture([&](std::size_t i) { mean += want[i]; });
    std::printf("%.4f", mean / n);
    for (int a = 2; a < argc; ++a) {
        epdpic::Gray g;
        if (!epdpic::read_png(argv[a], g, err) || g.width != W || g.height != H) {
            std::fprintf(stderr, "photo_tone: %s: %s\n", argv[a],
                         err.empty() ? "not 800 x 480" : err.c_str());
            return 2;
        }
        std::vector<double> got(g.px.size());
        for (std::size_t i = 0; i < got.size(); ++i) got[i] = g.px[i] >= 128 ? 1.0 : 0.0;
        const std::vector<double> got_blur = blur(got);
        double m = 0, e = 0;
        over_picture([&](std::size_t i) {
            m += got[i];
            e += (got_blur[i] - want_blur[i]) * (got_blur[i] - want_blur[i]);
        });
        std::printf(" %.4f %.4f", m / n, std::sqrt(e / n));
    }
    std::printf("\n");
    return 0;
}
