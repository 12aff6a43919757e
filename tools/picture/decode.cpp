// The decoders: PNG through libpng, JPEG through libjpeg-turbo, WebP through
// libwebp, the recorded orientation through libexif. Each hands its rows to
// the conversion as linear-light luminance as they come, so no decoded
// picture is ever held whole, and stops as soon as the conversion has the
// rows it needs: data after the last row (a zlib stream that goes on with
// gigabytes of zeros, trailing junk) is never looked at.
#include "decode.h"

#include <jpeglib.h>
// jpeglib.h first: jerror.h needs its types.
#include <jerror.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace epdpic {

namespace {

// What a decoder may hold beyond its rows: libjpeg's whole-picture
// coefficient buffers of a progressive file, an interlaced PNG, libwebp's
// lossless picture. Together with the input (at most 128 MiB) this keeps a
// run under 256 MiB resident.
constexpr std::size_t kMaxDecoderBytes = std::size_t{96} << 20;
// A progressive JPEG of more scans than this is refused: each scan passes
// over the whole picture, and a few hundred bytes can hold thousands.
constexpr int kMaxJpegScans = 500;
// EXIF blocks larger than this are not read for their orientation.
constexpr std::size_t kMaxExifBytes = std::size_t{1} << 20;

// Luminance weights of linear sRGB (Rec. 709 primaries); the blue one makes
// the sum exactly 1 so that grey stays its own value.
constexpr float kWr = 0.2126f, kWg = 0.7152f, kWb = 1.0f - 0.2126f - 0.7152f;

std::string mib(std::size_t n) { return std::to_string(n >> 20) + " MiB"; }

std::string megapixels(std::uint64_t w, std::uint64_t h) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", double(w) * double(h) / 1e6);
    return b;
}

// Encoded value -> linear light, for every value of 8 or 16 bits.
struct Curve {
    std::vector<float> lut;
    // gamma 0: sRGB; else the value is light^(gamma), as a PNG gAMA says.
    Curve(unsigned bits, double gamma) : lut(std::size_t{1} << bits) {
        const double max = double(lut.size() - 1);
        for (std::size_t i = 0; i < lut.size(); ++i) {
            const double v = double(i) / max;
            lut[i] = gamma > 0 ? float(std::pow(v, 1.0 / gamma)) : srgb_to_linear(float(v));
        }
    }
};

// One row of samples (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA; 8 or 16 bits,
// 16-bit high byte first) to luminance laid on white.
void to_luminance(const unsigned char *in, unsigned w, unsigned channels, bool sixteen, const Curve &curve,
                  float *out) {
    const float *lut = curve.lut.data();
    const float amax = sixteen ? 65535.0f : 255.0f;
    for (unsigned x = 0; x < w; ++x) {
        unsigned s[4];
        for (unsigned c = 0; c < channels; ++c)
            s[c] = sixteen ? (unsigned(in[2 * (x * channels + c)]) << 8) | in[2 * (x * channels + c) + 1]
                           : in[x * channels + c];
        float l = channels >= 3 ? kWr * lut[s[0]] + kWg * lut[s[1]] + kWb * lut[s[2]] : lut[s[0]];
        if (channels == 2 || channels == 4) {
            // Alpha is coverage: the picture's light where it covers, the
            // paper's white where it does not.
            const float a = float(s[channels - 1]) / amax;
            l = a * l + (1.0f - a);
        }
        out[x] = l;
    }
}

// ---- PNG ----

struct PngSource {
    const unsigned char *data;
    std::size_t size, pos;
    char message[200];
};

