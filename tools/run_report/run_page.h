// The run's page, index.html, and its timeline.
#pragma once

#include <filesystem>
#include <string>

#include "run_model.h"

namespace runreport {

// Text as HTML text or attribute value.
std::string esc(const std::string &s);
// The timeline as an SVG: configurations, busy periods, screens, sleeps and
// diagnostics in lanes over virtual time.
std::string timeline_svg(const Run &run);
// The whole page for the run in `dir`.
std::string page(const Run &run, const std::filesystem::path &dir);

} // namespace runreport
