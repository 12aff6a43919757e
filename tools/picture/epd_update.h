/* Keeping the panel up to date: from the frame it shows to the next one by
 * the least disruptive refresh that keeps the picture clean.
 *
 * A plain C interface, for C and C++ programs and for other languages' foreign
 * function interfaces. An epd_update record holds the frame on the panel, the
 * controller's state as these functions left it, and the refresh counters.
 * For each new frame, epd_update_decide() says which refresh to take and why:
 *
 *   nothing    the frame is the one on the panel (unless a full refresh was asked for);
 *   partial    a small change: the windows that cover the changed pixels,
 *              each widened to whole bytes (several disjoint ones when that
 *              clearly sends fewer bytes than their bounding box), and one
 *              of a single row at row 0 to rows 0 and 1 (the controller
 *              cannot be told a one-row window there);
 *   full       no frame shown yet, the panel in deep sleep, asked for
 *              (epd_update_request_full), settings.clean_every_s since the
 *              last full refresh, a change whose windows would cover more
 *              than settings.large_percent of the panel, or the
 *              settings.full_every-th partial refresh since the last full one;
 *   fast       as full, with settings.fast.
 *
 * epd_update_apply() then drives the panel through the panel operations (it
 * lives in epd_update_panel.cpp: link a build of the panel driver with it).
 * A program driving the panel itself calls epd_update_shown() after the
 * refresh it chose and epd_update_slept() after a deep sleep.
 *
 * Frames are panel frames: 48 000 bytes, 480 rows of 100, the most
 * significant bit the leftmost pixel, a 1 bit black (the full-refresh
 * polarity, as epd_show and the paint library make them). Times are seconds
 * on any clock that does not step (CLOCK_MONOTONIC, the emulator's virtual
 * clock), as a double.
 */
#ifndef EPD_UPDATE_H
#define EPD_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EPD_UPDATE_WIDTH 800
#define EPD_UPDATE_HEIGHT 480
#define EPD_UPDATE_FRAME_BYTES 48000
/* The most windows one partial update takes (each is a refresh of its own). */
#define EPD_UPDATE_MAX_WINDOWS 4

/* Which refresh. */
enum epd_update_refresh {
    EPD_UPDATE_NOTHING = 0,
    EPD_UPDATE_PARTIAL = 1,
    EPD_UPDATE_FULL = 2,
    EPD_UPDATE_FAST = 3 /* a fast full refresh */
};

/* Why. */
enum epd_update_reason {
    EPD_UPDATE_UNCHANGED = 0,    /* nothing: the same frame */
    EPD_UPDATE_SMALL_CHANGE = 1, /* partial */
    EPD_UPDATE_FIRST = 2,        /* full: nothing of ours shown yet */
    EPD_UPDATE_ASLEEP = 3,       /* full: the panel is in deep sleep; its memories may be gone */
    EPD_UPDATE_REQUESTED = 4,    /* full: epd_update_request_full */
    EPD_UPDATE_CLEAN_EVERY = 5,  /* full: clean_every_s since the last full refresh */
    EPD_UPDATE_LARGE_CHANGE = 6, /* full: the windows would cover more than large_percent */
    EPD_UPDATE_FULL_EVERY = 7    /* full: it would be the full_every-th partial refresh */
};

struct epd_update_settings {
    uint32_t full_every;    /* the full_every-th partial refresh since the last full one is full
                               instead (1: every update full); 0: no limit by count. Default 10 */
    double clean_every_s;   /* the first update this long after the last full refresh is full;
                               0: no limit by time. Default 3600 */
    double sleep_after_s;   /* epd_update_sleep_due: deep sleep this long after the last change;
                               0: right after each update. Default 3600 */
    uint32_t large_percent; /* 1 to 100: windows covering more than this share of the panel make a
                               full refresh. Default 50 */
    int fast;               /* full refreshes are fast ones. Default 0 */
};

/* A window: columns x .. x + width - 1, rows y .. y + height - 1; x and
 * width are multiples of 8. */
struct epd_update_window {
    uint32_t x, y, width, height;
};

struct epd_update_decision {
    int refresh;      /* enum epd_update_refresh */
    int reason;       /* enum epd_update_reason */
    uint32_t windows; /* partial: how many of window[] */
    struct epd_update_window window[EPD_UPDATE_MAX_WINDOWS];
    uint32_t changed_pixels; /* pixels that differ from the frame on the panel (all, before the first) */
    uint32_t window_pixels;  /* pixels the windows cover (the whole panel for a full refresh) */
    uint32_t picture_bytes;  /* picture bytes the refresh sends: the windows', or both planes */
};