[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
    auto *src = static_cast<PngSource *>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", msg);
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (n > src->size - src->pos) png_error(png, "the file ends early");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

struct PngGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

bool decode_png(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err) {
    PngSource src{data, size, 0, {0}};
    PngGuard g;
    g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_fail, png_quiet);
    if (g.png) g.info = png_create_info_struct(g.png);
    if (!g.png || !g.info) {
        err = "out of memory";
        return false;
    }
    // Everything that lives across the decode is made before setjmp, so a
    // libpng error skips no destructor.
    std::vector<unsigned char> buffer;
    std::vector<float> lum;
    std::string refused;
    Header h;
    h.format = "PNG";
    png_set_read_fn(g.png, &src, png_read_mem);
    // libpng's own bounds on what it allocates for ancillary chunks.
    png_set_user_limits(g.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(g.png, 8u << 20);
    if (setjmp(png_jmpbuf(g.png))) {
        err = refused.empty() ? "damaged or truncated PNG (" + std::string(src.message) + ")" : refused;
        return false;
    }
    png_read_info(g.png, g.info);
    png_uint_32 w = 0, hh = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(g.png, g.info, &w, &hh, &depth, &type, &interlace, nullptr, nullptr);
    h.width = w;
    h.height = hh;
    if (interlace != PNG_INTERLACE_NONE) h.kind = "interlaced";
#ifdef PNG_eXIf_SUPPORTED
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    if (png_get_eXIf_1(g.png, g.info, &exif_size, &exif) != 0 && exif)
        h.orientation = exif_orientation(exif, exif_size);
#endif
    unsigned min_w = 0, min_h = 0;
    refused = sink.begin(h, min_w, min_h);
    if (!refused.empty()) png_longjmp(g.png, 1);

    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(g.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(g.png);
    if (png_get_valid(g.png, g.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(g.png);
    const int passes = png_set_interlace_handling(g.png);
    png_read_update_info(g.png, g.info);
    const unsigned channels = png_get_channels(g.png, g.info);
    const bool sixteen = png_get_bit_depth(g.png, g.info) == 16;
    const std::size_t rowbytes = png_get_rowbytes(g.png, g.info);

    // The encoding: an sRGB chunk, or a gAMA chunk's power law, or else sRGB,
    // 16-bit samples as well (a 16-bit file without a gamma of its own is
    // taken as sRGB-encoded like an 8-bit one).
    double gamma = 0;
    png_fixed_point file_gamma = 0;
    if (!png_get_valid(g.png, g.info, PNG_INFO_sRGB) && png_get_gAMA_fixed(g.png, g.info, &file_gamma) != 0 &&
        file_gamma > 0 && std::abs(file_gamma - 45455) > 450)
        gamma = file_gamma / 100000.0;
    const Curve curve(sixteen ? 16 : 8, gamma);

    sink.size(w, hh);
    const unsigned first = sink.first_row(), end = std::min<unsigned>(sink.end_row(), hh);
    lum.resize(w);
    if (passes == 1) {
        buffer.resize(rowbytes);
        for (unsigned y = 0; y < end; ++y) {
            png_read_row(g.png, buffer.data(), nullptr);
            if (y < first) continue;
            to_luminance(buffer.data(), w, channels, sixteen, curve, lum.data());
            sink.row(y, lum.data());
        }
    } else {
        // Adam7 fills every row in each of its seven passes: the whole
        // picture is needed at once.
        if (rowbytes > kMaxDecoderBytes / hh) {
            refused = "an interlaced PNG of " + megapixels(w, hh) + " megapixels needs more than " +
                      mib(kMaxDecoderBytes) + " to decode; save it without interlacing";
            png_longjmp(g.png, 1);
        }
        buffer.resize(rowbytes * hh);
        std::vector<png_bytep> rows(hh);
        for (unsigned y = 0; y < hh; ++y) rows[y] = buffer.data() + rowbytes * y;
        png_read_image(g.png, rows.data());
        for (unsigned y = first; y < end; ++y) {
            to_luminance(rows[y], w, channels, sixteen, curve, lum.data());
            sink.row(y, lum.data());
        }
    }
    // Not png_read_end: what follows the rows is of no use here.
    return true;
}

// ---- JPEG ----

namespace {

struct JpegErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
};

[[noreturn]] void jpeg_fail(j_common_ptr c) {
    auto *e = reinterpret_cast<JpegErr *>(c->err);
    char m[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, m);
    const int code = c->err->msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
        const auto *d = reinterpret_cast<j_decompress_ptr>(c);
        std::snprintf(e->message, sizeof e->message,
                      "a %s JPEG of %s megapixels needs more than %s to decode",
                      d->progressive_mode ? "progressive" : "baseline",
                      megapixels(d->image_width, d->image_height).c_str(), mib(kMaxDecoderBytes).c_str());
    } else {
        std::snprintf(e->message, sizeof e->message, "damaged or truncated JPEG (%s)", m);
    }
    std::longjmp(e->jump, 1);
}

// libjpeg reports damage it can paper over (the data ends early, a bad
// Huffman code, a marker in the middle of the data) as warnings and goes on
// with grey: here such a file is refused. Harmless oddities stay warnings.
void jpeg_message(j_common_ptr c, int level) {
    if (level != -1) return;
    const int code = c->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_MUST_RESYNC)
        jpeg_fail(c);
    c->err->num_warnings++;
}

struct JpegProgress {
    jpeg_progress_mgr pub;
    JpegErr *err;
};

void jpeg_scans(j_common_ptr c) {
    auto *d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) {
        auto *e = reinterpret_cast<JpegErr *>(c->err);
        std::snprintf(e->message, sizeof e->message, "a JPEG of more than %d scans is refused",
                      kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

// The largest of its APP1 markers' EXIF orientation.
unsigned jpeg_orientation(const jpeg_decompress_struct &d) {
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exif_orientation(m->data, m->data_length);
    return 1;
}

} // namespace

bool decode_jpeg(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err) {
    jpeg_decompress_struct d;
    JpegErr e;
    JpegProgress progress;
    std::memset(&d, 0, sizeof d);
    std::memset(&e, 0, sizeof e);
    std::memset(&progress, 0, sizeof progress);
    std::vector<unsigned char> buffer;
    std::vector<float> lum;
    std::string refused;
    Header h;
    h.format = "JPEG";
    d.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = jpeg_fail;
    e.pub.emit_message = jpeg_message;
    if (setjmp(e.jump)) {
        err = refused.empty() ? std::string(e.message) : refused;
        if (d.mem) jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    d.mem->max_memory_to_use = long(kMaxDecoderBytes);
    progress.pub.progress_monitor = jpeg_scans;
    progress.err = &e;
    d.progress = &progress.pub;
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    h.width = d.image_width;
    h.height = d.image_height;
    h.orientation = jpeg_orientation(d);
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    const bool grey = d.jpeg_color_space == JCS_GRAYSCALE;
    h.kind = d.progressive_mode ? "progressive" : "baseline";
    if (cmyk) h.kind += ", CMYK";
    if (grey) h.kind += ", grey";
    unsigned min_w = 0, min_h = 0;
    refused = sink.begin(h, min_w, min_h);
    if (!refused.empty()) std::longjmp(e.jump, 1);

    // Shrink in the decoder by M/8, the smallest M that still gives the
    // conversion the size it asked for.
    unsigned m = 8;
    if (min_w > 0 && min_h > 0)
        for (m = 1; m < 8; ++m)
            if ((std::uint64_t(h.width) * m + 7) / 8 >= min_w &&
                (std::uint64_t(h.height) * m + 7) / 8 >= min_h)
                break;
    d.scale_num = m;
    d.scale_denom = 8;
    d.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    const unsigned w = d.output_width, hh = d.output_height, channels = unsigned(d.output_components);
    sink.size(w, hh);
    const unsigned first = sink.first_row(), end = std::min<unsigned>(sink.end_row(), hh);
    const Curve curve(8, 0);
    buffer.resize(std::size_t(w) * channels);
    lum.resize(w);
    // An Adobe file stores CMYK inverted (0 is full ink); others as is.
    const bool inverted = d.saw_Adobe_marker != 0;
    if (first > 0) jpeg_skip_scanlines(&d, first);
    for (unsigned y = first; y < end; ++y) {
        JSAMPROW row = buffer.data();
        while (d.output_scanline == y) jpeg_read_scanlines(&d, &row, 1);
        if (channels == 4) {
            // No colour profile is applied: each of R, G, B is what is left of
            // white after its ink and the black, taken as sRGB-encoded.
            unsigned char *p = buffer.data();
            for (unsigned x = 0; x < w; ++x, p += 4) {
                unsigned c = p[0], mm = p[1], yy = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    mm = 255 - mm;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                p[0] = static_cast<unsigned char>((c * k + 127) / 255);
                p[1] = static_cast<unsigned char>((mm * k + 127) / 255);
                p[2] = static_cast<unsigned char>((yy * k + 127) / 255);
                p[3] = 255;
            }
            to_luminance(buffer.data(), w, 4, false, curve, lum.data()); // alpha 255: opaque
        } else {
            to_luminance(buffer.data(), w, channels, false, curve, lum.data());
        }
        sink.row(y, lum.data());
    }
    // Not jpeg_finish_decompress: what follows the rows is of no use here.
    jpeg_abort_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// ---- WebP ----

namespace {

const char *webp_status(VP8StatusCode s) {
    switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bad bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file ends early";
    default:
        return "unknown error";
    }
}

unsigned webp_orientation(const unsigned char *data, std::size_t size) {
    WebPData wd{data, size};
    WebPDemuxer *demux = WebPDemux(&wd);
    if (!demux) return 1;
    unsigned o = 1;
    WebPChunkIterator it;
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) &&
        WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        o = exif_orientation(it.chunk.bytes, it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    WebPDemuxDelete(demux);
    return o;
}

struct WebPGuard {
    WebPDecoderConfig *c;
    ~WebPGuard() { WebPFreeDecBuffer(&c->output); }
};

} // namespace

bool decode_webp(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        err = "the WebP decoder does not match its header";
        return false;
    }
    WebPGuard guard{&config};
    VP8StatusCode s = WebPGetFeatures(data, size, &config.input);
    if (s != VP8_STATUS_OK) {
        err = std::string("damaged or truncated WebP (") + webp_status(s) + ")";
        return false;
    }
    const WebPBitstreamFeatures &f = config.input;
    if (f.has_animation) {
        err = "an animated WebP is not a picture that can be shown here";
        return false;
    }
    Header h;
    h.format = "WebP";
    h.width = unsigned(f.width);
    h.height = unsigned(f.height);
    h.kind = f.format == 2 ? "lossless" : "lossy";
    if (f.has_alpha) h.kind += ", alpha";
    h.orientation = webp_orientation(data, size);
    unsigned min_w = 0, min_h = 0;
    const std::string refused = sink.begin(h, min_w, min_h);
    if (!refused.empty()) {
        err = refused;
        return false;
    }
    // The lossless decoder keeps the whole picture, four bytes a pixel.
    if (f.format != 1 && std::uint64_t(h.width) * h.height * 4 > kMaxDecoderBytes) {
        err = "a lossless WebP of " + megapixels(h.width, h.height) + " megapixels needs more than " +
              mib(kMaxDecoderBytes) + " to decode";
        return false;
    }
    unsigned w = h.width, hh = h.height;
    if (min_w > 0 && min_h > 0 && (min_w < w || min_h < hh)) {
        // libwebp scales while decoding to any size: keep the aspect, at
        // least what was asked for.
        const double s_ = std::max(double(min_w) / w, double(min_h) / hh);
        w = std::clamp(unsigned(std::ceil(w * s_)), min_w, h.width);
        hh = std::clamp(unsigned(std::ceil(hh * s_)), min_h, h.height);
        config.options.use_scaling = 1;
        config.options.scaled_width = int(w);
        config.options.scaled_height = int(hh);
    }
    sink.size(w, hh);
    unsigned first = sink.first_row(), end = std::min<unsigned>(sink.end_row(), hh);
    const bool alpha = f.has_alpha != 0;
    const unsigned channels = alpha ? 4 : 3;
    if (!config.options.use_scaling && std::uint64_t(w) * hh * channels > kMaxDecoderBytes) {
        // Decoded whole it would not fit: only the rows of use (from an even
        // row, as the lossy format's colour is kept at half height).
        first &= ~1u;
        config.options.use_cropping = 1;
        config.options.crop_left = 0;
        config.options.crop_top = int(first);
        config.options.crop_width = int(w);
        config.options.crop_height = int(end - first);
    } else {
        first = 0;
    }
    config.options.use_threads = 1;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    s = WebPDecode(data, size, &config);
    if (s != VP8_STATUS_OK) {
        err = std::string("damaged or truncated WebP (") + webp_status(s) + ")";
        return false;
    }
    const WebPRGBABuffer &out = config.output.u.RGBA;
    const Curve curve(8, 0);
    std::vector<float> lum(w);
    for (unsigned y = std::max(first, sink.first_row()); y < end; ++y) {
        to_luminance(out.rgba + std::size_t(out.stride) * (y - first), w, channels, false, curve, lum.data());
        sink.row(y, lum.data());
    }
    return true;
}

// ---- EXIF, sniffing, the end of a picture ----

unsigned exif_orientation(const unsigned char *data, std::size_t size) {
    if (size < 8 || size > kMaxExifBytes) return 1;
    // libexif wants the "Exif\0\0" header in front of the TIFF structure.
    std::vector<unsigned char> block;
    if (std::memcmp(data, "Exif\0\0", 6) != 0) {
        block.assign({'E', 'x', 'i', 'f', 0, 0});
        block.insert(block.end(), data, data + size);
        data = block.data();
        size = block.size();
    }
    ExifData *ed = exif_data_new();
    if (!ed) return 1;
    // Read the tag as it is: no repairs, no maker notes.
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(ed, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(ed, data, unsigned(size));
    unsigned o = 1;
    ExifEntry *e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data && e->size >= 2) {
        const unsigned v = exif_get_short(e->data, exif_data_get_byte_order(ed));
        if (v >= 1 && v <= 8) o = v;
    }
    exif_data_unref(ed);
    return o;
}

const char *sniff(const unsigned char *d, std::size_t n) {
    if (n >= 8 && png_sig_cmp(d, 0, 8) == 0) return "PNG";
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "JPEG";
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return "WebP";
    return nullptr;
}

float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

float linear_to_srgb(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

} // namespace epdpic
