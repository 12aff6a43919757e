// A whole file as bytes or as text (empty when it cannot be read), a
// scratch folder that goes with its contents, and counting a text's lines.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace epdtest {

// A new folder /tmp/<prefix>-XXXXXX, removed with all it holds at the end of
// the scope, unless `keep` was set (to leave what a failed step wrote for a
// look); `path` is empty when it could not be made.
struct TempDir {
    std::string path;
    bool keep = false;
    explicit TempDir(const std::string &prefix = "epd-test") : path(make(prefix)) {}
    static std::string make(const std::string &prefix) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        return mkdtemp(&tmpl[0]) ? tmpl : "";
    }
    ~TempDir() {
        if (path.empty() || keep) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// How many times `what` stands in `text`, overlapping ones included.
inline std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace epdtest
