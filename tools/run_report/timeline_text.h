// timeline.txt: one line per configuration of the panel (from one reset to
// the next) with its virtual start, length, name and screens, then the end.
#pragma once

#include <string>

#include "run_model.h"

namespace runreport {

std::string timeline_text(const Run &run);

} // namespace runreport
