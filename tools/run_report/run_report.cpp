// epd_run_report: what an emulator run showed, for people.
//
//   epd_run_report <folder> [columns]
//
// From the panel emulator's output folder it makes
//   contact-sheet.png  every screen (NN-<kind>.png) in order, at half size;
//   timeline.txt       one line per configuration of the panel (from one
//                      reset to the next): virtual start, length, the
//                      configuration and the screens it showed, from
//                      protocol.log.
// Fails with one line on stderr, writing nothing, when the folder has no
// screens or a screen cannot be read.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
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

// One configuration of the panel: from a reset to the next.
struct Segment {
    double start = 0, end = 0;
    int panel_setting = -1, temperature = -1;
    std::vector<std::string> screens;
};

std::string configuration(const Segment &s) {
    if (s.temperature == 0x5A) return "fast";
    if (s.temperature == 0x6E) return "partial";
    if (s.panel_setting == 0x1B) return "GUI (scan reversed)";
    if (s.panel_setting >= 0) return "full";
    return "-";
}

int hex_after(const std::string &line, const char *marker) {
    const size_t at = line.find(marker);
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + std::strlen(marker)), nullptr, 16);
}

// Reads protocol.log into segments; the text of the timeline, or empty.
std::string timeline(const fs::path &log_path) {
    std::ifstream log(log_path);
    if (!log) return {};
    std::vector<Segment> segments;
    std::string line, ending;
    double t = 0;
    while (std::getline(log, line)) {
        std::istringstream in(line);
        if (!(in >> t)) continue;
        if (line.find("RST low") != std::string::npos) {
            if (segments.empty() || segments.back().panel_setting >= 0 || !segments.back().screens.empty())
                segments.push_back({t, t, -1, -1, {}});
        }
        if (segments.empty()) continue;
        Segment &s = segments.back();
        s.end = t;
        if (line.find("cmd 0x00 ") != std::string::npos) s.panel_setting = hex_after(line, "byte: ");
        if (line.find("cmd 0xE5 ") != std::string::npos) s.temperature = hex_after(line, "byte: ");
        const size_t written = line.find(" written: ");
        if (line.find("screen ") != std::string::npos && written != std::string::npos)
            s.screens.push_back(fs::path(line.substr(written + 10)).stem().string());
        if (line.find("run ends") != std::string::npos) ending = line.substr(line.find("run ends"));
    }
    std::ostringstream out;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%10s %10s  %-20s %s\n", "start s", "length s", "configuration",
                  "screens");
    out << buf;
    for (size_t i = 0; i < segments.size(); i++) {
        const Segment &s = segments[i];
        const double end = i + 1 < segments.size() ? segments[i + 1].start : t;
        std::string names;
        for (const std::string &n : s.screens) names += (names.empty() ? "" : " ") + n;
        std::snprintf(buf, sizeof buf, "%10.3f %10.3f  %-20s %s\n", s.start, end - s.start,
                      configuration(s).c_str(), names.c_str());
        out << buf;
    }
    std::snprintf(buf, sizeof buf, "%10.3f  %s\n", t, ending.empty() ? "end of log" : ending.c_str());
    out << buf;
    return out.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: epd_run_report <folder> [columns]\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const int columns = argc == 3 ? std::atoi(argv[2]) : 4;
    if (columns < 1 || columns > 16) {
        std::fprintf(stderr, "epd_run_report: columns must be 1 to 16, got '%s'\n", argv[2]);
        return 2;
    }
    std::vector<fs::path> screens;
    std::error_code ec;
    const std::regex name(R"(\d+-[a-z]+\.png)");
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (std::regex_match(entry.path().filename().string(), name)) screens.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "epd_run_report: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (screens.empty()) {
        std::fprintf(stderr, "epd_run_report: no screens (NN-kind.png) in %s\n", dir.c_str());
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
            std::fprintf(stderr, "epd_run_report: cannot read %s: %s\n", screens[i].c_str(), why.c_str());
            return 1;
        }
        if (w != epdsim::kWidth || h != epdsim::kHeight) {
            std::fprintf(stderr, "epd_run_report: %s is %d x %d, a screen is 800 x 480\n",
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
                    // A half-size pixel is black when two of its four are: one-pixel
                    // strokes stay visible, and so does white text on black.
                    const int sx = (x - kFrame) * kScale, sy = (y - kFrame) * kScale;
                    int n_black = 0;
                    for (int dy = 0; dy < kScale; dy++)
                        for (int dx = 0; dx < kScale; dx++)
                            n_black += grey[static_cast<size_t>(sy + dy) * w + sx + dx] < 128;
                    black = n_black >= 2;
                }
                ink[static_cast<size_t>(y0 + y) * sheet_w + x0 + x] = black;
            }
    }
    const fs::path out = dir / "contact-sheet.png";
    if (!epdsim::write_png(out.string(), ink, sheet_w, sheet_h)) {
        std::fprintf(stderr, "epd_run_report: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d screens\n", out.c_str(), n);

    const std::string text = timeline(dir / "protocol.log");
    if (!text.empty()) {
        const fs::path path = dir / "timeline.txt", tmp = dir / "timeline.txt.tmp";
        std::ofstream(tmp) << text;
        fs::rename(tmp, path, ec);
        if (ec) {
            std::fprintf(stderr, "epd_run_report: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
            return 1;
        }
        std::printf("%s\n%s", path.c_str(), text.c_str());
    }
    return 0;
}
