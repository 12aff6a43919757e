// The run's page (index.html): a summary, a timeline, every screen with its
// refresh and configuration, the diagnostics linked to where they happened
// and to the screen they affected, and the protocol, filterable by command.
// One file: no server, nothing fetched.
#include "run_page.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace runreport {

namespace {

// Four decimals place a window's edge to well under a pixel of the 800 columns.
std::string pct(double v) { return strf("%.4f%%", v); }
std::string num(double v) { return strf("%.2f", v); }

// Puts a thin space before each digit that has a multiple of three digits from itself to the end:
// 1234567 becomes 1 234 567, with breaks at i = 1 and i = 4. The test on `i` keeps 123 from
// starting with a space.
std::string thousands(uint64_t v) {
    std::string d = std::to_string(v), o;
    for (std::size_t i = 0; i < d.size(); i++) {
        if (i && (d.size() - i) % 3 == 0) o += "\u2009";
        o += d[i];
    }
    return o;
}

// "1 more screen is", "2 more screens are".
std::string more(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " more " + (n == 1 ? std::string(one) + " is" : std::string(many) + " are");
}

// The timeline's configuration labels are monospace, 11 px: no glyph of a
// monospace face is wider than 0.62 em, so a label this wide fits.
constexpr double kLabelCharWidth = 0.62 * 11;
// Free space on each side of a label inside its bar, taken off twice when the room is worked out.
constexpr double kLabelPad = 3;
// Counts bytes, which equals characters for the plain names configuration() returns: "partial" is
// 7 x 6.82 = 47.74 units wide.
double label_width(const std::string &s) { return static_cast<double>(s.size()) * kLabelCharWidth; }

// How the run ended, or that the stream stops without its end.
std::string end_box(const Run &run) {
    std::string cls, head, text;
    if (run.ended) {
        head = run.stopped ? "stopped" : "ended";
        cls = run.stopped ? " class=\"bad\"" : "";
        text = run.end_text;
    } else if (run.cut_line) {
        head = "cut short";
        cls = " class=\"bad\"";
        text = "the event stream stops in the middle of line " + std::to_string(run.cut_line) +
               ": the run was stopped while writing it; this page shows the lines before";
    } else {
        head = "open";
        text = "the event stream stops without the run's end";
    }
    return "<div data-summary=\"end\"" + cls + "><b>" + head + "</b>" + esc(text) + "</div>";
}

// The colours at the top are written out again in timeline_svg() and in the legend of page(), so a
// change here has to be made there too. The window outline is positioned in percent of .frame,
// which needs its relative position. The monospace rule and the 11 px size for the timeline's
// configuration text are what kLabelCharWidth is worked out from.
const char kStyle[] = R"(
:root { --ink: #1b1b1b; --paper: #fdfdf8; --line: #c9c9c0; --full: #3465a4; --fast: #4e9a06;
        --partial: #c17d11; --diag: #cc0000; --sleep: #b9b9ff; --power: #888a85; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 system-ui, sans-serif; color: var(--ink); background: #eeeee8; }
header, section { max-width: 1700px; margin: 0 auto; padding: 12px 24px; }
header { background: var(--ink); color: #fff; max-width: none; }
header h1 { margin: 0; font-size: 20px; }
header .where { margin: 2px 0 0; opacity: .75; font-family: monospace; word-break: break-all; }
h2 { font-size: 16px; margin: 8px 0; }
.summary { display: flex; flex-wrap: wrap; gap: 12px; }
.summary div { background: var(--paper); border: 1px solid var(--line); padding: 8px 14px; min-width: 140px; }
.summary b { display: block; font-size: 22px; }
.summary .bad b { color: var(--diag); }
.screens { display: grid; grid-template-columns: repeat(auto-fill, minmax(400px, 1fr)); gap: 14px; }
figure.screen { margin: 0; background: var(--paper); border: 1px solid var(--line); padding: 8px; }
figure.screen:target { outline: 3px solid var(--diag); }
.frame { position: relative; border: 2px solid var(--ink); line-height: 0; }
.frame img { width: 100%; height: auto; display: block; image-rendering: pixelated; }
.frame img.changes { position: absolute; inset: 0; display: none; opacity: .8; }
body.show-changes .frame img.changes { display: block; }
.frame .window { position: absolute; outline: 2px dashed var(--partial); outline-offset: 0;
                 background: rgba(193,125,17,.08); }
figcaption { margin-top: 6px; }
.tag { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; font-size: 12px; }
.tag.full { background: var(--full); } .tag.fast { background: var(--fast); } .tag.partial { background: var(--partial); }
.muted { color: #666; }
ol.diagnostics li { margin: 2px 0; } ol.diagnostics .kind { color: var(--diag); font-weight: 600; }
table { border-collapse: collapse; width: 100%; background: var(--paper); font: 12px/1.35 monospace; }
td, th { border-bottom: 1px solid #e4e4dc; padding: 2px 8px; text-align: left; vertical-align: top; }
td.t { text-align: right; white-space: nowrap; color: #555; }
tr.diagnostic td { color: var(--diag); font-weight: 600; }
tr.screen td { background: #f1f5fb; }
tr:target td { background: #ffe9a8; }
.controls { margin: 6px 0; display: flex; gap: 18px; align-items: center; flex-wrap: wrap; }
svg.timeline { width: 100%; height: auto; background: var(--paper); border: 1px solid var(--line); }
svg.timeline text { font: 11px system-ui, sans-serif; fill: var(--ink); }
svg.timeline .config text { font-family: monospace; }
.legend span { margin-right: 14px; } .legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -1px; }
)";

// The filter compares the chosen value with a row's data-event for diagnostics, screens and
// resets, and otherwise with data-code, which is decimal text. Rows are hidden, not removed, so
// links to them keep their targets. The elements are looked up as soon as the script runs, so
// page() has to place it after them.
const char kScript[] = R"(
(function () {
  var box = document.getElementById('show-changes');
  box.addEventListener('change', function () { document.body.classList.toggle('show-changes', box.checked); });
  var filter = document.getElementById('filter');
  var rows = document.querySelectorAll('#protocol tbody tr');
  function apply() {
    var v = filter.value, shown = 0;
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], keep = v === '' || (v === 'diagnostic' ? r.dataset.event === 'diagnostic'
        : v === 'screen' ? r.dataset.event === 'screen' : v === 'rst' ? r.dataset.event === 'rst' : r.dataset.code === v);
      r.hidden = !keep;
      if (keep) shown++;
    }
    document.getElementById('shown-rows').textContent = shown;
  }
  filter.addEventListener('change', apply);
  // index.html#filter=19 opens the page showing only command 0x13, say;
  // #changes opens it with the changed pixels highlighted.
  var m = /^#filter=(.*)$/.exec(location.hash);
  if (m) { filter.value = decodeURIComponent(m[1]); apply(); }
  if (location.hash === '#changes') { box.checked = true; document.body.classList.add('show-changes'); }
})();
)";

} // namespace

// Makes text fit for both element content and quoted attributes, which is why both kinds of quotes
// are replaced. Going character by character means the "&" of a replacement is not escaped again.
// The bytes of longer UTF-8 characters pass through unchanged, as none of them equals one of these
// five.
std::string esc(const std::string &s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        case '\'':
            o += "&#39;";
            break;
        default:
            o += c;
        }
    }
    return o;
}

