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
void to_luminance_lut(const unsigned char *in, unsigned w, unsigned channels, bool sixteen, const float *lut,
                      float *out) {
    const float amax = sixteen ? 65535.0f : 255.0f;
    for (unsigned x = 0; x < w; ++x) {
        unsigned s[4] = {0, 0, 0, 0};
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

void to_luminance(const unsigned char *in, unsigned w, unsigned channels, bool sixteen, const Curve &curve,
                  float *out) {
    to_luminance_lut(in, w, channels, sixteen, curve.lut.data(), out);
}

// ---- PNG ----

// libpng's push reader: the file goes in by small pieces, and feeding stops
// the moment the last row is out. (The pull reader, after the last row,
// inflates the rest of the zlib stream to check its end: gigabytes of zeros
// for a bomb.) A piece of 4 KiB inflates to at most about 4 MiB.
constexpr std::size_t kPngPiece = 4096;

struct PngRead {
    RowSink *sink = nullptr;
    std::string refused;
    char message[200] = {0};
    std::vector<unsigned char> image; // interlaced: the whole picture
    std::vector<float> lum;
    std::vector<float> curve;
    Header header; // here, not in the callback: a libpng error jumps over the callback's frame
    unsigned w = 0, h = 0, channels = 0, first = 0, end = 0, rows = 0;
    std::size_t rowbytes = 0, pos = 0;
    unsigned orientation = 1;
    bool sixteen = false, interlaced = false, done = false;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
    auto *r = static_cast<PngRead *>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", msg);
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_info_ready(png_structp png, png_infop info) {
    auto *r = static_cast<PngRead *>(png_get_progressive_ptr(png));
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    Header &hd = r->header;
    hd.format = "PNG";
    hd.width = w;
    hd.height = h;
    r->interlaced = interlace != PNG_INTERLACE_NONE;
    if (r->interlaced) hd.kind = "interlaced";
    hd.orientation = r->orientation;
    unsigned min_w = 0, min_h = 0;
    r->refused = r->sink->begin(hd, min_w, min_h);
    if (!r->refused.empty()) png_longjmp(png, 1);

    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    r->w = w;
    r->h = h;
    r->channels = png_get_channels(png, info);
    r->sixteen = png_get_bit_depth(png, info) == 16;
    r->rowbytes = png_get_rowbytes(png, info);

    // The encoding: an sRGB chunk, or a gAMA chunk's power law, or else sRGB,
    // 16-bit samples as well (a 16-bit file without a gamma of its own is
    // taken as sRGB-encoded like an 8-bit one).
    double gamma = 0;
    png_fixed_point file_gamma = 0;
    if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA_fixed(png, info, &file_gamma) != 0 &&
        file_gamma > 0 && std::abs(file_gamma - 45455) > 450)
        gamma = file_gamma / 100000.0;
    r->curve = Curve(r->sixteen ? 16 : 8, gamma).lut;

    r->sink->size(w, h);
    r->first = r->sink->first_row();
    r->end = std::min<unsigned>(r->sink->end_row(), h);
    r->lum.resize(w);
    if (r->interlaced) {
        // Adam7 fills every row in each of its seven passes: the whole
        // picture is needed at once.
        if (r->rowbytes > kMaxDecoderBytes / h) {
            r->refused = "an interlaced PNG of " + megapixels(w, h) + " megapixels needs more than " +
                         mib(kMaxDecoderBytes) + " to decode; save it without interlacing";
            png_longjmp(png, 1);
        }
        r->image.assign(r->rowbytes * h, 0);
    }
    if (r->end == 0) r->done = true;
}

void png_convert_row(PngRead *r, const unsigned char *row, unsigned y) {
    to_luminance_lut(row, r->w, r->channels, r->sixteen, r->curve.data(), r->lum.data());
    r->sink->row(y, r->lum.data());
}

void png_row_ready(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto *r = static_cast<PngRead *>(png_get_progressive_ptr(png));
    if (r->done || y >= r->h) return;
    if (!r->interlaced) {
        if (row && y >= r->first && y < r->end) png_convert_row(r, row, y);
        if (y + 1 >= r->end) r->done = true;
        return;
    }
    png_progressive_combine_row(png, &r->image[r->rowbytes * y], row);
    // The last pass with rows in it completes the picture: pass 6 holds
    // the odd rows, pass 5 the rest of a picture one row tall.
    const int last = r->h > 1 ? 6 : 5;
    if (pass == last && (y + 1 >= r->h || (last == 6 && y + 2 >= r->h))) {
        for (unsigned yy = r->first; yy < r->end; ++yy) png_convert_row(r, &r->image[r->rowbytes * yy], yy);
        r->done = true;
    }
}

void png_end_ready(png_structp png, png_infop) {
    auto *r = static_cast<PngRead *>(png_get_progressive_ptr(png));
    if (!r->done && r->interlaced) {
        for (unsigned yy = r->first; yy < r->end; ++yy) png_convert_row(r, &r->image[r->rowbytes * yy], yy);
        r->done = true;
    }
}

struct PngGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

namespace {

// The orientation of an eXIf chunk before the pixels. libpng's push reader
// does not keep eXIf, so the chunks are walked here (lengths and types only;
// the CRCs are libpng's to check).
unsigned png_exif_orientation(const unsigned char *d, std::size_t n) {
    std::size_t pos = 8;
    while (pos + 8 <= n) {
        const std::size_t len = std::size_t(d[pos]) << 24 | std::size_t(d[pos + 1]) << 16 |
                                std::size_t(d[pos + 2]) << 8 | d[pos + 3];
        const unsigned char *type = d + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || len > n - pos - 8) break;
        if (std::memcmp(type, "eXIf", 4) == 0) return exif_orientation(d + pos + 8, len);
        pos += 12 + len;
    }
    return 1;
}

} // namespace

bool decode_png(const unsigned char *data, std::size_t size, RowSink &sink, std::string &err) {
    PngRead r;
    r.sink = &sink;
    r.orientation = png_exif_orientation(data, size);
    PngGuard g;
    g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_fail, png_quiet);
    if (g.png) g.info = png_create_info_struct(g.png);
    if (!g.png || !g.info) {
        err = "out of memory";
        return false;
    }
    // libpng's own bounds on what it allocates for ancillary chunks.
    png_set_user_limits(g.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(g.png, 8u << 20);
    if (setjmp(png_jmpbuf(g.png))) {
        err = r.refused.empty() ? "damaged or truncated PNG (" + std::string(r.message) + ")" : r.refused;
        return false;
    }
    png_set_progressive_read_fn(g.png, &r, png_info_ready, png_row_ready, png_end_ready);
    while (!r.done && r.pos < size) {
        const std::size_t n = std::min(kPngPiece, size - r.pos);
        png_process_data(g.png, g.info, const_cast<unsigned char *>(data + r.pos), n);
        r.pos += n;
    }
    if (!r.done) {
        err = "damaged or truncated PNG (the file ends before its last row)";
        return false;
    }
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
    const Curve curve(8, 0);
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
