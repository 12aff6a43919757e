// The run's timeline as text, one configuration a line.
#include "timeline_text.h"

#include <cstdio>
#include <sstream>

namespace runreport {

// Lays a run out as fixed-width text: a heading, a row for each configuration with its screens,
// and a last line with the end time and how the run ended.
std::string timeline_text(const Run &run) {
    std::ostringstream out;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%10s %10s  %-20s %s\n", "start s", "length s", "configuration",
                  "screens");
    out << buf;
    for (const Config &c : run.configs) {
        std::string names;
        for (std::size_t si : c.screens)
            names += (names.empty() ? "" : " ") + two(run.screens[si].n) + "-" + run.screens[si].refresh;
        // Times are divided by 1e9, so 1500000000 prints as 1.500. The screen names stay out of
        // buf, which would cut a long list at 199 characters.
        std::snprintf(buf, sizeof buf, "%10.3f %10.3f  %-20s ", static_cast<double>(c.start) / 1e9,
                      static_cast<double>(c.end - c.start) / 1e9, configuration(c).name.c_str());
        out << buf << names << "\n";
    }
    std::snprintf(buf, sizeof buf, "%10.3f  ", static_cast<double>(run.end_t) / 1e9);
    // A recorded end wins over a cut line, and only without either is the stream just called
    // ended.
    std::string end = run.ended      ? run.end_text
                      : run.cut_line ? "end of the event stream: line " + std::to_string(run.cut_line) +
                                           " is cut short (the run was stopped while writing it)"
                                     : "end of the event stream (the run did not end)";
    out << buf << end << "\n";
    return out.str();
}

} // namespace runreport