// Draws five lanes over one time scale, in drawing units that the browser scales to the page
// width. Later shapes cover earlier ones, so the lane lines come first. It relies on
// Reader::finish() having set each configuration's end.
std::string timeline_svg(const Run &run) {
    const double width = 1600, left = 92, right = 16, lane = 26;
    // A run with no time in it would divide by zero below, so its length counts as at least one
    // nanosecond.
    const double total = std::max<double>(static_cast<double>(run.end_t), 1.0);
    const double span = width - left - right;
    // Time 0 falls at 92, right of the lane names, and the end of the run at 1600 - 16 = 1584.
    auto X = [&](uint64_t t) { return left + span * (static_cast<double>(t) / total); };
    // The order fixes the lane numbers used below: rect() is called with 0, 1 and 3, and the loops
    // for screens and diagnostics work out lanes 2 and 4 themselves.
    const char *lanes[] = {"configuration", "busy", "refresh", "program sleep", "diagnostic"};
    const double top = 8, height = top + 5 * lane + 30;
    std::ostringstream o;
    o << "<svg class=\"timeline\" viewBox=\"0 0 " << width << " " << height
      << "\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"timeline of the run\">\n";
    for (int i = 0; i < 5; i++) {
        const double y = top + i * lane;
        o << "<text class=\"lane\" x=\"4\" y=\"" << y + 17 << "\">" << lanes[i] << "</text>"
          << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << y + lane << "\" y2=\""
          << y + lane << "\" stroke=\"#e4e4dc\"/>\n";
    }
    // Pairs of name and colour, which is why the search steps by two. A name not in the list gets
    // the grey of power on and off.
    const char *colour_of[] = {"full", "#3465a4", "fast", "#4e9a06", "partial", "#c17d11"};
    auto colour = [&](const std::string &k) -> std::string {
        for (int i = 0; i < 6; i += 2)
            if (k == colour_of[i]) return colour_of[i + 1];
        return "#888a85";
    };
    auto rect = [&](int laneno, uint64_t a, uint64_t b, const std::string &fill, const std::string &title,
                    const std::string &href = "") {
        // A period too short to see is still drawn one unit wide, so a brief busy time does not
        // vanish from a long run.
        const double x = X(a), w = std::max(1.0, X(b) - X(a)), y = top + laneno * lane + 4;
        if (!href.empty()) o << "<a href=\"#" << href << "\">";
        o << "<rect x=\"" << num(x) << "\" y=\"" << y << "\" width=\"" << num(w) << "\" height=\"" << lane - 8
          << "\" fill=\"" << fill << "\"><title>" << esc(title) << "</title></rect>";
        if (!href.empty()) o << "</a>";
        o << "\n";
    };
    for (const Config &c : run.configs) {
        const ConfigName cn = configuration(c);
        const std::string &name = cn.name;
        // The fill is chosen by the configuration's name, so the names here have to match those of
        // configuration(). Full and both GUI cases share the last colour.
        const std::string fill = name == "fast"      ? "#cfe8b5"
                                 : name == "partial" ? "#f3ddb4"
                                 : name == "-"       ? "#eeeeee"
                                                     : "#c9d8ee";
        // The configuration and its label, which is the whole name where it
        // fits the bar, the short name where that fits, else none (the
        // bar's title still names it).
        o << "<g class=\"config\">";
        rect(0, c.start, c.end, fill,
             name + " configuration from " + secs(c.start) + " s for " + secs(c.end - c.start) + " s");
        // Uses the bar's drawn width, with the same minimum of 1 as rect(). For a bar 100 wide the
        // room is 94: "GUI (scan reversed)" needs 19 x 6.82 = 129.58 and does not fit, "GUI" needs
        // 20.46 and does. In the narrowest bars the room is negative, so even an empty name fails
        // and the label stays empty.
        const double room = std::max(1.0, X(c.end) - X(c.start)) - 2 * kLabelPad;
        const std::string &label = label_width(name) <= room            ? name
                                   : label_width(cn.short_name) <= room ? cn.short_name
                                                                        : "";
        if (!label.empty())
            o << "<text x=\"" << num(X(c.start) + kLabelPad) << "\" y=\"" << top + 17 << "\">" << esc(label)
              << "</text>";
        o << "</g>\n";
    }
    // A refresh is coloured by its type; other busy periods are grey.
    for (const Span &b : run.busy)
        rect(1, b.start, b.end, b.what == "refresh" ? colour(b.refresh) : "#888a85",
             "busy: " + b.what + (b.refresh.empty() ? "" : " " + b.refresh) + ", " + secs(b.start) +
                 " s to " + secs(b.end) + " s");
    double label_end = 0; // where the last screen number ends: numbers overlap neither it nor the next mark
    // Each screen is a diamond reaching 5 units to either side of its time, with its number on the
    // right where there is space.
    for (std::size_t i = 0; i < run.screens.size() && i < kTimelineMarks; i++) {
        const Screen &s = run.screens[i];
        const double x = X(s.t), y = top + 2 * lane;
        o << "<a href=\"#screen-" << two(s.n) << "\"><path d=\"M" << num(x) << " " << y + 4
          << " l5 8 l-5 8 l-5 -8 z\" fill=\"" << colour(s.refresh) << "\"><title>screen " << two(s.n) << ", "
          << s.refresh << " refresh, " << secs(s.t) << " s</title></path>";
        // A two-digit number takes 6 units of offset, 2 x 8 of text and a gap of 4, which makes
        // 26. If the next mark is nearer than that, this number is left out; the diamond's title
        // still gives it.
        const bool crowded = i + 1 < run.screens.size() && X(run.screens[i + 1].t) < x + 26;
        if (x + 6 >= label_end && !crowded) {
            o << "<text x=\"" << num(x + 6) << "\" y=\"" << y + 17 << "\">" << two(s.n) << "</text>";
            // Remembers the end of the number just drawn, so a longer number such as 1000 also
            // keeps those after it from running into it.
            label_end = x + 6 + 8.0 * static_cast<double>(two(s.n).size()) + 4;
        }
        o << "</a>\n";
    }
    for (const Span &sl : run.sleeps)
        rect(3, sl.start, sl.end, "#b9b9ff",
             "program sleeps " + secs(sl.end - sl.start) + " s at " + secs(sl.start) + " s");
    for (std::size_t i = 0; i < run.diags.size(); i++) {
        const Diag &d = run.diags[i];
        // The mark is 3 units wide and centred on its time. It links to the list entry with the
        // same number, counted from 1 in both places.
        const double x = X(d.t), y = top + 4 * lane + 3;
        o << "<a href=\"#diag-" << i + 1 << "\"><rect x=\"" << num(x - 1.5) << "\" y=\"" << y
          << "\" width=\"3\" height=\"" << lane - 6 << "\" fill=\"#cc0000\"><title>"
          << esc(d.kind + ": " + d.text) << "</title></rect></a>\n";
    }
    // Time axis: about ten ticks at a round step.
    const double secs_total = total / 1e9;
    // Takes the smallest step that gives at most 12 intervals. For a run of 65 s, a step of 5
    // gives 13 and is too fine, 10 gives 6.5 and is chosen, so ticks stand at 0, 10 and on to 60.
    double step = 1e-3;
    for (const double s : {1e-3, 2e-3,  5e-3,  1e-2,  2e-2, 5e-2, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0,
                           50.0, 100.0, 200.0, 500.0, 1e3,  2e3,  5e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,  1e10})
        if (secs_total / s <= 12) {
            step = s;
            break;
        }
    const double axis = top + 5 * lane + 4;
    // Each tick is computed as k times the step instead of by repeated adding, so rounding errors
    // do not build up. The limit of 100 bounds the loop whatever the step.
    for (int k = 0; k * step <= secs_total && k < 100; k++) {
        const double x = left + span * (k * step / secs_total);
        char label[32];
        // Steps under a second need decimals, such as "0.5 s"; longer ones are whole seconds.
        std::snprintf(label, sizeof label, step < 1 ? "%.3g s" : "%.0f s", k * step);
        o << "<line x1=\"" << num(x) << "\" x2=\"" << num(x) << "\" y1=\"" << top << "\" y2=\"" << axis
          << "\" stroke=\"#d8d8d0\"/><text x=\"" << num(x + 2) << "\" y=\"" << axis + 14 << "\">" << label
          << "</text>\n";
    }
    o << "</svg>\n";
    return o.str();
}

