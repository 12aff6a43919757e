// epd_show: shows a picture (PNG, JPEG or WebP) on the panel through the
// lgpio build, then puts the panel to deep sleep.
//
// Everything that can be wrong with the command line or the picture is found
// before the first panel call: a refused run sends nothing at all, not even
// the reset pulse, and leaves the panel as it was.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "epd_cli.h"
#include "epd_panel.h"
#include "epd_picture.h"
#include "picture.h"
#include "watch.h"

namespace {

// Turns a command line and a picture file into panel bytes, sends them by one of three refreshes
// and puts the panel to sleep. parse fills Options, prepare reads and converts the pictures into
// Prepared, and main then makes the panel calls from those bytes alone. With --watch, main hands
// over to epd_watch::run before prepare. Failures travel back as false or Parsed::bad with a text,
// and main turns them into the exit status. Ink is a 1 bit in whole frames but a 0 bit in the
// window of a partial refresh.
const char kProg[] = "epd_show";

// The ranges and defaults here are plain text, not built from the constants. A limit changed in
// parse has to be changed here too, and in the error message beside its check.
const char kUsage[] =
    "usage: epd_show [options] PICTURE\n"
    "Shows PICTURE (a PNG, JPEG or WebP file, or - for standard input) on the panel,\n"
    "then puts the panel to deep sleep.\n"
    "  --full               full refresh (the default)\n"
    "  --fast               fast full refresh\n"
    "  --partial X,Y        PICTURE is a window with its top-left corner at column X,\n"
    "                       row Y, shown by a partial refresh over the base picture\n"
    "  --base FILE          with --partial: the 800 x 480 picture around the window\n"
    "                       (default: white)\n"
    "  --fit                scale to fit 800 x 480, aspect kept, centred on white\n"
    "  --center             not scaled: centred on white, cropped where it does not fit\n"
    "  --rotate 90|180|270  turn the picture clockwise (after the camera's orientation)\n"
    "  --mirror             swap left and right, last (a panel behind glass)\n"
    "  --no-orientation     ignore the orientation the camera recorded\n"
    "  --threshold N        grey below N (1 to 256, default 128) is black\n"
    "  --dither[=METHOD]    error diffusion in linear light instead of the threshold:\n"
    "                       fs (Floyd-Steinberg, the default), atkinson, or ordered\n"
    "                       (an 8 x 8 Bayer matrix, for flat artwork)\n"
    "  --gamma G            light^(1/G) first: above 1 lightens the mid tones (0.1 to 10)\n"
    "  --contrast C         contrast around mid grey (0 to 10, default 1)\n"
    "  --brightness B       lighter (up to 1) or darker (down to -1), default 0\n"
    "  --invert             swap black and white (of PICTURE and --base)\n"
    "  --byte-transfers     one byte per SPI transfer instead of blocks\n"
    "  --input-wait S       the longest wait for bytes from a pipe or FIFO (default 30 s)\n"
    "  --watch              keep PICTURE on the panel: each new version another\n"
    "                       program renames over it is shown by a partial refresh of\n"
    "                       what changed, or a full one (--fast: fast) for a large\n"
    "                       change, --full-every, --clean-every or after deep sleep;\n"
    "                       until SIGTERM or SIGINT; SIGHUP: next update full\n"
    "  --full-every N       every N-th update a full refresh (default 10; 0: never)\n"
    "  --clean-every MIN    the first update MIN minutes after the last full refresh\n"
    "                       a full one (default 60; 0: never)\n"
    "  --sleep-after SEC    deep sleep after SEC seconds without a change (default\n"
    "                       3600)\n"
    "  -q, --quiet          no line saying what was done\n"
    "  --help, --version    this text; the version\n"
    "Pictures: PNG (any colour type, 1 to 16 bits), JPEG (baseline or progressive;\n"
    "grey, YCbCr or CMYK), WebP (lossy or lossless, with or without alpha), told apart\n"
    "by their content. Alpha is laid on white. The orientation a camera recorded (EXIF)\n"
    "is applied first. At most 128 MiB, 65535 pixels a side and 300 million pixels.\n"
    "Without --fit or --center the picture must be 800 x 480 as shown.\n"
    "Partial refresh: the controller refreshes only the window, and does so right\n"
    "only after a full configuration and a full write of the base in the same\n"
    "waking; the link cannot read the panel back. So --partial first shows the\n"
    "base by a full refresh, then the window by a partial refresh, whose bits go\n"
    "out with 1 as white. The window is widened to whole bytes with the base's\n"
    "own pixels.\n"
    "Exit status: 0 shown, 1 the panel's lines or SPI could not be set up,\n"
    "2 bad arguments or picture (nothing was sent to the panel).\n";

constexpr unsigned W = EPD_PICTURE_FRAME_WIDTH, H = EPD_PICTURE_FRAME_HEIGHT;

enum class Refresh { full, fast, partial };

// Everything the command line says.
struct Options {
    std::string picture, base;
    // These flags tell an option that was given from a default. refresh starts as full, for
    // example, so only have_refresh shows whether --full was really asked for.
    bool have_picture = false, have_base = false, have_refresh = false;
    Refresh refresh = Refresh::full;
    unsigned x = 0, y = 0;       // --partial
    epd_picture_options convert; // placement, turning, tones (size and polarity set per use)
    bool byte_transfers = false, quiet = false;
    // have_watch_setting remembers that a setting was seen, so that it can be refused without
    // --watch after the whole line is read, whichever came first.
    bool watch = false, have_watch_setting = false;
    epd_watch::Settings watch_settings;
};

// What goes to the panel, all of it made before the first panel call.
struct Prepared {
    // Stays empty for a partial refresh without --base; main must then not send it and calls the
    // white base map function instead.
    std::vector<std::uint8_t> frame;  // full, fast: the frame; partial with --base: the base
    std::vector<std::uint8_t> window; // partial: the window's bytes, 1 = white
    // wx and ww are multiples of 8, so window holds ww / 8 bytes for each of its wh rows.
    unsigned wx = 0, wy = 0, ww = 0, wh = 0;
    std::vector<std::string> lines; // what was done, one line a picture
};

std::string size_text(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// Cuts at the first comma and allows up to W - 1 and H - 1, so 799,479 is the last corner taken.
// The row is parsed only after a good column, so x may already be set when the result is false.
bool parse_xy(const std::string &s, unsigned &x, unsigned &y) {
    const std::size_t comma = s.find(',');
    return comma != std::string::npos && epdpic::parse_uint(s.substr(0, comma), W - 1, x) &&
           epdpic::parse_uint(s.substr(comma + 1), H - 1, y);
}

bool parse_real(const std::string &s, double lo, double hi, double &out) {
    // strtod reads an empty text as 0 with end at the terminator, which would pass as a valid
    // number wherever 0 is in range.
    if (s.empty()) return false;
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be a number, so "1.5x" is refused. The range test is written as a
    // negated "inside" because NaN fails both comparisons and so is refused as well. out is
    // written only on success.
    if (*end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

enum class Parsed { run, help, version, bad };

// The whole command line into `o`; on Parsed::bad, why says what is wrong.
Parsed parse(const std::vector<std::string> &args, Options &o, std::string &why) {
    // The defaults must come first: the loop below overwrites only the fields whose options are
    // given.
    epd_picture_default_options(&o.convert);
    bool options_end = false, have_place = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" counts as the picture (standard input), and after "--" so does everything,
        // even a name starting with a dash. An empty argument is taken here too and refused after
        // the loop with its own message.
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            if (o.have_picture) {
                why = "one PICTURE only, got " + o.picture + " and " + a;
                return Parsed::bad;
            }
            o.picture = a;
            o.have_picture = true;
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // --name=value or --name value
        std::string value;
        // Kept apart from value because "--base=" has an attached value that is empty, which is
        // not the same as having none.
        bool attached = false;
        const std::size_t eq = a.find('=');
        // Only long options are split, and at the first "=": "--base=a=b" gives the value "a=b",
        // while "-q=1" stays whole and ends as an unknown option.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            attached = true;
        }
        // An option that needs a value must be listed here as well as handled below. Left out,
        // "--gamma 2" would reach its branch with an empty value, and "--gamma=2" would be refused
        // as taking none.
        const bool takes_value = a == "--partial" || a == "--base" || a == "--rotate" || a == "--threshold" ||
                                 a == "--gamma" || a == "--contrast" || a == "--brightness" ||
                                 a == "--input-wait" || epd_watch::is_setting(a);
        // The method counts only when attached. In "--dither atkinson" the second word is taken as
        // the picture, so that "--dither photo.png" works.
        const bool may_take_value = a == "--dither";
        if (takes_value && !attached) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return Parsed::bad;
            }
            // The next argument is taken whatever it looks like, so "--brightness -1" works.
            // Moving i on keeps the value from being read again as an option or a picture.
            value = args[++i];
        } else if (!takes_value && !may_take_value && attached) {
            why = a + " takes no value";
            return Parsed::bad;
        }
        auto bad = [&](const std::string &w) {
            why = w;
            return Parsed::bad;
        };
        // Repeating the same choice is allowed; a different one gives false and leaves the first
        // in place. The callers turn false into the error text.
        auto set_refresh = [&](Refresh r) {
            if (o.have_refresh && o.refresh != r) return false;
            o.refresh = r;
            o.have_refresh = true;
            return true;
        };
        auto set_place = [&](int p) {
            if (have_place && o.convert.placement != p) return false;
            o.convert.placement = p;
            have_place = true;
            return true;
        };
        epd_picture_options &c = o.convert;
        // Help and version end the parse at once: nothing after them is looked at and no picture
        // is needed, but a mistake earlier on the line is still reported first.
        if (a == "--help" || a == "-h") {
            return Parsed::help;
        } else if (a == "--version") {
            return Parsed::version;
        } else if (a == "--full" || a == "--fast") {
            if (!set_refresh(a == "--full" ? Refresh::full : Refresh::fast))
                return bad("choose one of --full, --fast and --partial");
        } else if (a == "--partial") {
            if (!set_refresh(Refresh::partial)) return bad("choose one of --full, --fast and --partial");
            if (!parse_xy(value, o.x, o.y))
                return bad("--partial takes X,Y: a column 0 to 799 and a row 0 to 479, got '" + value + "'");
        } else if (a == "--base") {
            if (value.empty()) return bad("--base needs a picture file");
            o.base = value;
            o.have_base = true;
        } else if (a == "--fit" || a == "--center") {
            if (!set_place(a == "--fit" ? EPD_PICTURE_FIT : EPD_PICTURE_CENTER))
                return bad("choose one of --fit and --center");
        } else if (a == "--rotate") {
            // The limit of 270 and the remainder test leave 0, 90, 180 and 270, and the last test
            // drops 0. So 45 fails on its remainder and 360 on the limit.
            if (!epdpic::parse_uint(value, 270, c.rotate) || c.rotate % 90 != 0 || c.rotate == 0)
                return bad("--rotate takes 90, 180 or 270, got '" + value + "'");
        } else if (a == "--mirror") {
            c.mirror = 1;
        } else if (a == "--no-orientation") {
            c.orientation = 0;
        } else if (a == "--threshold") {
            if (!epdpic::parse_uint(value, 256, c.threshold) || c.threshold < 1)
                return bad("--threshold takes 1 to 256, got '" + value + "'");
        } else if (a == "--dither") {
            // Plain --dither means fs. "--dither=" is attached with an empty value, matches no
            // method and is refused.
            if (!attached || value == "fs")
                c.dither = EPD_PICTURE_FS;
            else if (value == "atkinson")
                c.dither = EPD_PICTURE_ATKINSON;
            else if (value == "ordered")
                c.dither = EPD_PICTURE_ORDERED;
            else
                return bad("--dither takes fs, atkinson or ordered, got '" + value + "'");
        } else if (a == "--gamma") {
            if (!parse_real(value, 0.1, 10, c.gamma))
                return bad("--gamma takes 0.1 to 10, got '" + value + "'");
        } else if (a == "--contrast") {
            if (!parse_real(value, 0, 10, c.contrast))
                return bad("--contrast takes 0 to 10, got '" + value + "'");
        } else if (a == "--brightness") {
            if (!parse_real(value, -1, 1, c.brightness))
                return bad("--brightness takes -1 to 1, got '" + value + "'");
        } else if (a == "--input-wait") {
            unsigned s = 0;
            if (!epdpic::parse_uint(value, 3600, s) || s == 0)
                return bad("--input-wait takes 1 to 3600 seconds, got '" + value + "'");
            // The library option is in milliseconds. The limit above keeps the product at 3600000
            // or less, which fits an unsigned int.
            c.input_wait_ms = s * 1000;
        } else if (a == "--invert") {
            c.invert = 1;
        } else if (a == "--byte-transfers") {
            o.byte_transfers = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (epd_watch::is_setting(a)) {
            // An empty answer means the setting was accepted; otherwise the answer is the error
            // text itself.
            const std::string w = epd_watch::parse_setting(a, value, o.watch_settings);
            if (!w.empty()) return bad(w);
            o.have_watch_setting = true;
        } else {
            return bad("unknown option " + a);
        }
    }
    // Rules that join several options wait until the loop is done, so the order on the command
    // line does not matter. The first rule broken gives the message.
    if (!o.have_picture)
        why = "no PICTURE given";
    else if (o.picture.empty())
        why = "PICTURE is an empty name";
    else if (o.refresh == Refresh::partial && o.convert.placement != EPD_PICTURE_EXACT)
        why = "--fit and --center place a whole-panel picture, not a --partial window";
    else if (o.have_base && o.refresh != Refresh::partial)
        why = "--base goes with --partial";
    else if (o.have_base && o.base == "-" && o.picture == "-")
        why = "standard input holds one picture, not PICTURE and --base";
    else if (o.have_watch_setting && !o.watch)
        why = "--full-every, --clean-every and --sleep-after go with --watch";
    else if (o.watch && o.refresh == Refresh::partial)
        why = "--watch chooses the refresh itself; no --partial";
    else if (o.watch && o.picture == "-")
        why = "--watch needs a file, not standard input";
    // why doubles as the result, so it must come in empty. Inside the loop it is set only just
    // before returning.
    return why.empty() ? Parsed::run : Parsed::bad;
}

std::string label_of(const std::string &path) { return path == "-" ? "standard input" : path; }

// The shown size of the picture in `bytes`, as `o` turns it, or why not;
// `turned`: whether anything turned or mirrored it.
bool shown_size(const std::string &bytes, const std::string &label, const epd_picture_options &o, unsigned &w,
                unsigned &h, bool &turned, std::string &err) {
    // The probe yields the size after turning, without an output buffer, so callers can check the
    // size before they convert.
    epd_picture_result r;
    if (epd_picture_probe(bytes.data(), bytes.size(), &o, &r) != EPD_PICTURE_OK) {
        err = label + ": " + r.error;
        return false;
    }
    w = r.shown_width;
    h = r.shown_height;
    // Orientation 1 is the upright one in EXIF, so it turns nothing; other values count only while
    // orientation is applied. The flag just adds "turned" to a size error, where 480 x 800 might
    // puzzle someone whose file is 800 x 480.
    turned = o.rotate != 0 || o.mirror != 0 || (o.orientation != 0 && r.orientation != 1);
    return true;
}

// One picture file to panel bytes of w x h in `polarity`, the one way every
// picture reaches the panel: read (bounded), then converted by the picture
// library as the options say. `line` is what was done.
bool picture_to_bytes(const std::string &path, const std::string &bytes, epd_picture_options o, unsigned w,
                      unsigned h, int polarity, std::vector<std::uint8_t> &out, std::string &line,
                      std::string &err) {
    // The time in the line covers the conversion only; the file's bytes are already in memory.
    const auto start = std::chrono::steady_clock::now();
    // o is a copy, so these three settings never reach the caller's options. They have to be set
    // before epd_picture_output_size, which works from the same options.
    o.width = w;
    o.height = h;
    o.polarity = polarity;
    out.assign(epd_picture_output_size(&o), 0);
    epd_picture_result r;
    if (epd_picture_convert_bytes(bytes.data(), bytes.size(), &o, out.data(), out.size(), &r) !=
        EPD_PICTURE_OK) {
        err = label_of(path) + ": " + r.error;
        return false;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char t[32];
    std::snprintf(t, sizeof t, ", %.2f s", s);
    line = std::string(kProg) + ": " + label_of(path) + ": " + r.summary + t;
    return true;
}

// PICTURE and --base are both read through here, so one size limit and one waiting time hold for
// both.
bool read_picture(const std::string &path, const Options &o, std::string &bytes, std::string &err) {
    return epdpic::read_input(path, epdpic::kMaxPictureBytes, bytes, err, o.convert.input_wait_ms, true);
}

// Ink (1 black, one value a pixel) from packed bytes with ink as 1 bits.
std::vector<std::uint8_t> ink_of(const std::vector<std::uint8_t> &packed, unsigned w, unsigned h) {
    std::vector<std::uint8_t> ink(std::size_t(w) * h);
    // Each row starts on a new byte, with the leftmost pixel in the top bit. A width of 10 gives a
    // stride of 2, so pixel 9 of row 1 is in byte 3, shifted down by 6.
    const std::size_t stride = (w + 7) / 8;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            ink[std::size_t(y) * w + x] = (packed[y * stride + x / 8] >> (7 - x % 8)) & 1u;
    return ink;
}

// Cuts a window out of a whole-panel ink map and flips the polarity: ink 0 sets a bit, so pixel 3
// of a row sets 0x10 when white. w must be a multiple of 8, because a row is w / 8 bytes and
// leftover pixels would spill into the next row. The window must lie inside the panel; nothing
// here checks it.
std::vector<std::uint8_t> pack_window(const std::vector<std::uint8_t> &screen, unsigned x0, unsigned y0,
                                      unsigned w, unsigned h) {
    std::vector<std::uint8_t> bytes(std::size_t(w / 8) * h, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (screen[std::size_t(y0 + y) * W + x0 + x] == 0) // white is a 1 bit here
                bytes[std::size_t(y) * (w / 8) + x / 8] |= std::uint8_t(0x80u >> (x % 8));
    return bytes;
}

// A picture file to a whole panel frame (ink as 1 bits), as the options
// place, turn and tone it: read (bounded), its shown size checked, then
// converted. `line` says what was done. Every whole-frame picture epd_show
// shows takes this one way.
bool frame_of(const std::string &path, const Options &o, std::vector<std::uint8_t> &frame, std::string &line,
              std::string &err) {
    std::string bytes;
    if (!read_picture(path, o, bytes, err)) return false;
    const std::string label = label_of(path);
    unsigned pw = 0, ph = 0;
    bool turned = false;
    // The size is checked before converting. Only exact placement needs 800 x 480; with --fit or
    // --center any size goes on to the conversion.
    if (!shown_size(bytes, label, o.convert, pw, ph, turned, err)) return false;
    if (o.convert.placement == EPD_PICTURE_EXACT && (pw != W || ph != H)) {
        err = label + ": picture is " + size_text(pw, ph) + (turned ? " turned" : "") + ", not the panel's " +
              size_text(W, H) + " (--fit scales it, --center places it as it is)";
        return false;
    }
    return picture_to_bytes(path, bytes, o.convert, W, H, EPD_PICTURE_INK, frame, line, err);
}

// Does all reading, checking and converting, so that main can still stop with the panel untouched.
// On false p may be partly filled and must not be used.
bool prepare(const Options &o, Prepared &p, std::string &err) {
    std::string line;
    if (o.refresh != Refresh::partial) {
        if (!frame_of(o.picture, o, p.frame, line, err)) return false;
        p.lines.push_back(line);
        return true;
    }
    std::string bytes;
    if (!read_picture(o.picture, o, bytes, err)) return false;
    const std::string label = label_of(o.picture);
    unsigned pw = 0, ph = 0;
    bool turned = false;
    if (!shown_size(bytes, label, o.convert, pw, ph, turned, err)) return false;
    // The window may touch the edge but not cross it: 10 columns at 790 end at 800 and pass, at
    // 791 they are refused. The loops below index the screen without checks and depend on this.
    if (o.x + std::uint64_t(pw) > W || o.y + std::uint64_t(ph) > H) {
        err = label + ": a window of " + size_text(pw, ph) + " at " + std::to_string(o.x) + "," +
              std::to_string(o.y) + " leaves the panel (" + size_text(W, H) + ")";
        return false;
    }
    // The controller is told a window's last row as the value one below it,
    // which a single row at row 0 cannot have.
    if (o.y + ph < 2) {
        err = label +
              ": a window of one row at row 0 cannot be given to the controller (its last-row value would be "
              "-1)";
        return false;
    }
    std::vector<std::uint8_t> packed;
    // Converted at its own size, whose width need not be a multiple of 8, and then unpacked to one
    // value a pixel so that it can be laid in at any column.
    if (!picture_to_bytes(o.picture, bytes, o.convert, pw, ph, EPD_PICTURE_INK, packed, line, err))
        return false;
    p.lines.push_back(line);
    const std::vector<std::uint8_t> ink = ink_of(packed, pw, ph);

    // The panel as it will be after both refreshes: the base with the
    // picture laid in at X,Y.
    std::vector<std::uint8_t> screen(std::size_t(W) * H, 0);
    // Without --base the map stays 0, which is white, matching the white base that main then
    // shows.
    if (o.have_base) {
        // The base as it is (its camera's orientation applied): --rotate and
        // --mirror turn PICTURE, the window, only.
        epd_picture_options b = o.convert;
        // Only placement and turning are reset. Threshold, dithering, tones and --invert stay as
        // given, so the base and the window get the same treatment.
        b.placement = EPD_PICTURE_EXACT;
        b.rotate = 0;
        b.mirror = 0;
        std::string base;
        if (!read_picture(o.base, o, base, err)) return false;
        unsigned bw = 0, bh = 0;
        if (!shown_size(base, label_of(o.base), b, bw, bh, turned, err)) return false;
        if (bw != W || bh != H) {
            err = label_of(o.base) + ": base picture is " + size_text(bw, bh) + ", not the panel's " +
                  size_text(W, H);
            return false;
        }
        if (!picture_to_bytes(o.base, base, b, W, H, EPD_PICTURE_INK, p.frame, line, err)) return false;
        p.lines.push_back(line);
        // Unpacked from the very bytes that will be sent as the base, so the pixels added at the
        // window's edges match what the base refresh shows.
        screen = ink_of(p.frame, W, H);
    }
    for (unsigned y = 0; y < ph; ++y)
        for (unsigned x = 0; x < pw; ++x)
            screen[std::size_t(o.y + y) * W + o.x + x] = ink[std::size_t(y) * pw + x];
    // The window goes out in whole bytes, from the byte holding column X to
    // the byte holding its last column: a partial load is whole bytes a row,
    // and so the picture lands at X whether the controller places windows
    // to the pixel or to the byte. The extra pixels are the base's own.
    p.wx = o.x & ~7u;
    // The right edge is rounded up before the start is taken off. For X 13 and a width of 10, wx
    // is 8, the edge 23 becomes 24 and ww is 16; columns 8 to 12 and 23 come from the base. The
    // panel's width is a multiple of 8, so rounding cannot pass its edge.
    p.ww = ((o.x + pw + 7) & ~7u) - p.wx;
    p.wy = o.y;
    p.wh = ph;
    p.window = pack_window(screen, p.wx, p.wy, p.ww, p.wh);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    std::string why;
    switch (parse(std::vector<std::string>(argv + 1, argv + argc), o, why)) {
    case Parsed::help:
        std::fputs(kUsage, stdout);
        return epd_cli::kOk;
    case Parsed::version:
        epd_cli::print_version(kProg);
        return epd_cli::kOk;
    case Parsed::bad:
        return epd_cli::usage_error(kProg, why);
    case Parsed::run:
        break;
    }
    // Watching leaves here, before prepare, so the picture is not read by the code below and the
    // panel calls at the end are not made.
    if (o.watch)
        return epd_watch::run(o.picture, o.convert, o.refresh == Refresh::fast, o.byte_transfers,
                              o.watch_settings);
    Prepared p;
    std::string err;
    // Must stay ahead of EPD_GPIO_Init: exit status 2 promises that nothing was sent.
    if (!prepare(o, p, err)) return epd_cli::error(kProg, epd_cli::kBadInput, err);
    // These lines go to standard error before the panel is touched, so they tell of the
    // conversion, not of a finished refresh.
    if (!o.quiet)
        for (const std::string &line : p.lines) std::fprintf(stderr, "%s\n", line.c_str());

    EPD_GPIO_Init();
    // Empties anything held in standard output first, so that an error line from the check below
    // comes after it.
    std::fflush(stdout);
    // On failure main returns without any configuration or sleep call, since those need the lines
    // that could not be set up.
    if (EPD_GPIO_Check(kProg) != 0) return epd_cli::kFailure;
    // The option asks for single bytes while the call asks for blocks, hence the swap.
    EPD_Set_Block_Transfers(o.byte_transfers ? 0 : 1);
    // Each refresh pairs its own configuration call with its own display call, and the
    // configuration has to come first.
    switch (o.refresh) {
    case Refresh::full:
        EPD_Init();
        EPD_WhiteScreen_ALL(p.frame.data());
        break;
    case Refresh::fast:
        EPD_Init_Fast();
        EPD_WhiteScreen_ALL_Fast(p.frame.data());
        break;
    case Refresh::partial:
        // The base, written after a full configuration and refreshed
        // whole, then the partial configuration and the window.
        EPD_Init();
        // Either way the whole panel gets a base before the window. p.frame is empty without
        // --base, so its data must not be sent then.
        if (o.have_base)
            EPD_SetRAMValue_BaseMap(p.frame.data());
        else
            EPD_WhiteScreen_White_Basemap();
        EPD_Init_Part();
        // Mind the order of the last two arguments: height in rows first, then width in pixels.
        EPD_Dis_Part(p.wx, p.wy, p.window.data(), p.wh, p.ww);
        break;
    }
    // All three refreshes end here, so each run that got past the check finishes with the panel in
    // deep sleep.
    EPD_DeepSleep();
    return epd_cli::kOk;
}
