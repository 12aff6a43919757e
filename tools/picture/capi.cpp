// The C interface of epd_picture.h over the conversion.
#include "epd_picture.h"

#include "convert.h"
#include "epd_version.h"
#include "picture.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// snprintf cuts the text to n - 1 characters and still ends it with a zero, so n has to be the
// size of the whole array. The text goes in through "%s", so a percent sign in a message or path
// stays plain text.
void copy(char *dst, std::size_t n, const std::string &s) { std::snprintf(dst, n, "%s", s.c_str()); }

// The result is optional throughout this interface. Zeroing it first leaves its text fields as
// empty strings, so after a success `error` reads "".
void clear(epd_picture_result *r) {
    if (r) std::memset(r, 0, sizeof *r);
}

int fail(epd_picture_result *r, int status, const std::string &why) {
    if (r) copy(r->error, sizeof r->error, why);
    return status;
}

void fill(epd_picture_result *r, const epdpic::Converter::Info &i) {
    if (!r) return;
    copy(r->format, sizeof r->format, i.header.format);
    copy(r->kind, sizeof r->kind, i.header.kind);
    r->width = i.header.width;
    r->height = i.header.height;
    r->orientation = i.header.orientation;
    r->shown_width = i.shown_w;
    r->shown_height = i.shown_h;
    r->x = i.x;
    r->y = i.y;
    r->w = i.w;
    r->h = i.h;
    copy(r->summary, sizeof r->summary, i.summary);
}

// Shared end of the byte and pixel conversions; the callers have already cleared r. `out` is
// written only after converting and packing have both succeeded, so a refused picture leaves the
// caller's buffer as it was.
int run(const epdpic::Input &in, const epd_picture_options *options, unsigned char *out, std::size_t out_size,
        epd_picture_result *r) {
    epd_picture_options o;
    epd_picture_default_options(&o);
    // The caller's options replace the defaults as a whole, not field by field: a threshold left
    // at 0 stays 0 and is refused below.
    if (options) o = *options;
    // Must come before the size is computed: it limits both sides to 65535, which keeps `need` at
    // or below 8192 * 65535 bytes.
    const std::string bad = epdpic::Converter::check_options(o);
    if (!bad.empty()) return fail(r, EPD_PICTURE_BAD_INPUT, bad);
    const std::size_t need = epd_picture_output_size(&o);
    if (!out || out_size < need)
        return fail(
            r, EPD_PICTURE_BAD_INPUT,
            "the output takes " + std::to_string(need) + " bytes, not " + std::to_string(out ? out_size : 0));
    try {
        std::vector<std::uint8_t> ink;
        epdpic::Converter::Info info;
        std::string err;
        if (!epdpic::convert(in, o, ink, info, err)) return fail(r, EPD_PICTURE_BAD_INPUT, err);
        const std::vector<std::uint8_t> bytes = epdpic::pack_bits(ink, o.width, o.height, o.polarity);
        // pack_bits uses the same row stride as epd_picture_output_size, so bytes.size() equals
        // the `need` already checked against out_size. Change the two together.
        std::memcpy(out, bytes.data(), bytes.size());
        fill(r, info);
        return EPD_PICTURE_OK;
    } catch (const std::bad_alloc &) {
        return fail(r, EPD_PICTURE_FAILED, "out of memory");
    }
}

} // namespace

