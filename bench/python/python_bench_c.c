/* The C side of the Python benchmark: what Panel.show asks of
 * libepd-panel.so.0, called from C. For an 800 x 480 RGB picture (raw rows,
 * from the file named) it times, each run, the dithered conversion
 * (epd_picture_convert_pixels) and the full refresh that shows the frame
 * (epd_update_apply, block transfers, on the emulated panel), and, for the
 * same frame again, the update policy's decision alone. Prints the medians
 * in milliseconds: "convert MS apply MS total MS decide MS".
 *
 *   python_bench_c RGB-FILE RUNS
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "epd_panel.h"
#include "epd_picture.h"
#include "epd_update.h"

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *v, int n) {
    qsort(v, (size_t)n, sizeof *v, by_value);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum { kMaxRuns = 10000 };

int main(int argc, char **argv) {
    char *end = NULL;
    const long runs = argc == 3 ? strtol(argv[2], &end, 10) : 0;
    if (argc != 3 || *end != '\0' || runs < 1 || runs > kMaxRuns) {
        fprintf(stderr, "usage: python_bench_c RGB-FILE RUNS (1 to %d)\n", kMaxRuns);
        return 2;
    }
    static unsigned char rgb[800 * 480 * 3], frame[EPD_PICTURE_FRAME_BYTES];
    static double convert[kMaxRuns], apply[kMaxRuns], total[kMaxRuns], decide[kMaxRuns];
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "python_bench_c: cannot open %s\n", argv[1]);
        return 2;
    }
    const size_t got = fread(rgb, 1, sizeof rgb, f);
    fclose(f);
    if (got != sizeof rgb) {
        fprintf(stderr, "python_bench_c: %s is not 800 x 480 RGB\n", argv[1]);
        return 2;
    }

    EPD_GPIO_Init();
    fflush(stdout);
    if (EPD_GPIO_Check("python_bench_c") != 0) return 1;
    EPD_Set_Block_Transfers(1);
    epd_update *u = epd_update_new(NULL);
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.dither = EPD_PICTURE_FS;
    epd_picture_result r;
    if (!u) return 1;
    for (int i = 0; i < (int)runs; i++) {
        const double t0 = now_ms();
        if (epd_picture_convert_pixels(rgb, 800, 480, 800 * 3, EPD_PICTURE_RGB8, &o, frame, sizeof frame,
                                       &r) != EPD_PICTURE_OK) {
            fprintf(stderr, "python_bench_c: %s\n", r.error);
            epd_update_free(u);
            return 1;
        }
        const double t1 = now_ms();
        struct epd_update_decision d = {0};
        d.refresh = EPD_UPDATE_FULL;
        d.reason = EPD_UPDATE_REQUESTED;
        epd_update_apply(u, frame, &d, t1 / 1e3);
        const double t2 = now_ms();
        epd_update_decide(u, frame, t2 / 1e3, &d);
        const double t3 = now_ms();
        convert[i] = t1 - t0;
        apply[i] = t2 - t1;
        total[i] = t2 - t0;
        decide[i] = t3 - t2;
    }
    const int n = (int)runs;
    printf("convert %.3f apply %.3f total %.3f decide %.4f\n", median(convert, n), median(apply, n),
           median(total, n), median(decide, n));
    epd_update_sleep(u);
    epd_update_free(u);
    return 0;
}
