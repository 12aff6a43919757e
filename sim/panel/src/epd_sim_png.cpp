// PNG output of the panel emulator: one-bit pictures as 8-bit grey, written
// under a temporary name and renamed, so a reader never sees half a file.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace epdsim {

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

    const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    const int ok = png_image_write_to_file(&image, tmp.c_str(), 0, grey.data(), width, nullptr);
    // errno tells the caller why (a full disk, a folder gone); clean-up keeps it.
    int err = errno;
    png_image_free(&image);
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (ok) err = errno;
    std::remove(tmp.c_str());
    errno = err;
    return false;
}

} // namespace epdsim
