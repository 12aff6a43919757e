/* The update policy's interface from a C program: the header is plain C
 * (C99, no C++ in sight) and the calls work as the C++ tests show. */
#include <stdio.h>
#include <string.h>

#include "epd_update.h"

static uint8_t a[EPD_UPDATE_FRAME_BYTES], b[EPD_UPDATE_FRAME_BYTES];

int main(void) {
    struct epd_update_settings s;
    struct epd_update_decision d;
    struct epd_update_counters c;
    epd_update *u;
    epd_update_default_settings(&s);
    s.full_every = 5;
    u = epd_update_new(&s);
    if (!u) return 1;
    memset(b + 100 * 200 + 30, 0xFF, 30); /* row 200, columns 240..479 */
    epd_update_decide(u, a, 0.0, &d);
    epd_update_shown(u, a, &d, 0.0);
    epd_update_decide(u, b, 60.0, &d);
    epd_update_shown(u, b, &d, 60.0);
    epd_update_get_counters(u, &c);
    if (d.refresh != EPD_UPDATE_PARTIAL || d.windows != 1 || d.window[0].x != 240 ||
        d.window[0].width != 240 || d.window[0].y != 200 || d.window[0].height != 1 || c.full != 1 ||
        c.partial != 1 || memcmp(epd_update_frame(u), b, sizeof b) != 0) {
        fprintf(stderr, "update_from_c: %s, %s\n", epd_update_refresh_name(d.refresh),
                epd_update_reason_text(d.reason));
        return 1;
    }
    epd_update_free(u);
    return 0;
}
