// epdpic: turns PNG pictures into one-bit panel pictures as C++ sources, and
// turns such sources (or raw bytes) back into PNG to look at.
#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage:\n"
    "  epdpic encode --name NAME --mode frame|window --polarity ink|white\n"
    "                [--size WxH] [--threshold N] [--dither] -o OUT.cpp IN.png...\n"
    "      One-bit picture from each PNG, bytes back to back, as the C++ array NAME.\n"
    "      frame: 800 x 480. window: any width that is a multiple of 8; --size\n"
    "      makes every input exactly W x H. Grey below N (default 128) is black.\n"
    "  epdpic decode --width W --polarity ink|white [--name NAME] [--raw]\n"
    "                -o OUT.png IN\n"
    "      PNG of the packed bytes in IN: the array NAME (default the first) of a\n"
    "      C/C++ source, or raw bytes with --raw or a .bin/.raw name.\n";

int fail(const std::string& msg) {
    std::fprintf(stderr, "epdpic: %s\n", msg.c_str());
    return 1;
}

bool parse_polarity(const std::string& s, epdpic::Polarity& p) {
    if (s == "ink") p = epdpic::Polarity::ink;
    else if (s == "white") p = epdpic::Polarity::white;
    else return false;
    return true;
}

bool parse_uint(const std::string& s, unsigned long max, unsigned& out) {
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v > max) return false;
    out = unsigned(v);
    return true;
}

bool parse_size(const std::string& s, unsigned& w, unsigned& h) {
    const std::size_t x = s.find('x');
    return x != std::string::npos && parse_uint(s.substr(0, x), 100000, w) &&
           parse_uint(s.substr(x + 1), 100000, h) && w > 0 && h > 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char* polarity_text(epdpic::Polarity p) {
    return p == epdpic::Polarity::ink ? "ink as 1 bits" : "white as 1 bits";
}

std::string base_name(const std::string& path) {
    const std::size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

int encode(const std::vector<std::string>& args) {
    std::string name, mode, out;
    bool have_pol = false, dither = false, have_size = false;
    epdpic::Polarity pol = epdpic::Polarity::ink;
    unsigned threshold = 128, want_w = 0, want_h = 0;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--name") {
            if (!value(name)) return fail("--name needs a value");
        } else if (a == "--mode") {
            if (!value(mode)) return fail("--mode needs a value");
        } else if (a == "-o" || a == "--output") {
            if (!value(out)) return fail("-o needs a file name");
        } else if (a == "--polarity") {
            if (!value(v) || !parse_polarity(v, pol)) return fail("--polarity must be ink or white");
            have_pol = true;
        } else if (a == "--size") {
            if (!value(v) || !parse_size(v, want_w, want_h)) return fail("--size must be WxH, e.g. 48x104");
            have_size = true;
        } else if (a == "--threshold") {
            if (!value(v) || !parse_uint(v, 256, threshold) || threshold < 1)
                return fail("--threshold must be 1 to 256");
        } else if (a == "--dither") {
            dither = true;
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a + " (epdpic --help)");
        } else {
            inputs.push_back(a);
        }
    }
    if (!epdpic::valid_identifier(name)) return fail("--name must be a C identifier, got '" + name + "'");
    if (mode != "frame" && mode != "window") return fail("--mode must be frame or window");
    if (!have_pol) return fail("--polarity ink|white is required");
    if (out.empty()) return fail("-o OUT.cpp is required");
    if (inputs.empty()) return fail("no input PNG given");
    if (mode == "frame") {
        if (have_size && (want_w != epdpic::kFrameWidth || want_h != epdpic::kFrameHeight))
            return fail("a frame is 800x480");
        want_w = epdpic::kFrameWidth;
        want_h = epdpic::kFrameHeight;
        have_size = true;
    } else if (have_size && want_w % 8 != 0) {
        return fail("window width " + std::to_string(want_w) + " is not a multiple of 8");
    }

    std::vector<std::uint8_t> bytes;
    unsigned width = 0, height = 0;
    for (const std::string& in : inputs) {
        epdpic::Gray g;
        std::string err;
        if (!epdpic::read_png(in, g, err)) return fail(err);
        const std::string got = std::to_string(g.width) + " x " + std::to_string(g.height);
        if (have_size && (g.width != want_w || g.height != want_h))
            return fail(in + ": picture is " + got + ", expected " + std::to_string(want_w) + " x " +
                        std::to_string(want_h));
        if (g.width % 8 != 0)
            return fail(in + ": window width " + std::to_string(g.width) + " is not a multiple of 8");
        if (width != 0 && (g.width != width || g.height != height))
            return fail(in + ": picture is " + got + ", the first input is " + std::to_string(width) +
                        " x " + std::to_string(height));
        width = g.width;
        height = g.height;
        const std::vector<std::uint8_t> b = epdpic::pack(g, pol, int(threshold), dither);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    std::string note = std::to_string(inputs.size()) + (inputs.size() == 1 ? " picture" : " pictures") +
                       " of " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                       polarity_text(pol) + (dither ? ", dithered" : "") + ", from";
    for (const std::string& in : inputs) note += " " + base_name(in);
    std::string err;
    if (!epdpic::write_file_atomic(out, epdpic::c_source(name, bytes, note), err)) return fail(err);
    return 0;
}

int decode(const std::vector<std::string>& args) {
    std::string name, out, in;
    bool have_pol = false, raw = false;
    epdpic::Polarity pol = epdpic::Polarity::ink;
    unsigned width = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        if (a == "--name") {
            if (!value(name) || !epdpic::valid_identifier(name)) return fail("--name must be a C identifier");
        } else if (a == "-o" || a == "--output") {
            if (!value(out)) return fail("-o needs a file name");
        } else if (a == "--polarity") {
            if (!value(v) || !parse_polarity(v, pol)) return fail("--polarity must be ink or white");
            have_pol = true;
        } else if (a == "--width") {
            if (!value(v) || !parse_uint(v, 100000, width) || width == 0) return fail("--width must be a number of pixels");
        } else if (a == "--raw") {
            raw = true;
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a + " (epdpic --help)");
        } else if (in.empty()) {
            in = a;
        } else {
            return fail("decode takes one input");
        }
    }
    if (width == 0) return fail("--width W is required");
    if (width % 8 != 0) return fail("width " + std::to_string(width) + " is not a multiple of 8");
    if (!have_pol) return fail("--polarity ink|white is required");
    if (out.empty()) return fail("-o OUT.png is required");
    if (in.empty()) return fail("no input given");
    if (ends_with(in, ".bin") || ends_with(in, ".raw")) raw = true;

    std::ifstream f(in, std::ios::binary);
    if (!f) return fail("cannot open " + in + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return fail("cannot read " + in);
    std::vector<std::uint8_t> bytes;
    if (raw) {
        bytes.assign(text.begin(), text.end());
    } else {
        std::string err;
        if (!epdpic::parse_c_array(text, name, bytes, err)) return fail(in + ": " + err);
    }
    const unsigned stride = width / 8;
    if (bytes.empty() || bytes.size() % stride != 0)
        return fail(in + ": " + std::to_string(bytes.size()) + " bytes are not whole rows of " +
                    std::to_string(stride) + " bytes");
    std::string err;
    if (!epdpic::write_png(out, epdpic::unpack(bytes, width, pol), err)) return fail(err);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "encode") return encode(args);
    if (cmd == "decode") return decode(args);
    return fail("unknown command " + cmd + " (epdpic --help)");
}
