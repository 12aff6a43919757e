// Writing photo fixtures as cameras and programs make them: JPEG (baseline
// or progressive; grey, YCbCr or Adobe CMYK) through libjpeg, WebP (lossy,
// lossless, alpha) through libwebp, an EXIF block with an orientation, PNGs
// carrying one, and a PNG whose zlib stream goes on far past its rows.
#pragma once

#include <cstdio> // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace phototest {

// 8-bit samples, `channels` a pixel (1 grey, 3 RGB, 4 RGBA or CMYK), row-major.
struct Pixels {
    unsigned w = 0, h = 0, channels = 1;
    std::vector<std::uint8_t> s;
    std::uint8_t *at(unsigned x, unsigned y) { return &s[(std::size_t(y) * w + x) * channels]; }
};

// The smallest EXIF block that records an orientation: "Exif\0\0", a
// big-endian TIFF header, one IFD with one entry (0x0112, SHORT, 1).
inline std::string exif_block(unsigned orientation, bool with_header = true) {
    std::string e = with_header ? std::string("Exif\0\0", 6) : std::string();
    const unsigned char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8, // header, IFD at 8
                                  0,    1,                       // one entry
                                  0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, (unsigned char)orientation,
                                  0,    0,           // orientation
                                  0,    0,    0, 0}; // no next IFD
    e.append(reinterpret_cast<const char *>(tiff), sizeof tiff);
    return e;
}

struct JpegSpec {
    int quality = 95;
    bool progressive = false;
    bool full_chroma = true; // 4:4:4, so sharp edges keep their place
    std::string exif;        // an APP1 block ("Exif\0\0..."), or none
};

// A JPEG of w x h pixels of `channels` (1 grey, 3 RGB stored YCbCr, 4 CMYK
// stored Adobe style, inverted: 255 no ink), each row made by row(y, out):
// no picture of any size is held whole.
template <typename RowFn>
std::string write_jpeg_rows(unsigned w, unsigned h, unsigned channels, RowFn row_of,
                            const JpegSpec &spec = {}) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = int(channels);
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.full_chroma && channels >= 3)
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (spec.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (!spec.exif.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(spec.exif.data()),
                          unsigned(spec.exif.size()));
    std::vector<std::uint8_t> row(std::size_t(w) * channels);
    while (c.next_scanline < c.image_height) {
        row_of(c.next_scanline, row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char *>(mem), size);
    std::free(mem);
    return out;
}

inline std::string write_jpeg(const Pixels &p, const JpegSpec &spec = {}) {
    return write_jpeg_rows(
        p.w, p.h, p.channels,
        [&](unsigned y, std::uint8_t *out) {
            std::memcpy(out, &p.s[std::size_t(y) * p.w * p.channels], std::size_t(p.w) * p.channels);
        },
        spec);
}

// A WebP of RGB (3) or RGBA (4) pixels; quality < 0: lossless. With `exif`,
// in the extended format with an EXIF chunk (the TIFF data, no header).
inline std::string write_webp(const Pixels &p, float quality, const std::string &exif = "") {
    std::uint8_t *out = nullptr;
    const int stride = int(p.w * p.channels);
    std::size_t n;
    if (p.channels == 4)
        n = quality < 0 ? WebPEncodeLosslessRGBA(p.s.data(), int(p.w), int(p.h), stride, &out)
                        : WebPEncodeRGBA(p.s.data(), int(p.w), int(p.h), stride, quality, &out);
    else
        n = quality < 0 ? WebPEncodeLosslessRGB(p.s.data(), int(p.w), int(p.h), stride, &out)
                        : WebPEncodeRGB(p.s.data(), int(p.w), int(p.h), stride, quality, &out);
    std::string webp(reinterpret_cast<char *>(out), n);
    WebPFree(out);
    if (exif.empty()) return webp;
    WebPMux *mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const std::uint8_t *>(webp.data()), webp.size()};
    const WebPData chunk{reinterpret_cast<const std::uint8_t *>(exif.data()), exif.size()};
    WebPMuxSetImage(mux, &image, 1);
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    WebPData assembled{nullptr, 0};
    WebPMuxAssemble(mux, &assembled);
    std::string with(reinterpret_cast<const char *>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return with;
}

// An 8-bit grey or RGB PNG, with an eXIf chunk before the pixels when
// `exif` (TIFF data, no header) is given.
inline std::string write_png(const Pixels &p, const std::string &exif = "") {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp pp, png_bytep d, png_size_t n) {
            static_cast<std::string *>(png_get_io_ptr(pp))->append(reinterpret_cast<char *>(d), n);
        },
        nullptr);
    png_set_IHDR(png, info, p.w, p.h, 8, p.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char *>(exif.data())));
    png_write_info(png, info);
    for (unsigned y = 0; y < p.h; ++y)
        png_write_row(png, const_cast<png_bytep>(&p.s[std::size_t(y) * p.w * p.channels]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline void put32(std::string &s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

inline void chunk(std::string &png, const char *type, const std::string &data) {
    put32(png, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// A valid w x h white grey PNG whose one zlib stream, after the rows, goes
// on with about `bytes` bytes of deflate data that each stand for ~1000
// zeros (so 16 MiB of it are 16 GiB of zeros), then IEND.
inline std::string png_bomb(unsigned w, unsigned h, std::size_t bytes) {
    std::string raw;
    for (unsigned y = 0; y < h; ++y) raw += '\0' + std::string(w, '\xFF'); // filter 0, white
    z_stream z{};
    deflateInit(&z, 9);
    std::string stream(raw.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef *>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(&stream[0]);
    z.avail_out = uInt(stream.size());
    deflate(&z, Z_SYNC_FLUSH);
    stream.resize(stream.size() - z.avail_out);
    // One block of zeros, byte-aligned at both ends (it only refers back to
    // its own output), repeated.
    std::string zeros(std::size_t(8) << 20, '\0'), block(std::size_t(1) << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(&zeros[0]);
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef *>(&block[0]);
    z.avail_out = uInt(block.size());
    deflate(&z, Z_SYNC_FLUSH);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    while (stream.size() < bytes) stream += block;
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    chunk(png, "IHDR", ihdr);
    for (std::size_t i = 0; i < stream.size(); i += std::size_t(1) << 20)
        chunk(png, "IDAT", stream.substr(i, std::size_t(1) << 20));
    chunk(png, "IEND", "");
    return png;
}

} // namespace phototest