// Builds the whole page in memory and returns it, leaving the writing to the caller. The sections
// are joined by their ids: "screen-" for figures, "diag-" for diagnostics and "ev-" for protocol
// rows. Links built by the Reader point to the same ids, so changing one form means changing it in
// both places. Free text from the stream goes through esc().
std::string page(const Run &run, const fs::path &dir) {
    std::ostringstream o;
    uint64_t per_kind[3] = {0, 0, 0};
    // The last case can stand for partial because Reader::screen() ends the report on any other
    // word.
    for (const Screen &s : run.screens) per_kind[s.refresh == "full" ? 0 : s.refresh == "fast" ? 1 : 2]++;
    o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Panel run: " << esc(dir.filename().string()) << "</title>\n<style>" << kStyle
      << "</style>\n</head>\n<body>\n"
      << "<header><h1>7.5-inch panel, emulated run</h1><p class=\"where\">" << esc(fs::absolute(dir).string())
      << "</p></header>\n";

    // Summary.
    o << "<section id=\"summary\"><h2>Summary</h2><div class=\"summary\">"
      << "<div data-summary=\"screens\"><b>" << run.screens.size() << "</b>"
      << (run.screens.size() == 1 ? "screen" : "screens") << ": " << per_kind[0] << " full, " << per_kind[1]
      << " fast, " << per_kind[2] << " partial</div>"
      << "<div data-summary=\"duration\"><b>" << secs(run.end_t) << " s</b>virtual duration</div>"
      << "<div data-summary=\"bytes\"><b>" << thousands(run.bytes) << "</b>bytes the panel took</div>"
      << "<div data-summary=\"diagnostics\"" << (run.diag_total ? " class=\"bad\"" : "") << "><b>"
      << run.diag_total << "</b>" << (run.diag_total == 1 ? "diagnostic" : "diagnostics");
    // The kinds come out of a map, so they are listed by name, and their counts add up to the
    // total above even when the list further down is shortened.
    for (const auto &kv : run.diag_kinds) o << "<br>" << esc(kv.first) << ": " << kv.second;
    o << "</div>" << end_box(run);
    if (!run.cuts.empty()) {
        o << "<div data-summary=\"cut\" class=\"bad\"><b>cut</b>";
        for (const std::string &c : run.cuts) o << esc(c) << "<br>";
        o << "</div>";
    }
    o << "</div></section>\n";

    // Timeline.
    o << "<section id=\"timeline\"><h2>Timeline</h2>" << timeline_svg(run)
      << "<p class=\"legend muted\"><span><i style=\"background:#c9d8ee\"></i>full / GUI configuration</span>"
      << "<span><i style=\"background:#cfe8b5\"></i>fast</span><span><i "
         "style=\"background:#f3ddb4\"></i>partial</span>"
      << "<span><i style=\"background:#888a85\"></i>power on / off</span><span><i "
         "style=\"background:#3465a4\"></i>full refresh</span>"
      << "<span><i style=\"background:#4e9a06\"></i>fast refresh</span><span><i "
         "style=\"background:#c17d11\"></i>partial refresh</span>"
      << "<span><i style=\"background:#b9b9ff\"></i>program sleeps</span><span><i "
         "style=\"background:#cc0000\"></i>diagnostic</span>";
    // One dropped list is enough to show the line, and it then gives both numbers, of which one
    // may be 0.
    if (run.busy_dropped || run.sleeps_dropped)
        o << "<br>not drawn: " << count(run.busy_dropped, "busy period", "busy periods") << ", "
          << count(run.sleeps_dropped, "sleep", "sleeps");
    o << "</p></section>\n";

    // Screens.
    o << "<section id=\"screens\"><h2>Screens</h2><div class=\"controls\"><label><input type=\"checkbox\" "
         "id=\"show-changes\"> "
         "highlight the pixels each screen changed</label><span class=\"muted\">partial windows are "
         "outlined</span></div>\n"
         "<div class=\"screens\">\n";
    // Screens past the page's limit are left out here but still counted in the summary and in the
    // note below the grid.
    for (std::size_t i = 0; i < run.screens.size() && i < kPageScreens; i++) {
        const Screen &s = run.screens[i];
        const std::string nn = two(s.n);
        o << "<figure class=\"screen\" id=\"screen-" << nn << "\" data-screen=\"" << nn
          << "\" data-refresh=\"" << s.refresh << "\" data-configuration=\"" << esc(config_of(run, s))
          << "\" data-t-ns=\"" << s.t << "\"";
        // A count of -1 means the change is unknown. The attribute, the overlay and the caption
        // text are then all left out, which keeps unknown apart from 0 changed pixels.
        if (s.changed >= 0) o << " data-changed=\"" << s.changed << "\"";
        o << ">\n<div class=\"frame\">";
        if (!s.file.empty()) {
            o << "<img src=\"" << esc(s.file) << "\" width=\"800\" height=\"480\" alt=\"screen " << nn
              << "\">";
            // The overlay is named by the screen's number and looked up in the page's own folder,
            // so the file has to be written under this same name. It stays hidden until the
            // checkbox is set.
            if (s.changed >= 0) o << "<img class=\"changes\" src=\"changes-" << nn << ".png\" alt=\"\">";
        } else {
            // A drawing of the same 800 x 480 shape takes the picture's place, so a window outline
            // still falls in the right spot.
            o << "<svg viewBox=\"0 0 800 480\" width=\"100%\"><rect width=\"800\" height=\"480\" "
                 "fill=\"#eee\"/>"
                 "<text x=\"400\" y=\"240\" text-anchor=\"middle\" font-size=\"28\">no picture "
                 "written</text></svg>";
        }
        // Reversed bounds would give a negative size, so no outline is drawn for them; the caption
        // still shows the numbers.
        if (s.refresh == "partial" && s.win[0] <= s.win[1] && s.win[2] <= s.win[3]) {
            // Percentages keep the outline in place however wide the figure is shown. Both bounds
            // are inclusive, hence the + 1: columns 200..399 give left 25% and width 200 of 800,
            // also 25%.
            o << "<div class=\"window\" data-window=\"" << s.win[0] << " " << s.win[1] << " " << s.win[2]
              << " " << s.win[3] << "\" title=\"window: columns " << s.win[0] << ".." << s.win[1] << ", rows "
              << s.win[2] << ".." << s.win[3] << "\" style=\"left:" << pct(100.0 * s.win[0] / epdsim::kWidth)
              << ";top:" << pct(100.0 * s.win[2] / epdsim::kHeight)
              << ";width:" << pct(100.0 * (s.win[1] - s.win[0] + 1) / epdsim::kWidth)
              << ";height:" << pct(100.0 * (s.win[3] - s.win[2] + 1) / epdsim::kHeight) << "\"></div>";
        }
        // The min() in the refresh time gives 0 when the start lies after the screen's own time,
        // where the unsigned subtraction would otherwise wrap to a huge number.
        o << "</div>\n<figcaption><b>" << nn << "</b> <span class=\"tag " << s.refresh << "\">" << s.refresh
          << " refresh</span> " << esc(config_of(run, s)) << " configuration &middot; at " << secs(s.t)
          << " s (" << secs(s.t - std::min(s.t, s.start)) << " s refresh)";
        if (s.refresh == "partial")
            o << " &middot; window " << s.win[0] << ".." << s.win[1] << " &times; " << s.win[2] << ".."
              << s.win[3];
        if (s.changed >= 0)
            o << " &middot; " << thousands(static_cast<uint64_t>(s.changed))
              << (s.changed == 1 ? " pixel changed" : " pixels changed");
        // Screen::row is the index of the screen's row in Run::rows, the same number the protocol
        // table uses for its ids.
        o << " &middot; <a href=\"#ev-" << s.row << "\">in the protocol</a></figcaption>\n</figure>\n";
    }
    o << "</div>";
    if (run.screens.size() > kPageScreens)
        o << "<p class=\"muted\">" << more(run.screens.size() - kPageScreens, "screen", "screens")
          << " not shown here.</p>";
    if (run.screens.empty()) o << "<p class=\"muted\">The panel showed no screen in this run.</p>";
    o << "</section>\n";

    // Diagnostics.
    o << "<section id=\"diagnostics\"><h2>Diagnostics (" << run.diag_total << ")</h2>";
    // Tests the stored list, which is empty only if no diagnostic came, since the first 2000 are
    // kept.
    if (run.diags.empty()) o << "<p class=\"muted\">None: the program kept the panel's protocol.</p>";
    o << "<ol class=\"diagnostics\">\n";
    for (std::size_t i = 0; i < run.diags.size(); i++) {
        const Diag &d = run.diags[i];
        o << "<li id=\"diag-" << i + 1 << "\" data-diagnostic=\"" << esc(d.kind) << "\"><a href=\"#ev-"
          << d.row << "\">" << secs(d.t, 6) << " s</a> <span class=\"kind\">" << esc(d.kind)
          << "</span>: " << esc(d.text);
        if (d.screen >= 0) {
            // d.screen is an index into Run::screens, while the anchor uses the screen's own
            // number, so it is looked up here. The two can differ, as the number comes from the
            // stream.
            const std::string nn = two(run.screens[static_cast<std::size_t>(d.screen)].n);
            o << " &rarr; affects <a class=\"affects\" href=\"#screen-" << nn << "\">screen " << nn << "</a>";
        } else {
            o << " <span class=\"muted\">(no screen followed in this configuration)</span>";
        }
        o << "</li>\n";
    }
    o << "</ol>";
    // The total counts past the list's limit, so the difference is what was left out: 2500
    // diagnostics with 2000 listed leave 500 more.
    if (run.diag_total > run.diags.size())
        o << "<p class=\"muted\">" << more(run.diag_total - run.diags.size(), "diagnostic", "diagnostics")
          << " counted, not listed.</p>";
    o << "</section>\n";

    // Protocol.
    o << "<section id=\"protocol\"><h2>Protocol</h2><div class=\"controls\"><label>show <select "
         "id=\"filter\">"
      << "<option value=\"\">every entry</option><option value=\"diagnostic\">diagnostics</option>"
      << "<option value=\"screen\">screens</option><option value=\"rst\">resets</option>";
    // One choice for each command seen, in order of code. The value is decimal, to match data-code
    // on the rows: command 0x13 has the value 19.
    for (const auto &kv : run.codes)
        o << "<option value=\"" << kv.first << "\">command 0x" << hex2(kv.first) << " " << esc(kv.second)
          << "</option>";
    // The first number is the count before any filter is applied; the script replaces it when the
    // choice changes. Both numbers refer to the rows on the page, not to those dropped.
    o << "</select></label><span class=\"muted\"><span id=\"shown-rows\">" << run.rows.size() << "</span> of "
      << count(run.rows.size(), "entry", "entries")
      << "</span></div>\n<table><thead><tr><th>virtual s</th><th>entry</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < run.rows.size(); i++) {
        const Row &r = run.rows[i];
        std::string cls = r.event;
        // A space would split the class in two, so "busy start" becomes "busy-start". The
        // data-event attribute keeps the name as it came.
        for (char &ch : cls)
            if (ch == ' ') ch = '-';
        o << "<tr id=\"ev-" << i << "\" class=\"" << esc(cls) << "\" data-event=\"" << esc(r.event) << "\"";
        // Rows that are not commands carry no code, so choosing a command in the filter hides
        // them.
        if (r.code >= 0) o << " data-code=\"" << r.code << "\"";
        o << "><td class=\"t\">" << secs(r.t, 6) << "</td><td>";
        // The link is put in unescaped, as the Reader builds it from a fixed word and a number. It
        // leads to the screen's figure or the diagnostic's entry.
        if (!r.link.empty()) o << "<a href=\"#" << r.link << "\">";
        o << esc(r.text);
        if (!r.link.empty()) o << "</a>";
        o << "</td></tr>\n";
    }
    o << "</tbody></table>";
    // Rows past the limit are not in the table at all, so the filter cannot find them; the note
    // says where to look instead.
    if (run.rows_dropped)
        o << "<p class=\"muted\">" << more(run.rows_dropped, "entry", "entries")
          << " in events.jsonl and protocol.log.</p>";
    // The script stands last in the body, so the checkbox, the filter and the rows exist by the
    // time it runs.
    o << "</section>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
    return o.str();
}

} // namespace runreport
