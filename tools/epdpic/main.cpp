// epdpic: turns pictures (PNG, JPEG, WebP) into one-bit panel pictures as
// C++ sources, and turns such sources (or raw bytes) back into PNG to look at.
#include "epd_cli.h"
#include "epd_picture.h"
#include "picture.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The limits and defaults in this text are typed by hand, so they must be changed together with
// the code: the default of 128 is set in encode, the multiple of 8 is tested in both commands, and
// the byte limits are constants passed to the input reader.
const char kUsage[] =
    "usage:\n"
    "  epdpic encode --name NAME --mode frame|window --polarity ink|white\n"
    "                [--size WxH] [--threshold N] [--dither[=fs|atkinson|ordered]]\n"
    "                [--no-orientation] [-q] -o OUT.cpp IN...\n"
    "      One-bit picture from each input (PNG, JPEG or WebP, as its content says;\n"
    "      turned as the camera recorded unless --no-orientation), bytes back to\n"
    "      back, as the C++ array NAME. frame: 800 x 480. window: at most\n"
    "      800 x 480, any width that is a multiple of 8; --size makes every input\n"
    "      exactly W x H. Grey below N (1 to 256, default 128) is black; --dither\n"
    "      diffuses the error in linear light instead. An input may be 128 MiB at\n"
    "      most. One line on stderr says what was done with each (-q: none).\n"
    "  epdpic decode --width W --polarity ink|white [--name NAME] [--raw]\n"
    "                -o OUT.png IN\n"
    "      PNG of the packed bytes in IN: the array NAME (default the first) of a\n"
    "      C/C++ source (64 MiB at most), or raw bytes (8 MiB at most) with --raw\n"
    "      or a .bin/.raw name.\n"
    "  IN may be - for standard input. OUT may be - for standard output, a FIFO\n"
    "  or a device (written directly), or a file (replaced whole, keeping its\n"
    "  mode; through a symbolic link the file it points to is replaced).\n"
    "  Exit status: 0 done, 2 bad arguments or input (nothing written), 1 the\n"
    "  output could not be written. epdpic --version prints the version.\n";

const char kProg[] = "epdpic";

// A bad command line: nothing has been written.
int refuse(const std::string &msg) { return epd_cli::usage_error(kProg, msg); }

// A bad input: nothing has been written.
int bad_input(const std::string &msg) { return epd_cli::error(kProg, epd_cli::kBadInput, msg); }

// The output could not be written.
int failed(const std::string &msg) { return epd_cli::error(kProg, epd_cli::kFailure, msg); }

// Returns the status so that callers can end with it directly. The text goes to standard output
// because it was asked for; refusals go to stderr through refuse.
int help() {
    std::fputs(kUsage, stdout);
    return 0;
}

// Matches the exact lower-case words and leaves p untouched on anything else.
bool parse_polarity(const std::string &s, epdpic::Polarity &p) {
    if (s == "ink")
        p = epdpic::Polarity::ink;
    else if (s == "white")
        p = epdpic::Polarity::white;
    else
        return false;
    return true;
}

// Splits at the first x, so 48x104 gives 48 and 104. A missing x stops the test before either
// number is parsed, and a zero side is refused. The panel's own limits are checked later by
// encode, once the mode is known.
bool parse_size(const std::string &s, unsigned &w, unsigned &h) {
    const std::size_t x = s.find('x');
    return x != std::string::npos && epdpic::parse_uint(s.substr(0, x), 100000, w) &&
           epdpic::parse_uint(s.substr(x + 1), 100000, h) && w > 0 && h > 0;
}

// The length test must come first: without it the subtraction would wrap around for a string
// shorter than the tail. The match is case-sensitive, so .BIN does not count as .bin.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char *polarity_text(epdpic::Polarity p) {
    return p == epdpic::Polarity::ink ? "ink as 1 bits" : "white as 1 bits";
}

