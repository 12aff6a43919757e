/* The sizes and field offsets of the records the Python package hands to
 * libepd-panel.so.0, as this compiler lays them out, one record a line:
 * NAME SIZE FIELD:OFFSET ... The package's ctypes records must agree. */
#include <stddef.h>
#include <stdio.h>

#include "epd_picture.h"
#include "epd_update.h"

/* Prints a table of struct layouts to standard output for another program to compare against. For
   each record, main starts a line with a name and sizeof, and FIELD then appends one entry per
   listed field to that still open line. The numbers come from sizeof and offsetof, so they include
   whatever padding this compiler and its target ABI insert. The text after the colon is an offset
   only: a field whose type changes without moving a later field or the total size leaves the
   output as it was. */
#define FIELD(type, field) printf(" %s:%zu", #field, offsetof(type, field))

/* Nothing here discovers fields by itself: a field added to a record appears in the output only
   once it has its own FIELD line, though the size may already change. */
int main(void) {
    printf("PictureOptions %zu", sizeof(epd_picture_options));
    FIELD(epd_picture_options, width);
    FIELD(epd_picture_options, height);
    FIELD(epd_picture_options, placement);
    FIELD(epd_picture_options, orientation);
    FIELD(epd_picture_options, rotate);
    FIELD(epd_picture_options, mirror);
    FIELD(epd_picture_options, dither);
    FIELD(epd_picture_options, threshold);
    FIELD(epd_picture_options, gamma);
    FIELD(epd_picture_options, contrast);
    FIELD(epd_picture_options, brightness);
    FIELD(epd_picture_options, invert);
    FIELD(epd_picture_options, polarity);
    FIELD(epd_picture_options, input_wait_ms);
    /* The leading newline closes the previous record's line, because FIELD never ends one. A
       record added here has to start the same way. */
    printf("\nPictureResult %zu", sizeof(epd_picture_result));
    FIELD(epd_picture_result, format);
    FIELD(epd_picture_result, kind);
    FIELD(epd_picture_result, width);
    FIELD(epd_picture_result, height);
    FIELD(epd_picture_result, orientation);
    FIELD(epd_picture_result, shown_width);
    FIELD(epd_picture_result, shown_height);
    FIELD(epd_picture_result, x);
    FIELD(epd_picture_result, y);
    FIELD(epd_picture_result, w);
    FIELD(epd_picture_result, h);
    FIELD(epd_picture_result, summary);
    FIELD(epd_picture_result, error);
    /* The update records are named by their struct tag, the picture records by a plain type name;
       sizeof and offsetof accept either. */
    printf("\nUpdateSettings %zu", sizeof(struct epd_update_settings));
    FIELD(struct epd_update_settings, full_every);
    FIELD(struct epd_update_settings, clean_every_s);
    FIELD(struct epd_update_settings, sleep_after_s);
    FIELD(struct epd_update_settings, large_percent);
    FIELD(struct epd_update_settings, fast);
    printf("\nUpdateWindow %zu", sizeof(struct epd_update_window));
    FIELD(struct epd_update_window, x);
    FIELD(struct epd_update_window, y);
    FIELD(struct epd_update_window, width);
    FIELD(struct epd_update_window, height);
    printf("\nUpdateDecision %zu", sizeof(struct epd_update_decision));
    FIELD(struct epd_update_decision, refresh);
    FIELD(struct epd_update_decision, reason);
    FIELD(struct epd_update_decision, windows);
    FIELD(struct epd_update_decision, window);
    FIELD(struct epd_update_decision, changed_pixels);
    FIELD(struct epd_update_decision, window_pixels);
    FIELD(struct epd_update_decision, picture_bytes);
    printf("\nUpdateCounters %zu", sizeof(struct epd_update_counters));
    FIELD(struct epd_update_counters, updates);
    FIELD(struct epd_update_counters, unchanged);
    FIELD(struct epd_update_counters, partial);
    FIELD(struct epd_update_counters, full);
    FIELD(struct epd_update_counters, windows);
    FIELD(struct epd_update_counters, sleeps);
    FIELD(struct epd_update_counters, partials_since_full);
    FIELD(struct epd_update_counters, last_full_s);
    FIELD(struct epd_update_counters, last_change_s);
    FIELD(struct epd_update_counters, shown);
    FIELD(struct epd_update_counters, asleep);
    /* No further record follows to close the UpdateCounters line, so it is ended here. */
    printf("\n");
    return 0;
}
