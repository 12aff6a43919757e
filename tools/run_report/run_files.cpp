// Reading the screens and writing the report's files.
#include "run_files.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "run_model.h"

namespace fs = std::filesystem;

namespace runreport {

namespace {

// The process's umask, read without changing it (0022 where it cannot be read).
mode_t process_umask() {
    // The umask system call returns the old mask only by setting a new one, so the value is taken
    // from the process's status file. It is written in octal there, hence base 8.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

// Uses libpng's simplified interface in two steps: the header first, then the pixels. Each failure
// fills `why` and returns false, leaving it to the caller whether to go on.
bool read_grey(const std::string &path, std::vector<uint8_t> &grey, std::string &why) {
    // libpng requires the structure to be zeroed before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = image.message;
        return false;
    }
    // Checked before the buffer is sized, so a picture claiming huge dimensions costs no memory.
    if (image.width != static_cast<png_uint_32>(epdsim::kWidth) ||
        image.height != static_cast<png_uint_32>(epdsim::kHeight)) {
        why = "it is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              ", a screen is 800 x 480";
        // The begin call holds memory until the read is finished or freed, so leaving early has to
        // free it.
        png_image_free(&image);
        return false;
    }
    // The buffer size follows from this format, so it is set first: one byte a pixel, 800 x 480 =
    // 384000 bytes.
    image.format = PNG_FORMAT_GRAY;
    grey.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// A reader of `path` sees the old file or the whole new one. Errors are collected in `err` instead
// of ending at once, so the descriptor is closed and the temporary file removed on each way out.
void write_file(const fs::path &path, const std::string &bytes) {
    std::string tmp = path.string() + ".tmpXXXXXX";
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0) failure("cannot write " + path.string() + ": " + std::strerror(errno));
    static const mode_t mask = process_umask();
    // mkstemp makes the file private to its owner. This gives it the mode an ordinary new file
    // would have: with a umask of 022, 0666 becomes 0644.
    int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    for (std::size_t at = 0; !err && at < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
        // A write may be interrupted or take only part of the bytes. An interruption is retried, a
        // partial write moves `at` forward, and a write of nothing becomes EIO so the loop cannot
        // spin.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) err = w < 0 ? errno : EIO;
        at += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    // Close can report a write error that was held back, so it is checked before the rename; an
    // earlier error is kept as the real cause.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        std::remove(tmp.c_str());
        failure("cannot write " + path.string() + ": " + std::strerror(err));
    }
}

// `changed` needs kPixels entries, row by row. Pixels left at zero have alpha 0, so the screen
// beneath shows through when the page lays this picture over it.
void write_changes(const fs::path &path, const std::vector<uint8_t> &changed) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(kPixels) * 4, 0);
    for (int i = 0; i < kPixels; i++)
        if (changed[i]) {
            rgba[4 * i] = 0xE0;
            rgba[4 * i + 1] = 0x10;
            rgba[4 * i + 2] = 0x30;
            rgba[4 * i + 3] = 0xFF;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = epdsim::kWidth;
    image.height = epdsim::kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::string png;
    // The first call only measures, the second writes; the string is then cut to the length really
    // used.
    bool ok = png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr) != 0;
    if (ok) {
        png.resize(size);
        ok = png_image_write_to_memory(&image, &png[0], &size, 0, rgba.data(), 0, nullptr) != 0;
        png.resize(size);
    }
    png_image_free(&image);
    if (!ok) failure("cannot write " + path.string() + ": " + image.message);
    write_file(path, png);
}

} // namespace runreport