// Keeps directories out of the generated source, so dir/a.png is noted as a.png. A path without a
// slash, including the - of standard input, is returned whole.
std::string base_name(const std::string &path) {
    const std::size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string size_text(unsigned w, unsigned h) { return std::to_string(w) + " x " + std::to_string(h); }

// Works in three stages: parse all options, check them together, then convert every input into
// memory and write once. The output is touched only after the last input has been accepted, which
// is what lets a bad input leave it as it was.
int encode(const std::vector<std::string> &args) {
    std::string name, mode, out;
    // pol starts with a valid value, so have_pol is the only sign that the user chose one;
    // polarity has no default on the command line.
    bool have_pol = false, have_size = false, quiet = false, orientation = true;
    int dither = EPD_PICTURE_THRESHOLD;
    epdpic::Polarity pol = epdpic::Polarity::ink;
    unsigned threshold = 128, want_w = 0, want_h = 0;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Moves the loop's own index past the value it takes. The next argument is taken whatever
        // it looks like: in "--name -q" the name becomes -q, which the identifier check then
        // refuses.
        auto value = [&](std::string &v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        // Arguments are handled from left to right, so an error before --help is reported instead
        // of the help.
        if (a == "--help" || a == "-h") {
            return help();
        } else if (a == "--name") {
            if (!value(name)) return refuse("--name needs a value");
        } else if (a == "--mode") {
            if (!value(mode)) return refuse("--mode needs a value");
        } else if (a == "-o" || a == "--output") {
            if (!value(out)) return refuse("-o needs a file name");
        } else if (a == "--polarity") {
            if (!value(v) || !parse_polarity(v, pol)) return refuse("--polarity must be ink or white");
            have_pol = true;
        } else if (a == "--size") {
            if (!value(v) || !parse_size(v, want_w, want_h)) return refuse("--size must be WxH, e.g. 48x104");
            have_size = true;
        } else if (a == "--threshold") {
            // The top value is 256 rather than 255 because black means below N: 256 turns every
            // 8-bit grey black, while 1 leaves only grey 0 black.
            if (!value(v) || !epdpic::parse_uint(v, 256, threshold) || threshold < 1)
                return refuse("--threshold must be 1 to 256");
        } else if (a == "--dither" || a == "--dither=fs") {
            // The dither options overwrite one another, so the last one given wins.
            dither = EPD_PICTURE_FS;
        } else if (a == "--dither=atkinson") {
            dither = EPD_PICTURE_ATKINSON;
        } else if (a == "--dither=ordered") {
            dither = EPD_PICTURE_ORDERED;
        } else if (a.compare(0, 9, "--dither=") == 0) {
            // Reached only by forms the exact comparisons above did not take, including an empty
            // one. The message cuts off the nine characters of the prefix.
            return refuse("--dither takes fs, atkinson or ordered, got '" + a.substr(9) + "'");
        } else if (a == "--no-orientation") {
            orientation = false;
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
        } else if (a == "--version") {
            epd_cli::print_version(kProg);
            // A lone - has length 1 and so falls through to the inputs, where it stands for
            // standard input.
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a);
        } else {
            inputs.push_back(a);
        }
    }
    // An omitted --name is caught here too, since the name is then empty and an empty name is not
    // valid.
    if (!epdpic::valid_identifier(name))
        return refuse("--name must be a C identifier that is not a keyword, got '" + name + "'");
    if (mode != "frame" && mode != "window") return refuse("--mode must be frame or window");
    if (!have_pol) return refuse("--polarity ink|white is required");
    if (out.empty()) return refuse("-o OUT.cpp is required");
    if (inputs.empty()) return refuse("no input PNG given");
    if (mode == "frame") {
        if (have_size && (want_w != epdpic::kFrameWidth || want_h != epdpic::kFrameHeight))
            return refuse("a frame is 800x480");
        // From here a frame is just a picture with a required size, so check needs no case for the
        // mode.
        want_w = epdpic::kFrameWidth;
        want_h = epdpic::kFrameHeight;
        have_size = true;
    } else if (have_size && want_w % 8 != 0) {
        return refuse("window width " + std::to_string(want_w) + " is not a multiple of 8");
    } else if (have_size && (want_w > epdpic::kFrameWidth || want_h > epdpic::kFrameHeight)) {
        return refuse("a window is at most 800x480");
    }

    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;
    unsigned width = 0, height = 0;
    epd_picture_options o;
    epd_picture_default_options(&o);
    o.threshold = threshold;
    o.dither = dither;
    o.orientation = orientation ? 1 : 0;
    o.polarity = pol == epdpic::Polarity::ink ? EPD_PICTURE_INK : EPD_PICTURE_WHITE;
    // Every size is judged from the picture's header, before its pixels are decoded.
    auto check = [&](unsigned w, unsigned h) -> std::string {
        const std::string got = "picture is " + size_text(w, h);
        if (have_size && (w != want_w || h != want_h)) return got + ", expected " + size_text(want_w, want_h);
        if (w > epdpic::kFrameWidth || h > epdpic::kFrameHeight)
            return got + ", larger than the panel's " + size_text(epdpic::kFrameWidth, epdpic::kFrameHeight);
        if (w % 8 != 0) return "window width " + std::to_string(w) + " is not a multiple of 8";
        // width is still 0 for the first input, which therefore sets the size for the rest. This
        // matters for windows without --size: after a 48 x 104 picture, a 48 x 96 one is refused,
        // because the pictures in the array must all have one size.
        if (width != 0 && (w != width || h != height))
            return got + ", the first input is " + size_text(width, height);
        return "";
    };
    for (const std::string &in : inputs) {
        const auto start = std::chrono::steady_clock::now();
        const std::string label = in == "-" ? "standard input" : in;
        std::string data, err;
        if (!epdpic::read_input(in, epdpic::kMaxPictureBytes, data, err, epdpic::kDefaultInputWaitMs, true))
            return bad_input(err);
        epd_picture_result r;
        if (epd_picture_probe(data.data(), data.size(), &o, &r) != EPD_PICTURE_OK)
            return bad_input(label + ": " + r.error);
        const std::string why = check(r.shown_width, r.shown_height);
        if (!why.empty()) return bad_input(label + ": " + why);
        width = r.shown_width;
        height = r.shown_height;
        // The accepted size must be in the options before the next step, because the output buffer
        // is sized from them.
        o.width = width;
        o.height = height;
        std::vector<std::uint8_t> b(epd_picture_output_size(&o));
        if (epd_picture_convert_bytes(data.data(), data.size(), &o, b.data(), b.size(), &r) != EPD_PICTURE_OK)
            return bad_input(label + ": " + r.error);
        bytes.insert(bytes.end(), b.begin(), b.end());
        char t[32];
        std::snprintf(t, sizeof t, ", %.2f s",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Held back until the output is written, so a run that fails prints its error and no
        // reports of success.
        lines.push_back(std::string(kProg) + ": " + label + ": " + r.summary + t);
    }
    // Becomes a comment line in the generated source, for example "2 pictures of 800 x 480, ink as
    // 1 bits, from a.png b.png". c_source replaces characters outside printable ASCII with
    // question marks.
    std::string note = std::to_string(inputs.size()) + (inputs.size() == 1 ? " picture" : " pictures") +
                       " of " + size_text(width, height) + ", " + polarity_text(pol) +
                       (dither != EPD_PICTURE_THRESHOLD ? ", dithered" : "") + ", from";
    for (const std::string &in : inputs) note += " " + base_name(in);
    std::string err;
    if (!epdpic::write_output(out, epdpic::c_source(name, bytes, note), err)) return failed(err);
    if (!quiet)
        for (const std::string &line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    return 0;
}

// Reverses encode for viewing: reads the bytes, from an array or raw, and unpacks them as rows of
// the given width. The height follows from the byte count, so pictures stored back to back appear
// as one tall picture.
int decode(const std::vector<std::string> &args) {
    std::string name, out, in;
    bool have_pol = false, raw = false, have_in = false;
    epdpic::Polarity pol = epdpic::Polarity::ink;
    unsigned width = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string v;
        auto value = [&](std::string &dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            return help();
        } else if (a == "--name") {
            // The name is checked only when given; left empty, it makes parse_c_array take the
            // first array definition it finds.
            if (!value(name) || !epdpic::valid_identifier(name))
                return refuse("--name must be a C identifier that is not a keyword");
        } else if (a == "-o" || a == "--output") {
            if (!value(out)) return refuse("-o needs a file name");
        } else if (a == "--polarity") {
            if (!value(v) || !parse_polarity(v, pol)) return refuse("--polarity must be ink or white");
            have_pol = true;
        } else if (a == "--width") {
            if (!value(v) || !epdpic::parse_uint(v, 100000, width) || width == 0)
                return refuse("--width must be a number of pixels");
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--version") {
            epd_cli::print_version(kProg);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a);
        } else if (!have_in) {
            in = a;
            // Kept apart from the text of the input, so that an empty argument still counts as the
            // one input and is refused below.
            have_in = true;
        } else {
            return refuse("decode takes one input");
        }
    }
    if (width == 0) return refuse("--width W is required");
    if (width % 8 != 0) return refuse("width " + std::to_string(width) + " is not a multiple of 8");
    if (!have_pol) return refuse("--polarity ink|white is required");
    if (out.empty()) return refuse("-o OUT.png is required");
    if (!have_in || in.empty()) return refuse("no input given");
    // Must precede the reading, because raw decides both the size limit and whether the text is
    // parsed.
    if (ends_with(in, ".bin") || ends_with(in, ".raw")) raw = true;

    std::string text, err;
    if (!epdpic::read_input(in, raw ? epdpic::kMaxRawBytes : epdpic::kMaxSourceBytes, text, err))
        return bad_input(err);
    const std::string label = in == "-" ? "standard input" : in;
    std::vector<std::uint8_t> bytes;
    if (raw) {
        bytes.assign(text.begin(), text.end());
    } else if (!epdpic::parse_c_array(text, name, bytes, err)) {
        return bad_input(label + ": " + err);
    }
    // width is a nonzero multiple of 8 by now, so stride is at least 1 and the remainder below is
    // defined. At width 800 a row is 100 bytes, and 48000 bytes make 480 rows; 48050 bytes are
    // refused.
    const unsigned stride = width / 8;
    if (bytes.empty() || bytes.size() % stride != 0)
        return bad_input(label + ": " + std::to_string(bytes.size()) + " bytes are not whole rows of " +
                         std::to_string(stride) + " bytes");
    if (!epdpic::write_png(out, epdpic::unpack(bytes, width, pol), err)) return failed(err);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return refuse("no command given");
    if (args[0] == "--help" || args[0] == "-h") return help();
    if (args[0] == "--version") {
        epd_cli::print_version(kProg);
        return 0;
    }
    const std::string cmd = args[0];
    // Leaves only the command's own arguments. cmd is a copy, not a reference, because erasing
    // shifts the elements.
    args.erase(args.begin());
    if (cmd == "encode") return encode(args);
    if (cmd == "decode") return decode(args);
    return refuse("unknown command " + cmd);
}
