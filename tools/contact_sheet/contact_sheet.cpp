// epd_contact_sheet: every screen the emulated panel showed, in order, on
// one PNG at half size.
//
//   epd_contact_sheet <folder> [columns]
//
// Reads <folder>/NN-<kind>.png as written by the panel emulator and writes
// <folder>/contact-sheet.png. Fails with one line on stderr, writing
// nothing, when the folder has no screens or a screen cannot be read.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScale = 2;
constexpr int kCellW = epdsim::kWidth / kScale;
constexpr int kCellH = epdsim::kHeight / kScale;
constexpr int kFrame = 2;  // black frame around each screen
constexpr int kGap = 12;   // white between screens

// Reads a PNG as 8-bit grey; false with a reason on failure.
bool read_grey(const std::string &path, std::vector<uint8_t> &grey, int &w, int &h,
               std::string &why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = image.message;
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    grey.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: epd_contact_sheet <folder> [columns]\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int columns = argc == 3 ? std::atoi(argv[2]) : 4;
    if (columns < 1 || columns > 16) {
        std::fprintf(stderr, "epd_contact_sheet: columns must be 1 to 16, got '%s'\n", argv[2]);
        return 2;
    }
    std::vector<fs::path> screens;
    std::error_code ec;
    const std::regex name(R"(\d+-[a-z]+\.png)");
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (std::regex_match(entry.path().filename().string(), name)) screens.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "epd_contact_sheet: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (screens.empty()) {
        std::fprintf(stderr, "epd_contact_sheet: no screens (NN-kind.png) in %s\n", dir.c_str());
        return 1;
    }
    // NN sorts numerically: compare the leading numbers, not the text.
    std::sort(screens.begin(), screens.end(), [](const fs::path &a, const fs::path &b) {
        return std::atoi(a.filename().c_str()) < std::atoi(b.filename().c_str());
    });

    const int n = static_cast<int>(screens.size());
    const int rows = (n + columns - 1) / columns;
    const int used_columns = std::min(n, columns);
    const int pitch_x = kCellW + 2 * kFrame + kGap;
    const int pitch_y = kCellH + 2 * kFrame + kGap;
    const int sheet_w = kGap + used_columns * pitch_x;
    const int sheet_h = kGap + rows * pitch_y;
    std::vector<uint8_t> ink(static_cast<size_t>(sheet_w) * sheet_h, 0);

    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> grey;
        int w = 0, h = 0;
        std::string why;
        if (!read_grey(screens[i].string(), grey, w, h, why)) {
            std::fprintf(stderr, "epd_contact_sheet: cannot read %s: %s\n", screens[i].c_str(), why.c_str());
            return 1;
        }
        if (w != epdsim::kWidth || h != epdsim::kHeight) {
            std::fprintf(stderr, "epd_contact_sheet: %s is %d x %d, a screen is 800 x 480\n",
                         screens[i].c_str(), w, h);
            return 1;
        }
        const int x0 = kGap + (i % columns) * pitch_x;
        const int y0 = kGap + (i / columns) * pitch_y;
        for (int y = 0; y < kCellH + 2 * kFrame; y++)
            for (int x = 0; x < kCellW + 2 * kFrame; x++) {
                const bool frame = x < kFrame || y < kFrame || x >= kCellW + kFrame || y >= kCellH + kFrame;
                bool black = frame;
                if (!frame) {
                    // A half-size pixel is black when any of its four is: thin strokes stay visible.
                    const int sx = (x - kFrame) * kScale, sy = (y - kFrame) * kScale;
                    for (int dy = 0; dy < kScale && !black; dy++)
                        for (int dx = 0; dx < kScale && !black; dx++)
                            black = grey[static_cast<size_t>(sy + dy) * w + sx + dx] < 128;
                }
                ink[static_cast<size_t>(y0 + y) * sheet_w + x0 + x] = black;
            }
    }
    const fs::path out = dir / "contact-sheet.png";
    if (!epdsim::write_png(out.string(), ink, sheet_w, sheet_h)) {
        std::fprintf(stderr, "epd_contact_sheet: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d screens\n", out.c_str(), n);
    return 0;
}
