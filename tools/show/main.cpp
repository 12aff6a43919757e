// epd_show: shows a PNG picture on the panel through the lgpio build, then
// puts the panel to deep sleep.
//
// Everything that can be wrong with the command line or the picture is found
// before the first panel call: a refused run sends nothing at all, not even
// the reset pulse, and leaves the panel as it was.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "picture.h"

namespace {

const char kUsage[] =
    "usage: epd_show [options] PICTURE\n"
    "Shows PICTURE (a PNG file, or - for a PNG on standard input) on the panel,\n"
    "then puts the panel to deep sleep.\n"
    "  --full               full refresh (the default)\n"
    "  --fast               fast full refresh\n"
    "  --partial X,Y        PICTURE is a window with its top-left corner at column X,\n"
    "                       row Y, shown by a partial refresh over the base picture\n"
    "  --base FILE          with --partial: the 800 x 480 PNG around the window\n"
    "                       (default: white)\n"
    "  --fit                scale to fit 800 x 480, aspect kept, centred on white\n"
    "  --center             not scaled: centred on white, cropped where it does not fit\n"
    "  --rotate 90|180|270  turn the picture clockwise first (portrait pictures)\n"
    "  --threshold N        grey below N (1 to 256, default 128) is black\n"
    "  --dither             error-diffusion dithering instead of the plain threshold\n"
    "  --invert             swap black and white (of PICTURE and --base)\n"
    "  --byte-transfers     one byte per SPI transfer instead of blocks\n"
    "  --help               this text\n"
    "Any PNG: grey, grey + alpha, RGB, RGBA or palette, 1 to 16 bits; alpha is laid\n"
    "on white. At most 64 MiB, 16384 pixels a side and 40 million pixels. Without\n"
    "--fit or --center the picture must be 800 x 480 (after --rotate).\n"
    "Partial refresh: the controller refreshes only the window, and does so right\n"
    "only after a full configuration and a full write of the base in the same\n"
    "waking; the link cannot read the panel back. So --partial first shows the\n"
    "base by a full refresh, then the window by a partial refresh, whose bits go\n"
    "out with 1 as white. The window is widened to whole bytes with the base's\n"
    "own pixels.\n"
    "Exit status: 0 shown, 1 the panel's lines or SPI could not be set up,\n"
    "2 bad arguments or picture (nothing was sent to the panel).\n";

enum class Refresh { full, fast, partial };
enum class Placement { exact, fit, center };

struct Options {
    std::string picture, base;
    bool have_picture = false, have_base = false, have_refresh = false;
    Refresh refresh = Refresh::full;
    unsigned x = 0, y = 0;
    Placement place = Placement::exact;
    unsigned rotate = 0;
    unsigned threshold = 128;
    bool dither = false, invert = false, byte_transfers = false;
};

// What goes to the panel, all of it made before the first panel call.
struct Prepared {
    std::vector<std::uint8_t> frame;  // full, fast: the frame; partial with --base: the base
    std::vector<std::uint8_t> window; // partial: the window's bytes, 1 = white
    unsigned wx = 0, wy = 0, ww = 0, wh = 0;
};

std::string size_text(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

bool parse_xy(const std::string &s, unsigned &x, unsigned &y) {
    const std::size_t comma = s.find(',');
    return comma != std::string::npos && epdpic::parse_uint(s.substr(0, comma), epdpic::kFrameWidth - 1, x) &&
           epdpic::parse_uint(s.substr(comma + 1), epdpic::kFrameHeight - 1, y);
}

// Returns "" when the options are good, "help" for --help, else the reason.
std::string parse(const std::vector<std::string> &args, Options &o) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            if (o.have_picture) return "one PICTURE only, got " + o.picture + " and " + a;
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
        bool attached = false;
        const std::size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            attached = true;
        }
        const bool takes_value = a == "--partial" || a == "--base" || a == "--rotate" || a == "--threshold";
        if (takes_value && !attached) {
            if (i + 1 >= args.size()) return a + " needs a value";
            value = args[++i];
        } else if (!takes_value && attached) {
            return a + " takes no value";
        }
        auto set_refresh = [&](Refresh r) {
            if (o.have_refresh && o.refresh != r) return false;
            o.refresh = r;
            o.have_refresh = true;
            return true;
        };
        auto set_place = [&](Placement p) {
            if (o.place != Placement::exact && o.place != p) return false;
            o.place = p;
            return true;
        };
        if (a == "--help" || a == "-h") {
            return "help";
        } else if (a == "--full" || a == "--fast") {
            if (!set_refresh(a == "--full" ? Refresh::full : Refresh::fast))
                return "choose one of --full, --fast and --partial";
        } else if (a == "--partial") {
            if (!set_refresh(Refresh::partial)) return "choose one of --full, --fast and --partial";
            if (!parse_xy(value, o.x, o.y))
                return "--partial takes X,Y: a column 0 to 799 and a row 0 to 479, got '" + value + "'";
        } else if (a == "--base") {
            if (value.empty()) return "--base needs a PNG file";
            o.base = value;
            o.have_base = true;
        } else if (a == "--fit" || a == "--center") {
            if (!set_place(a == "--fit" ? Placement::fit : Placement::center))
                return "choose one of --fit and --center";
        } else if (a == "--rotate") {
            if (!epdpic::parse_uint(value, 270, o.rotate) || o.rotate % 90 != 0 || o.rotate == 0)
                return "--rotate takes 90, 180 or 270, got '" + value + "'";
        } else if (a == "--threshold") {
            if (!epdpic::parse_uint(value, 256, o.threshold) || o.threshold < 1)
                return "--threshold takes 1 to 256, got '" + value + "'";
        } else if (a == "--dither") {
            o.dither = true;
        } else if (a == "--invert") {
            o.invert = true;
        } else if (a == "--byte-transfers") {
            o.byte_transfers = true;
        } else {
            return "unknown option " + a + " (epd_show --help)";
        }
    }
    if (!o.have_picture) return "no PICTURE given (epd_show --help)";
    if (o.picture.empty()) return "PICTURE is an empty name";
    if (o.refresh == Refresh::partial && o.place != Placement::exact)
        return "--fit and --center place a whole-panel picture, not a --partial window";
    if (o.have_base && o.refresh != Refresh::partial) return "--base goes with --partial";
    if (o.have_base && o.base == "-" && o.picture == "-")
        return "standard input holds one picture, not PICTURE and --base";
    return "";
}

