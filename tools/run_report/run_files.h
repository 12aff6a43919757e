// The files of the report: screens read as grey pictures, and every output
// written whole under a temporary name and renamed over its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace runreport {

// A screen's PNG as 8-bit grey (800 x 480); false with a reason.
bool read_grey(const std::string &path, std::vector<uint8_t> &grey, std::string &why);

// `bytes` as the file at `path`: written under a new name from mkstemp in
// the same folder (never through a link, never one that can be guessed)
// and renamed over it. Ends the report with failure() when it cannot.
void write_file(const std::filesystem::path &path, const std::string &bytes);

// The changed pixels (1 = changed, 800 x 480) as red on transparent.
void write_changes(const std::filesystem::path &path, const std::vector<uint8_t> &changed);

} // namespace runreport
