// Reading the emulator's event stream (events.jsonl) into a Run.
#pragma once

#include <filesystem>

#include "run_model.h"

namespace runreport {

// The run the stream tells. Anything it cannot read ends the report with
// bad_input(), except a last line cut short (a run stopped while it was
// being written): the run is then read up to it and Run::cut_line says so.
Run read_events(const std::filesystem::path &path);

} // namespace runreport
