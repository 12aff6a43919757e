// epd_show --watch: keeps the panel showing a picture file that another
// program replaces (a new file written beside it, renamed over it), each
// change shown by the least disruptive refresh that keeps the picture clean
// (the policy of epd_update.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "epd_picture.h"

namespace epd_watch {

// How a file becomes a panel frame: epd_show's own picture options (the
// output's size and polarity are set here: the whole panel, a 1 bit black).
using Picture = epd_picture_options;

// The watch's own options, with their defaults.
struct Settings {
    unsigned full_every = 10;
    double clean_every_min = 60.0;
    double sleep_after_s = 3600.0;
};

// True for the options that set Settings (each takes a value).
bool is_setting(const std::string &option);
// Sets one of them from its value; returns "" or what is wrong with it.
std::string parse_setting(const std::string &option, const std::string &value, Settings &s);

// The frame of a picture file (48 000 bytes, a 1 bit black); on failure err
// is one line naming the file.
bool load_frame(const std::string &path, const Picture &p, std::vector<std::uint8_t> &frame,
                std::string &err);

// Watches `file` until SIGTERM or SIGINT; returns the exit status.
int run(const std::string &file, const Picture &p, bool fast, bool byte_transfers, const Settings &s);

} // namespace epd_watch
