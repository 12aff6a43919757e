/* The picture conversion as a plain C interface: a picture (a PNG, JPEG or
 * WebP file or its bytes, or pixels in memory) to the one-bit bytes the panel
 * takes, a whole 800 x 480 frame or a window of any size.
 *
 * Every caller gets the same bytes for the same input and options: epd_show,
 * epdpic and programs of one's own all go through these functions. Nothing
 * here allocates memory the caller must free, keeps state between calls or
 * calls back: the caller passes plain buffers, and each call fills them.
 *
 * The output is rows top row first, each ceil(width / 8) bytes, the most
 * significant bit of a byte the leftmost pixel; bits past the last column of
 * a row are white. What a 1 bit means is the options' polarity: ink (the full
 * refresh's frames) or white (the partial refresh's windows).
 */
#ifndef EPD_PICTURE_H
#define EPD_PICTURE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EPD_PICTURE_FRAME_WIDTH 800
#define EPD_PICTURE_FRAME_HEIGHT 480
#define EPD_PICTURE_FRAME_BYTES 48000

/* Return values. */
#define EPD_PICTURE_OK 0
#define EPD_PICTURE_FAILED 1    /* the system: memory, a read that failed */
#define EPD_PICTURE_BAD_INPUT 2 /* the input or the options: see error */

/* How the picture is placed in the output. */
#define EPD_PICTURE_EXACT 0  /* its own size must be the output's */
#define EPD_PICTURE_FIT 1    /* scaled to the largest size that fits, aspect kept, centred on white */
#define EPD_PICTURE_CENTER 2 /* not scaled: centred on white, cropped where it does not fit */

/* From grey to one bit. */
#define EPD_PICTURE_THRESHOLD 0 /* grey below the threshold is black: line art */
#define EPD_PICTURE_FS 1        /* Floyd-Steinberg error diffusion: photographs */
#define EPD_PICTURE_ATKINSON 2  /* Atkinson error diffusion: more contrast, lighter shadows */
#define EPD_PICTURE_ORDERED 3   /* ordered 8 x 8 Bayer matrix: flat artwork */

/* What a 1 bit is. */
#define EPD_PICTURE_INK 0   /* black: frames of the full and fast refresh */
#define EPD_PICTURE_WHITE 1 /* white: windows of the partial refresh */

/* Pixels in memory, 8 bits a sample, sRGB-encoded (what Pillow hands over
 * for modes "L", "RGB" and "RGBA"). */
#define EPD_PICTURE_GREY8 1
#define EPD_PICTURE_RGB8 3
#define EPD_PICTURE_RGBA8 4

typedef struct epd_picture_options {
    unsigned width, height; /* the output's size; default 800 x 480 */
    int placement;          /* EPD_PICTURE_EXACT (default), _FIT or _CENTER */
    int orientation;        /* 1 (default): turn as the camera recorded (EXIF); 0: as stored */
    unsigned rotate;        /* 0 (default), 90, 180 or 270 degrees clockwise, after the orientation */
    int mirror;             /* 1: left and right swapped, after rotate (a panel behind glass) */
    int dither;             /* EPD_PICTURE_THRESHOLD (default), _FS, _ATKINSON or _ORDERED */
    unsigned threshold;     /* threshold mode: grey (0..255, sRGB) below this is black; 1..256, default 128 */
    double gamma;           /* light = light^(1 / gamma): above 1 lightens the mid tones; default 1 */
    double contrast;        /* around mid grey, on the sRGB scale; default 1 */
    double brightness;      /* added on the sRGB scale, -1..1; default 0 */
    int invert;             /* 1: black and white swapped, margins included */
    int polarity;           /* EPD_PICTURE_INK (default) or EPD_PICTURE_WHITE */
    unsigned input_wait_ms; /* files: the longest wait for bytes from a pipe or FIFO; default 30000 */
} epd_picture_options;

typedef struct epd_picture_result {
    char format[8];         /* "PNG", "JPEG", "WebP", "pixels" */
    char kind[40];          /* e.g. "progressive, CMYK", "lossless, alpha" */
    unsigned width, height; /* as stored */
    unsigned orientation;   /* the recorded one, 1..8 (1: none) */
    unsigned shown_width;   /* the size after the orientation and rotate */
    unsigned shown_height;
    unsigned x, y, w, h; /* where the picture lies in the output */
    char summary[400];   /* one line: what was done */
    char error[400];     /* one line: why it failed */
} epd_picture_result;

/* The defaults above. */
void epd_picture_default_options(epd_picture_options *options);

/* The bytes the output takes: ceil(width / 8) * height. */
size_t epd_picture_output_size(const epd_picture_options *options);

/* Reads the header of an encoded picture only: format, kind, stored and
 * shown size, orientation. */
int epd_picture_probe(const void *data, size_t size, const epd_picture_options *options,
                      epd_picture_result *result);

/* An encoded picture (PNG, JPEG or WebP, told apart by its content) to
 * `out`, which holds out_size bytes (at least epd_picture_output_size). */
int epd_picture_convert_bytes(const void *data, size_t size, const epd_picture_options *options,
                              unsigned char *out, size_t out_size, epd_picture_result *result);

/* The same for a file ("-": standard input), read with a bound on its size
 * (128 MiB) and, from a pipe or FIFO, on the wait for its bytes; a stream
 * that goes on after the picture is read only to the picture's end. */
int epd_picture_convert_file(const char *path, const epd_picture_options *options, unsigned char *out,
                             size_t out_size, epd_picture_result *result);

/* Pixels in memory: width x height, `stride` bytes from one row to the next,
 * `format` EPD_PICTURE_GREY8, _RGB8 or _RGBA8. */
int epd_picture_convert_pixels(const unsigned char *pixels, unsigned width, unsigned height, size_t stride,
                               int format, const epd_picture_options *options, unsigned char *out,
                               size_t out_size, epd_picture_result *result);

/* "0.1.0" */
const char *epd_picture_version(void);

#ifdef __cplusplus
}
#endif

#endif