struct epd_update_counters {
    uint64_t updates;   /* decisions shown (epd_update_shown), nothing included */
    uint64_t unchanged; /* ... of them nothing */
    uint64_t partial;   /* ... partial updates */
    uint64_t full;      /* ... full or fast full refreshes */
    uint64_t windows;   /* partial refreshes (windows) in all */
    uint64_t sleeps;    /* deep sleeps (epd_update_slept) */
    uint32_t partials_since_full;
    double last_full_s;   /* when the last full refresh was shown */
    double last_change_s; /* when the last update that sent anything was shown */
    int shown;            /* a frame of ours is on the panel */
    int asleep;           /* the panel is in deep sleep */
};

typedef struct epd_update epd_update;

/* The defaults above. */
void epd_update_default_settings(struct epd_update_settings *settings);
/* 0 when the settings can be used, else -1 (large_percent outside 1..100,
 * a time negative or not a number). */
int epd_update_check_settings(const struct epd_update_settings *settings);
/* A new record: nothing shown, the panel's state unknown. NULL settings:
 * the defaults. NULL when the settings are refused or memory is short. */
epd_update *epd_update_new(const struct epd_update_settings *settings);
void epd_update_free(epd_update *u);

/* What to do to show `frame` at time `now_s`. Returns d->refresh. */
int epd_update_decide(const epd_update *u, const uint8_t *frame, double now_s, struct epd_update_decision *d);
/* A partial refresh of the window `box` of `frame` asked for by the caller
 * (the rest of `frame` being the frame on the panel): the box widened to
 * whole bytes, and one of a single row at row 0 to rows 0 and 1, as
 * epd_update_decide makes its windows; a full refresh instead (reason
 * first or asleep) when the controller holds no base to build on. Returns
 * d->refresh, or -1 for a box that is empty or leaves the panel. */
int epd_update_decide_window(const epd_update *u, const uint8_t *frame, const struct epd_update_window *box,
                             struct epd_update_decision *d);
/* The refresh of decision d (from epd_update_decide with the same frame) was
 * shown at now_s: `frame` is on the panel; the counters move. */
void epd_update_shown(epd_update *u, const uint8_t *frame, const struct epd_update_decision *d, double now_s);
/* The next update is a full refresh (a frame equal to the one shown included). */
void epd_update_request_full(epd_update *u);
/* 1 when the panel is due for deep sleep at now_s (awake, a frame shown,
 * sleep_after_s since the last change), else 0. */
int epd_update_sleep_due(const epd_update *u, double now_s);
/* When deep sleep falls due, or -1 when it does not (asleep, nothing shown). */
double epd_update_sleep_at(const epd_update *u);
/* The panel went to deep sleep: the next update is a full refresh. */
void epd_update_slept(epd_update *u);

/* The frame on the panel (EPD_UPDATE_FRAME_BYTES bytes), NULL before the first. */
const uint8_t *epd_update_frame(const epd_update *u);
void epd_update_get_counters(const epd_update *u, struct epd_update_counters *c);
void epd_update_get_settings(const epd_update *u, struct epd_update_settings *settings);

/* The window's pixels of `frame` as a partial write takes them: rows of
 * width / 8 bytes, a 1 bit white. Writes width / 8 * height bytes to out
 * (room bytes at most) and returns that count, or 0 when the window is not a
 * whole-byte window inside the panel or out is too small. */
size_t epd_update_window_bytes(const uint8_t *frame, const struct epd_update_window *w, uint8_t *out,
                               size_t room);

/* Short texts for messages: "partial", "full", "fast full", "nothing"; and
 * the reason ("small change", "the panel was in deep sleep", ...). */
const char *epd_update_refresh_name(int refresh);
const char *epd_update_reason_text(int reason);

/* ---- the panel (epd_update_panel.cpp, over a build of the panel driver) ----
 *
 * Between updates the controller is left awake in its partial-refresh
 * configuration with the power off: the picture memories hold the frame for
 * the next partial refresh, and no drive voltage stays on the panel.
 *
 *   full     EPD_Init (EPD_Init_Fast with fast), EPD_SetRAMValue_BaseMap(frame),
 *            then EPD_Init_Part while the base is fresh, then power off
 *   partial  power on again without a reset (EPD_Init_Part's commands after
 *            its reset pulse), EPD_Dis_Part for each window, power off
 *   power off  0x50 0xF7, 0x02 and its busy wait: EPD_DeepSleep without its
 *            last command
 *
 * EPD_GPIO_Init must have been called. Returns d->refresh, or -1, having
 * sent nothing, for a decision it cannot carry out (a partial one without
 * the base of a full refresh of this record since the last deep sleep, or
 * with a window outside the panel, not whole bytes, or of one row at row 0). */
int epd_update_apply(epd_update *u, const uint8_t *frame, const struct epd_update_decision *d, double now_s);
/* EPD_DeepSleep and epd_update_slept, unless the panel is asleep already or
 * nothing was shown. */
void epd_update_sleep(epd_update *u);

#ifdef __cplusplus
}
#endif

#endif /* EPD_UPDATE_H */