extern "C" {

void epd_picture_default_options(epd_picture_options *o) {
    if (!o) return;
    *o = epd_picture_options{};
    o->width = EPD_PICTURE_FRAME_WIDTH;
    o->height = EPD_PICTURE_FRAME_HEIGHT;
    o->placement = EPD_PICTURE_EXACT;
    // A switch, not an orientation value: nonzero makes the converter undo the orientation
    // recorded in the picture, 0 ignores it.
    o->orientation = 1;
    o->dither = EPD_PICTURE_THRESHOLD;
    // Grey 127 turns black and grey 128 white, as the cut lies half way between their light
    // levels.
    o->threshold = 128;
    // With exactly these three values the converter skips its tone step.
    o->gamma = 1.0;
    o->contrast = 1.0;
    o->brightness = 0.0;
    o->polarity = EPD_PICTURE_INK;
    o->input_wait_ms = epdpic::kDefaultInputWaitMs;
}

size_t epd_picture_output_size(const epd_picture_options *o) {
    // Each row is padded to whole bytes: 10 x 3 pixels take (10 + 7) / 8 = 2 bytes a row, 6 in
    // all.
    return o ? (std::size_t(o->width) + 7) / 8 * o->height : 0;
}

// The options are not checked here. Of them only orientation and rotate can alter the shown size,
// by swapping its sides on an odd number of quarter turns.
int epd_picture_probe(const void *data, size_t size, const epd_picture_options *options,
                      epd_picture_result *r) {
    clear(r);
    epd_picture_options o;
    epd_picture_default_options(&o);
    if (options) o = *options;
    if (!data && size) return fail(r, EPD_PICTURE_BAD_INPUT, "no bytes given");
    try {
        epdpic::Converter::Info info;
        std::string err;
        if (!epdpic::probe(static_cast<const unsigned char *>(data), size, o, info, err))
            return fail(r, EPD_PICTURE_BAD_INPUT, err);
        fill(r, info);
        return EPD_PICTURE_OK;
    } catch (const std::bad_alloc &) {
        return fail(r, EPD_PICTURE_FAILED, "out of memory");
    }
}

int epd_picture_convert_bytes(const void *data, size_t size, const epd_picture_options *options,
                              unsigned char *out, size_t out_size, epd_picture_result *r) {
    clear(r);
    if (!data && size) return fail(r, EPD_PICTURE_BAD_INPUT, "no bytes given");
    epdpic::Input in;
    in.data = static_cast<const unsigned char *>(data);
    in.size = size;
    return run(in, options, out, out_size, r);
}

int epd_picture_convert_file(const char *path, const epd_picture_options *options, unsigned char *out,
                             size_t out_size, epd_picture_result *r) {
    clear(r);
    if (!path || !*path) return fail(r, EPD_PICTURE_BAD_INPUT, "no file named");
    const unsigned wait = options ? options->input_wait_ms : epdpic::kDefaultInputWaitMs;
    std::string data, err;
    try {
        if (!epdpic::read_input(path, epdpic::kMaxPictureBytes, data, err, wait, true))
            return fail(r, EPD_PICTURE_BAD_INPUT, err);
    } catch (const std::bad_alloc &) {
        return fail(r, EPD_PICTURE_FAILED, "out of memory");
    }
    // This clears r again, so the path can only be put before the message afterwards. `data` must
    // outlive the call, which works on its bytes in place.
    const int status = epd_picture_convert_bytes(data.data(), data.size(), options, out, out_size, r);
    if (status != EPD_PICTURE_OK && r) {
        // Built as a separate string because copy then overwrites r->error, which is read here.
        const std::string why =
            std::string(std::strcmp(path, "-") == 0 ? "standard input" : path) + ": " + r->error;
        copy(r->error, sizeof r->error, why);
    }
    return status;
}

int epd_picture_convert_pixels(const unsigned char *pixels, unsigned width, unsigned height, size_t stride,
                               int format, const epd_picture_options *options, unsigned char *out,
                               size_t out_size, epd_picture_result *r) {
    clear(r);
    // Has to precede the stride test, which uses the format's value as the number of bytes per
    // pixel.
    if (format != EPD_PICTURE_GREY8 && format != EPD_PICTURE_RGB8 && format != EPD_PICTURE_RGBA8)
        return fail(r, EPD_PICTURE_BAD_INPUT, "unknown pixel format " + std::to_string(format));
    if (!pixels || width == 0 || height == 0) return fail(r, EPD_PICTURE_BAD_INPUT, "no pixels given");
    // A longer stride is fine, since the padding is skipped. The length of the buffer itself is
    // not known here: the caller must provide stride * (height - 1) bytes plus one full row of
    // pixels.
    if (stride < std::size_t(width) * unsigned(format))
        return fail(r, EPD_PICTURE_BAD_INPUT,
                    "a row of " + std::to_string(width) + " pixels takes more than " +
                        std::to_string(stride) + " bytes");
    epdpic::Input in;
    // A non-null `pixels` is what makes convert read rows from memory instead of decoding a file's
    // bytes.
    in.pixels = pixels;
    in.width = width;
    in.height = height;
    in.stride = stride;
    in.format = format;
    return run(in, options, out, out_size, r);
}

const char *epd_picture_version(void) { return EPD_VERSION; }

} // extern "C"
