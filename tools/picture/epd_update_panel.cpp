// The update policy's refreshes on the panel, through the panel operations
// and the byte senders of whichever build of the driver the program links
// (lgpio or wiringPi).
//
// Between updates the controller stays awake, in its partial-refresh
// configuration, with the power off. Where the controller's behaviour is not
// known, the sequences take the path that is right either way:
// - The reset pulse only ever comes before a full write (EPD_Init,
//   EPD_Init_Fast) or right after one (EPD_Init_Part, while the base is
//   fresh, as the operations' own order has it). A partial update powers the
//   controller on again without a reset, so the memories are never asked to
//   outlast a power-off followed by a reset pulse.
// - Waking it, the partial configuration's register writes go out again
//   (panel setting, cascade, forced temperature): a controller that kept them
//   through the power-off gets the same values, one that did not gets them
//   back.
// - The power-off is EPD_DeepSleep's own (border byte 0xF7, 0x02, busy wait)
//   without the deep sleep command.
// Only commands the panel operations send themselves are used.
#include <cstdint>
#include <vector>

#include "epd_commands.h"
#include "epd_panel.h"
#include "epd_update.h"

// The pause of either Raspberry Pi build of the driver (pi_gpio's over
// lguSleep, wiringPi's own): the same C symbol, from the library the
// program links.
extern "C" void delay(unsigned int ms);

namespace {

// Drive voltages off, the controller awake: its memories keep the frame.
void power_off() {
    Epaper_Write_Command(EPD_CMD_BORDER_POLARITY);
    Epaper_Write_Data(0xF7);
    Epaper_Write_Command(EPD_CMD_POWER_OFF);
    lcd_chkstatus();
}

// EPD_Init_Part after its reset pulse: panel setting, power-on and its pause
// and busy wait, cascade and forced temperature.
void power_on_partial() {
    Epaper_Write_Command(EPD_CMD_PANEL_SETTING);
    Epaper_Write_Data(0x1F);
    Epaper_Write_Command(EPD_CMD_POWER_ON);
    delay(EPD_POWER_ON_PAUSE_MS);
    lcd_chkstatus();
    Epaper_Write_Command(EPD_CMD_CASCADE);
    Epaper_Write_Data(0x02);
    Epaper_Write_Command(EPD_CMD_FORCE_TEMPERATURE);
    Epaper_Write_Data(0x6E);
}

} // namespace

extern "C" {

int epd_update_apply(epd_update *u, const uint8_t *frame, const epd_update_decision *d, double now_s) {
    epd_update_counters c;
    epd_update_get_counters(u, &c);
    switch (d->refresh) {
    case EPD_UPDATE_NOTHING:
        break;
    case EPD_UPDATE_FULL:
    case EPD_UPDATE_FAST:
        // The frame as a base for the partial refreshes that follow: old-data
        // plane 0xFF, new-data plane the frame, the whole panel refreshed.
        if (d->refresh == EPD_UPDATE_FAST) {
            EPD_Init_Fast();
        } else {
            EPD_Init();
        }
        EPD_SetRAMValue_BaseMap(frame);
        EPD_Init_Part();
        power_off();
        break;
    case EPD_UPDATE_PARTIAL: {
        // A partial refresh needs the base this record's full refresh left.
        if (!c.shown || c.asleep || d->windows == 0 || d->windows > EPD_UPDATE_MAX_WINDOWS) return -1;
        std::vector<uint8_t> buf(EPD_UPDATE_FRAME_BYTES);
        // Nor is a window the controller cannot be told (one row at row 0)
        // shown: EPD_Dis_Part would send nothing, and the record would say
        // it was.
        for (uint32_t i = 0; i < d->windows; i++)
            if (epd_update_window_bytes(frame, &d->window[i], buf.data(), buf.size()) == 0 ||
                (d->window[i].y == 0 && d->window[i].height < 2))
                return -1;
        power_on_partial();
        for (uint32_t i = 0; i < d->windows; i++) {
            const epd_update_window &w = d->window[i];
            epd_update_window_bytes(frame, &w, buf.data(), buf.size());
            EPD_Dis_Part(w.x, w.y, buf.data(), w.height, w.width);
        }
        power_off();
        break;
    }
    default:
        return -1;
    }
    epd_update_shown(u, frame, d, now_s);
    return d->refresh;
}

void epd_update_sleep(epd_update *u) {
    epd_update_counters c;
    epd_update_get_counters(u, &c);
    if (!c.shown || c.asleep) return;
    EPD_DeepSleep();
    epd_update_slept(u);
}

} // extern "C"