std::vector<std::uint8_t> ink_of(const epdpic::Gray &g, const Options &o) {
    std::vector<std::uint8_t> ink = epdpic::to_ink(g, int(o.threshold), o.dither);
    if (o.invert)
        for (auto &v : ink) v ^= 1u;
    return ink;
}

bool prepare(const Options &o, Prepared &p, std::string &err) {
    const unsigned W = epdpic::kFrameWidth, H = epdpic::kFrameHeight;
    const bool partial = o.refresh == Refresh::partial;
    const bool quarter = o.rotate == 90 || o.rotate == 270;
    const epdpic::SizeCheck check = [&](unsigned w, unsigned h) -> std::string {
        const std::uint64_t rw = quarter ? h : w, rh = quarter ? w : h;
        if (partial) {
            if (o.x + rw > W || o.y + rh > H)
                return "a window of " + size_text(rw, rh) + " at " + std::to_string(o.x) + "," +
                       std::to_string(o.y) + " leaves the panel (" + size_text(W, H) + ")";
        } else if (o.place == Placement::exact && (rw != W || rh != H)) {
            return "picture is " + size_text(rw, rh) + (o.rotate ? " turned" : "") + ", not the panel's " +
                   size_text(W, H) + " (--fit scales it, --center places it as it is)";
        }
        return "";
    };
    epdpic::Gray g;
    if (!epdpic::read_png(o.picture, g, err, check)) return false;
    g = epdpic::rotate(g, o.rotate);
    if (o.place == Placement::fit) g = epdpic::fit(g, W, H);
    if (o.place == Placement::center) g = epdpic::center(g, W, H);
    const std::vector<std::uint8_t> ink = ink_of(g, o);
    if (!partial) {
        p.frame = epdpic::pack_ink(ink, W, 0, 0, W, H, epdpic::Polarity::ink);
        return true;
    }

    // The panel as it will be after both refreshes: the base with the
    // picture laid in at X,Y.
    std::vector<std::uint8_t> screen(std::size_t(W) * H, 0);
    if (o.have_base) {
        epdpic::Gray b;
        const epdpic::SizeCheck whole = [&](unsigned w, unsigned h) -> std::string {
            if (w == W && h == H) return "";
            return "base picture is " + size_text(w, h) + ", not the panel's " + size_text(W, H);
        };
        if (!epdpic::read_png(o.base, b, err, whole)) return false;
        screen = ink_of(b, o);
        p.frame = epdpic::pack_ink(screen, W, 0, 0, W, H, epdpic::Polarity::ink);
    }
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < g.width; ++x)
            screen[std::size_t(o.y + y) * W + o.x + x] = ink[std::size_t(y) * g.width + x];
    // The window goes out in whole bytes, from the byte holding column X to
    // the byte holding its last column: a partial load is whole bytes a row,
    // and so the picture lands at X whether the controller places windows
    // to the pixel or to the byte. The extra pixels are the base's own.
    p.wx = o.x & ~7u;
    p.ww = ((o.x + g.width + 7) & ~7u) - p.wx;
    p.wy = o.y;
    p.wh = g.height;
    p.window = epdpic::pack_ink(screen, W, p.wx, p.wy, p.ww, p.wh, epdpic::Polarity::white);
    return true;
}

int refuse(const std::string &msg) {
    std::fprintf(stderr, "epd_show: %s\n", msg.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    const std::string why = parse(std::vector<std::string>(argv + 1, argv + argc), o);
    if (why == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!why.empty()) return refuse(why);
    Prepared p;
    std::string err;
    if (!prepare(o, p, err)) return refuse(err);

    EPD_GPIO_Init();
    std::fflush(stdout);
    if (EPD_GPIO_Check("epd_show") != 0) return 1;
    EPD_Set_Block_Transfers(o.byte_transfers ? 0 : 1);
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
        if (o.have_base)
            EPD_SetRAMValue_BaseMap(p.frame.data());
        else
            EPD_WhiteScreen_White_Basemap();
        EPD_Init_Part();
        EPD_Dis_Part(p.wx, p.wy, p.window.data(), p.wh, p.ww);
        break;
    }
    EPD_DeepSleep();
    return 0;
}
