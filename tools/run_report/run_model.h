// What an emulator run was, as epd_run_report reads it from the event
// stream: the screens, the configurations of the panel, the busy periods and
// sleeps, the diagnostics and the protocol's rows; and the texts shared by
// the page, the sheet and the timeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "epd_sim.h"

namespace runreport {

constexpr int kPixels = epdsim::kWidth * epdsim::kHeight;

// What one page and one sheet show at most; the rest is counted.
constexpr std::size_t kMaxLineBytes = 1u << 20; // one event
constexpr std::size_t kSheetScreens = 200;      // screens on the contact sheet
constexpr std::size_t kPageScreens = 1000;      // screens on the page
constexpr std::size_t kPageRows = 20000;        // protocol rows on the page
constexpr std::size_t kPageDiagnostics = 2000;  // diagnostics listed on the page
constexpr std::size_t kTimelineMarks = 5000;    // marks of each lane of the timeline

struct Screen {
    int n = 0;
    std::string refresh; // full, fast, partial
    uint64_t t = 0, start = 0;
    int win[4] = {0, epdsim::kWidth - 1, 0, epdsim::kHeight - 1}; // x0, x1, y0, y1
    std::string file;                                             // in the folder; empty when not written
    std::size_t config = 0;
    std::size_t row = 0; // its protocol row
    long changed = -1;   // pixels changed since the screen before (-1 unknown)
};

// One configuration of the panel: from a reset to the next.
struct Config {
    uint64_t start = 0, end = 0;
    int panel_setting = -1, temperature = -1;
    std::vector<std::size_t> screens; // indices into Run::screens
};

struct Span {
    uint64_t start, end;
    std::string what, refresh;
};

struct Diag {
    uint64_t t = 0;
    std::string kind, text;
    std::size_t row = 0;
    std::size_t config = 0;
    int screen = -1; // index into Run::screens of the screen it affected
};

struct Row {
    uint64_t t;
    std::string event; // command, rst, sleep, busy, screen, diagnostic, note, ...
    int code = -1;     // a command's byte
    std::string text;
    std::string link; // an anchor the row points to
};

struct Run {
    std::vector<Screen> screens;
    std::vector<Config> configs;
    std::vector<Span> busy, sleeps;
    std::vector<Diag> diags;
    std::vector<Row> rows;
    std::size_t rows_dropped = 0, busy_dropped = 0, sleeps_dropped = 0;
    std::size_t events = 0;
    uint64_t end_t = 0, bytes = 0, diag_total = 0;
    std::map<std::string, uint64_t> diag_kinds;
    std::map<int, std::string> codes; // commands seen, with their names
    bool ended = false;
    bool stopped = false; // ended by a signal
    std::string end_text;
    std::size_t cut_line = 0;      // the stream's last line, cut short (0: none)
    std::vector<std::string> cuts; // what the emulator's outputs left out
};

// ---- texts ----

// printf into a string, for the short numbers of the page and the timeline.
template <typename... Args>
std::string strf(const char *format, Args... args) {
    char b[96];
    std::snprintf(b, sizeof b, format, args...);
    return b;
}

inline std::string secs(uint64_t ns, int decimals = 3) {
    return strf("%.*f", decimals, static_cast<double>(ns) / 1e9);
}
inline std::string hex2(int v) { return strf("%02X", v & 0xFF); }
inline std::string two(int n) { return strf("%02d", n); }

// "1 screen", "2 screens".
inline std::string count(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A configuration's name, and a shorter one for where the name does not fit
// (empty: none).
struct ConfigName {
    std::string name, short_name;
};
inline ConfigName configuration(const Config &c) {
    if (c.temperature == 0x5A) return {"fast", ""};
    if (c.temperature == 0x6E) return {"partial", ""};
    if (c.panel_setting == 0x1B) return {"GUI (scan reversed)", "GUI"};
    if (c.panel_setting >= 0) return {"full", ""};
    return {"-", ""};
}

inline std::string config_of(const Run &run, const Screen &s) {
    return s.config < run.configs.size() ? configuration(run.configs[s.config]).name : "-";
}

// ---- what the report does when it cannot go on ----

// Bad input (the folder, the stream or a screen): one line, exit status 2.
[[noreturn]] void bad_input(const std::string &message);
// A failure of the system (an output that cannot be written): exit status 1.
[[noreturn]] void failure(const std::string &message);

} // namespace runreport
