// PNG output of the panel emulator: one-bit pictures as 8-bit grey, written
// under a temporary name from mkstemp (new, never a link, not guessable) and
// renamed, so a reader never sees half a file.
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "epd_sim_state.h"

namespace epdsim {

namespace {

// The process's umask, read without changing it (0022 where it cannot be read).
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

bool write_png(const std::string &path, const std::vector<uint8_t> &ink, int width, int height) {
    if (path.empty() || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (ink.size() != pixels) return false;

    std::vector<uint8_t> grey(pixels);
    for (std::size_t i = 0; i < pixels; i++) grey[i] = ink[i] ? 0x00 : 0xFF;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    // Fast compression: a screen is mostly runs of one colour, and a run
    // writes many of them.
    image.flags = PNG_IMAGE_FLAG_FAST;

    std::string tmp = path + ".tmpXXXXXX";
    // A stop signal between making the file and naming it to the handler
    // would leave it behind: the two happen with the stop signals held.
    sigset_t old_mask;
    detail::block_stop_signals(&old_mask);
    const int fd = mkstemp(&tmp[0]);
    if (fd >= 0) detail::temp_file(tmp.c_str());
    const int mkstemp_errno = errno;
    detail::restore_signal_mask(&old_mask);
    if (fd < 0) {
        errno = mkstemp_errno;
        return false;
    }
    // mkstemp makes the file for its owner alone; a picture is as readable
    // as any file the process makes.
    static const mode_t mask = process_umask();
    FILE *f = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    int ok = f != nullptr;
    if (ok) ok = png_image_write_to_stdio(&image, f, 0, grey.data(), width, nullptr);
    // errno tells the caller why (a full disk, a folder gone); clean-up keeps it.
    int err = errno;
    png_image_free(&image);
    if (f) {
        if (std::fclose(f) != 0 && ok) {
            ok = 0;
            err = errno;
        }
    } else {
        close(fd);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) {
        detail::temp_file(nullptr);
        return true;
    }
    if (ok) err = errno;
    std::remove(tmp.c_str());
    detail::temp_file(nullptr);
    errno = err;
    return false;
}

} // namespace epdsim
