#include "picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace epdpic {

namespace {

// Larger than any panel by far; keeps a damaged header from asking for
// gigabytes.
constexpr png_uint_32 kMaxSide = 16384;

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool bad = std::ferror(f) != 0;
    int saved = errno;
    std::fclose(f);
    if (bad) {
        err = "cannot read " + path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

}  // namespace

bool read_png(const std::string& path, Gray& out, std::string& err) {
    std::vector<std::uint8_t> file;
    if (!read_whole_file(path, file, err)) return false;
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        err = path + ": not a PNG file";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        err = path + ": damaged or truncated PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        err = path + ": unreasonable picture size " + std::to_string(image.width) + " x " +
              std::to_string(image.height);
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GA;  // 8-bit sRGB grey, straight alpha
    std::vector<std::uint8_t> ga(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, ga.data(), 0, nullptr)) {
        err = path + ": damaged or truncated PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    out.px.resize(std::size_t(out.width) * out.height);
    for (std::size_t i = 0; i < out.px.size(); ++i) {
        unsigned g = ga[2 * i], a = ga[2 * i + 1];
        // Transparent parts are paper: lay the picture over white.
        out.px[i] = std::uint8_t((g * a + 255u * (255u - a) + 127u) / 255u);
    }
    png_image_free(&image);
    return true;
}

bool write_png(const std::string& path, const Gray& img, std::string& err) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    std::string data(size, '\0');
    if (!png_image_write_to_memory(&image, &data[0], &size, 0, img.px.data(), 0, nullptr)) {
        err = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    data.resize(size);
    return write_file_atomic(path, data, err);
}

std::vector<std::uint8_t> pack(const Gray& img, Polarity pol, int threshold, bool dither) {
    const unsigned w = img.width, h = img.height, stride = w / 8;
    std::vector<std::uint8_t> bytes(std::size_t(stride) * h, 0);
    // Working copy in a wider type for the diffused error; two rows suffice.
    std::vector<int> cur(w), next(w);
    for (unsigned x = 0; x < w; ++x) cur[x] = img.px[x];
    for (unsigned y = 0; y < h; ++y) {
        std::fill(next.begin(), next.end(), 0);
        if (y + 1 < h)
            for (unsigned x = 0; x < w; ++x) next[x] = img.px[std::size_t(y + 1) * w + x];
        for (unsigned x = 0; x < w; ++x) {
            const int v = cur[x];
            const bool black = v < threshold;
            if (dither) {
                const int e = v - (black ? 0 : 255);
                if (x + 1 < w) cur[x + 1] += e * 7 / 16;
                if (y + 1 < h) {
                    if (x > 0) next[x - 1] += e * 3 / 16;
                    next[x] += e * 5 / 16;
                    if (x + 1 < w) next[x + 1] += e * 1 / 16;
                }
            }
            const bool one = (pol == Polarity::ink) ? black : !black;
            if (one) bytes[std::size_t(y) * stride + x / 8] |= std::uint8_t(0x80u >> (x % 8));
        }
        std::swap(cur, next);
    }
    return bytes;
}

Gray unpack(const std::vector<std::uint8_t>& bytes, unsigned width, Polarity pol) {
    Gray g;
    const unsigned stride = width / 8;
    g.width = width;
    g.height = unsigned(bytes.size() / stride);
    g.px.resize(std::size_t(width) * g.height);
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const bool one = (bytes[std::size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1u;
            const bool black = (pol == Polarity::ink) ? one : !one;
            g.px[std::size_t(y) * width + x] = black ? 0 : 255;
        }
    return g;
}

bool valid_identifier(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!alpha && !(digit && i > 0)) return false;
    }
    return true;
}

std::string c_source(const std::string& name, const std::vector<std::uint8_t>& bytes,
                     const std::string& note) {
    std::string safe_note;
    for (char c : note) safe_note += (c >= 0x20 && c < 0x7f) ? c : '?';
    std::ostringstream s;
    s << "// Generated by epdpic; do not edit.\n";
    if (!safe_note.empty()) s << "// " << safe_note << "\n";
    s << "\nextern \"C\" {\n"
      << "extern const unsigned char " << name << "[" << bytes.size() << "];\n"
      << "const unsigned char " << name << "[" << bytes.size() << "] = {\n";
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) s << "   ";
        s << " 0x" << hex[bytes[i] >> 4] << hex[bytes[i] & 15] << ',';
        if (i % 16 == 15 || i + 1 == bytes.size()) s << '\n';
    }
    s << "};\n}\n";
    return s.str();
}

namespace {

void skip_space_and_comments(const std::string& t, std::size_t& i) {
    for (;;) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
        if (t.compare(i, 2, "//") == 0) {
            i = t.find('\n', i);
            if (i == std::string::npos) i = t.size();
        } else if (t.compare(i, 2, "/*") == 0) {
            i = t.find("*/", i + 2);
            i = (i == std::string::npos) ? t.size() : i + 2;
        } else {
            return;
        }
    }
}

bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool parse_c_array(const std::string& text, const std::string& name,
                   std::vector<std::uint8_t>& out, std::string& err) {
    // Look for "<name> [ N ] = {" (or "<name>[] = {"); with no name, the
    // first identifier followed by such a definition.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t b = text.find('[', pos);
        if (b == std::string::npos) break;
        pos = b + 1;
        std::size_t e = b;
        while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
        std::size_t s = e;
        while (s > 0 && is_ident_char(text[s - 1])) --s;
        const std::string ident = text.substr(s, e - s);
        if (ident.empty() || (!name.empty() && ident != name)) continue;
        std::size_t close = text.find(']', b);
        if (close == std::string::npos) break;
        const std::string dim = text.substr(b + 1, close - b - 1);
        std::size_t i = close + 1;
        skip_space_and_comments(text, i);
        if (i >= text.size() || text[i] != '=') continue;  // a declaration, not the definition
        ++i;
        skip_space_and_comments(text, i);
        if (i >= text.size() || text[i] != '{') continue;
        ++i;
        out.clear();
        for (;;) {
            skip_space_and_comments(text, i);
            if (i >= text.size()) {
                err = "array " + ident + ": missing closing brace";
                return false;
            }
            if (text[i] == '}') break;
            const char* start = text.c_str() + i;
            char* end = nullptr;
            errno = 0;
            unsigned long v = std::strtoul(start, &end, 0);
            if (end == start || *start == '-' || *start == '+' || errno != 0 || v > 255) {
                err = "array " + ident + ": bad byte value at offset " + std::to_string(i);
                return false;
            }
            out.push_back(std::uint8_t(v));
            i += std::size_t(end - start);
            skip_space_and_comments(text, i);
            if (i < text.size() && text[i] == ',') ++i;
            else if (i < text.size() && text[i] != '}') {
                err = "array " + ident + ": expected ',' or '}' at offset " + std::to_string(i);
                return false;
            }
        }
        std::size_t d = 0;
        while (d < dim.size() && (dim[d] == ' ' || dim[d] == '\t')) ++d;
        if (d < dim.size()) {
            char* end = nullptr;
            unsigned long n = std::strtoul(dim.c_str() + d, &end, 0);
            if (end != dim.c_str() + d && n != out.size()) {
                err = "array " + ident + ": declared " + std::to_string(n) + " bytes but holds " +
                      std::to_string(out.size());
                return false;
            }
        }
        return true;
    }
    err = name.empty() ? "no byte array found" : "no array named " + name + " found";
    return false;
}

bool write_file_atomic(const std::string& path, const std::string& data, std::string& err) {
    std::string tmpl = path + ".tmp.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string tmp(buf.data());
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        err = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace epdpic
