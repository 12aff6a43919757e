// Reading the emulator's event stream: one JSON object a line, the run's own
// line first; every event becomes a row of the protocol, and screens,
// configurations, busy periods, sleeps and diagnostics are gathered for the
// page, the sheet and the timeline.
#include "run_events.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "json_line.h"

namespace fs = std::filesystem;

namespace runreport {

namespace {

// Reads the first two hex digits of "data", so "1B00" gives 0x1B, which is 27. Fewer than two
// digits give -1, and command() then keeps the configuration's earlier value.
int first_data_byte(const jsonl::Value &e) {
    const std::string d = e.str("data");
    if (d.size() < 2) return -1;
    return static_cast<int>(std::strtol(d.substr(0, 2).c_str(), nullptr, 16));
}

// A screen file as the emulator names it (NN-kind.png in the folder itself),
// so the stream cannot point the report at other files.
bool screen_file_name(const std::string &name) {
    std::size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') i++;
    // Two to six digits, then one of three exact endings: "01-full.png" passes, while "1-full.png"
    // and "01-full.png.png" do not. Comparing the whole rest also rules out a folder separator
    // anywhere in the name.
    if (i < 2 || i > 6) return false;
    const std::string rest = name.substr(i);
    return rest == "-full.png" || rest == "-fast.png" || rest == "-partial.png";
}

// True when the field is an array of exactly four whole numbers up to 65535, in the order x0, x1,
// y0, y1. The limit is checked before the cast, so narrowing to int cannot change a value. A
// missing field leaves `out` alone, which lets screen() keep its default of the whole panel.
bool window_of(const jsonl::Value &e, const char *key, int out[4]) {
    const jsonl::Value *w = e.get(key);
    if (!w || w->kind != jsonl::Value::Array || w->items.size() != 4) return false;
    for (int k = 0; k < 4; k++) {
        if (!w->items[k].is_uint || w->items[k].u > 65535) return false;
        out[k] = static_cast<int>(w->items[k].u);
    }
    return true;
}

// Builds the row's text in steps, each added when the event has something for it: code and name,
// the window mark, the data, the hash, and last the data read as a window.
std::string command_text(const jsonl::Value &e) {
    const int code = static_cast<int>(e.num("code"));
    const uint64_t n = e.num("count");
    std::string t = "0x" + hex2(code) + " " + e.str("name");
    // A continued command has a shape of its own, a total and a hash without the bytes, so it
    // returns before the rules for ordinary data.
    if (e.has("continued"))
        return t + " continued: " + count(n, "data byte", "data bytes") + " in all, fnv1a " + e.str("fnv");
    if (e.has("load_window")) t += " (window)";
    if (n == 0) return t;
    t += ", " + count(n, "byte", "bytes") + ": " + e.str("data");
    // With 12 bytes or fewer the data stands alone; from 13 on an ellipsis and the hash follow it.
    if (n > 12) t += " \u2026 fnv1a " + e.str("fnv");
    int w[4];
    if (window_of(e, "window", w))
        t += " = columns " + std::to_string(w[0]) + ".." + std::to_string(w[1]) + ", rows " +
             std::to_string(w[2]) + ".." + std::to_string(w[3]);
    return t;
}

// An event this report does not know (from a later emulator): its name and
// its plain fields, shown as they are.
std::string other_text(const std::string &ev, const jsonl::Value &e) {
    std::string t = ev;
    for (const auto &kv : e.fields) {
        // The time has its own column in the protocol and the name already opens the text, so
        // neither is repeated.
        if (kv.first == "t" || kv.first == "event") continue;
        const jsonl::Value &v = kv.second;
        // Strings, unsigned whole numbers and booleans are shown; a field of another kind is
        // passed over without a trace in the text.
        if (v.kind == jsonl::Value::String) {
            t += " " + kv.first + "=" + v.s;
        } else if (v.kind == jsonl::Value::Number && v.is_uint) {
            t += " " + kv.first + "=" + std::to_string(v.u);
        } else if (v.kind == jsonl::Value::Bool) {
            t += " " + kv.first + "=" + (v.b ? "true" : "false");
        }
    }
    return t;
}

// Keeps the first kPageRows rows and counts the rest, so the page can say how many entries it
// leaves out. Rows are appended and not removed, so an index taken from rows.size() stays valid as
// the page's "ev-" anchor.
void add_row(Run &run, Row row) {
    if (run.rows.size() < kPageRows) {
        run.rows.push_back(std::move(row));
    } else {
        run.rows_dropped++;
    }
}

// Busy periods and sleeps share this cap, but each caller passes its own list and counter, so a
// flood of one does not use up the other's room.
void add_span(std::vector<Span> &spans, std::size_t &dropped, Span s) {
    if (spans.size() < kTimelineMarks) {
        spans.push_back(std::move(s));
    } else {
        dropped++;
    }
}

// What the lines of the stream say, one event at a time.
class Reader {
  public:
    Reader(const fs::path &path, Run &run) : path_(path.string()), run_(run) {}

    // Checks the opening line before any event is read, because the field names used below belong
    // to one format number. The line itself adds no row and is not counted in Run::events.
    void first(const jsonl::Value &e) {
        if (e.str("event") != "run")
            bad_input(path_ + " does not start with the emulator's run line: not an event stream");
        if (e.num("format") != static_cast<uint64_t>(epdsim::kEventFormat))
            bad_input(path_ + " is of format " + std::to_string(e.num("format")) +
                      "; this report reads format " + std::to_string(epdsim::kEventFormat));
    }

    // Turns one line into one row. The branches fill in the text, and some also update the lists
    // of the run; the row is stored at the end, after the branch has run.
    void event(const jsonl::Value &e, std::size_t line_no) {
        const std::string ev = e.str("event");
        // bad_input() does not return, so everything below can rely on a name and an unsigned
        // time.
        if (ev.empty() || !e.get("t") || !e.get("t")->is_uint)
            bad_input(path_ + " line " + std::to_string(line_no) + ": an event needs \"event\" and \"t\"");
        const uint64_t t = e.num("t");
        run_.events++;
        // The end of the run is the largest time seen, not the last one read, so an event with an
        // earlier time cannot shorten the timeline.
        run_.end_t = std::max(run_.end_t, t);
        Row row{t, ev, -1, "", ""};
        if (ev == "rst") {
            rst(e, t, row);
        } else if (ev == "command") {
            command(e, row);
        } else if (ev == "sleep") {
            const uint64_t d = e.num("duration_ns");
            // An event without "calls" stands for one sleep; the number is mentioned only when
            // several were merged into the event.
            const uint64_t calls = e.num("calls", 1);
            row.text = "program sleeps " + secs(d) + " s" +
                       (calls > 1 ? " (" + count(calls, "sleep", "sleeps") + ")" : "");
            add_span(run_.sleeps, run_.sleeps_dropped, {t, t + d, "sleep", ""});
            // The event carries the time the sleep began. A sleep of 2 s at 5 s therefore moves
            // the end of the run to 7 s, even when nothing follows it.
            run_.end_t = std::max(run_.end_t, t + d);
        } else if (ev == "busy start") {
            // The span is not stored yet, since its end is unknown; the start waits in busy_start_
            // for the matching "busy end".
            busy_open_ = true;
            busy_start_ = t;
            const std::string kind = e.str("busy"), refresh = e.str("refresh");
            row.text = "busy start: " + kind + (refresh.empty() ? "" : " " + refresh) + ", " +
                       secs(e.num("duration_ns")) + " s";
        } else if (ev == "busy end") {
            const std::string why = e.str("why");
            row.text = "busy end: " + e.str("busy") +
                       (e.str("refresh").empty() ? "" : " " + e.str("refresh")) + " after " +
                       secs(e.num("after_ns")) + " s" + (why.empty() ? "" : " (" + why + ")");
            // Uses the remembered start when there is one. Otherwise the start is worked back from
            // "after_ns", and the min() stops the unsigned subtraction at 0: an end at 100 with
            // 300 elapsed starts at 0 instead of wrapping round.
            add_span(run_.busy, run_.busy_dropped,
                     {busy_open_ ? busy_start_ : t - std::min(t, e.num("after_ns")), t, e.str("busy"),
                      e.str("refresh")});
            busy_open_ = false;
        } else if (ev == "screen") {
            screen(e, t, line_no, row);
        } else if (ev == "diagnostic") {
            diagnostic(e, t, row);
        } else if (ev == "deep sleep") {
            row.text = "deep sleep";
        } else if (ev == "note") {
            row.text = "note: " + e.str("text");
        } else if (ev == "refused") {
            row.text = count(e.num("bytes"), "byte", "bytes") + " in all refused (" + e.str("while") + ")";
        } else if (ev == "cut") {
            row.text = "cut: " + e.str("output") + " stops at its limit of " + std::to_string(e.num("limit"));
        } else if (ev == "run end") {
            run_end(e, row);
        } else {
            row.text = other_text(ev, e);
        }
        // Has to come after the branches: screen() and diagnostic() store rows.size() as the index
        // this row is about to get.
        add_row(run_, std::move(row));
    }

    // Runs once, after the last event, because both steps look ahead: a configuration's end is the
    // next one's start, and a diagnostic's screen comes later in the stream.
    void finish() {
        for (std::size_t i = 0; i < run_.configs.size(); i++)
            run_.configs[i].end = i + 1 < run_.configs.size() ? run_.configs[i + 1].start : run_.end_t;
        // The screen a diagnostic affected: the next one its configuration showed.
        for (Diag &d : run_.diags) {
            // A diagnostic recorded before any configuration carries index 0, which is valid only
            // if a configuration was added later.
            if (run_.configs.empty()) break;
            for (std::size_t si : run_.configs[d.config].screens) {
                // Screens are listed in stream order and the search stops at the first match. With
                // screens at 3 s and 9 s, a diagnostic at 4 s gets the one at 9 s; one at 10 s
                // gets none and keeps -1.
                if (run_.screens[si].t >= d.t) {
                    d.screen = static_cast<int>(si);
                    break;
                }
            }
        }
    }

  private:
    void rst(const jsonl::Value &e, uint64_t t, Row &row) {
        // A missing level counts as high, so it opens no configuration.
        const bool low = e.num("level", 1) == 0;
        row.text = low ? "RST low: controller reset" : "RST high";
        // A reset that follows one with nothing configured belongs to it.
        if (low && (run_.configs.empty() || run_.configs.back().panel_setting >= 0 ||
                    !run_.configs.back().screens.empty()))
            run_.configs.push_back(Config{t, t, -1, -1, {}});
    }

    void command(const jsonl::Value &e, Row &row) {
        // Masked to one byte so that the filter's key and the row's code stay within 0 to 255.
        const int code = static_cast<int>(e.num("code") & 0xFF);
        row.code = code;
        row.text = command_text(e);
        // Keyed by code, so a command sent many times gives one entry in the page's filter, under
        // the name seen last.
        run_.codes[code] = e.str("name");
        if (!run_.configs.empty()) {
            Config &cf = run_.configs.back();
            // These two bytes are what configuration() names a configuration by. The latest value
            // wins, and a command without data does not erase it. Commands sent before the first
            // reset have no configuration to go to.
            if (code == 0x00 && first_data_byte(e) >= 0) cf.panel_setting = first_data_byte(e);
            if (code == 0xE5 && first_data_byte(e) >= 0) cf.temperature = first_data_byte(e);
        }
    }

    void screen(const jsonl::Value &e, uint64_t t, std::size_t line_no, Row &row) {
        Screen s;
        // The limit is applied while the number is still 64 bits wide, so the cast to int cannot
        // overflow.
        s.n = static_cast<int>(std::min<uint64_t>(e.num("screen"), 1000000));
        s.refresh = e.str("refresh");
        // The page puts this word into class names and attributes as it stands and counts whatever
        // is neither full nor fast as partial, so no fourth word may pass here.
        if (s.refresh != "full" && s.refresh != "fast" && s.refresh != "partial")
            bad_input(path_ + " line " + std::to_string(line_no) +
                      ": a screen's refresh is full, fast or partial");
        s.t = t;
        // Without a "start" the refresh counts as taking no time.
        s.start = e.num("start", t);
        window_of(e, "window", s.win);
        s.file = e.str("file");
        if (!s.file.empty() && !screen_file_name(s.file))
            bad_input(path_ + " line " + std::to_string(line_no) + ": \"" + s.file +
                      "\" is not a screen's file name");
        // A screen can come before any reset. It then gets a configuration starting at 0 with both
        // settings unknown, so that s.config has something to point at.
        if (run_.configs.empty()) run_.configs.push_back(Config{0, 0, -1, -1, {}});
        s.config = run_.configs.size() - 1;
        s.row = run_.rows.size();
        // The index is taken before the screen is pushed below, so it equals the screen's later
        // place in Run::screens.
        run_.configs.back().screens.push_back(run_.screens.size());
        row.text = "screen " + two(s.n) + " " + s.refresh +
                   (s.file.empty() ? (e.has("error") ? ": cannot write (" + e.str("error") + ")" : "")
                                   : " \u2192 " + s.file);
        // Has to match the id of the figure in page(), which is also built with two().
        row.link = "screen-" + two(s.n);
        run_.screens.push_back(s);
    }

    void diagnostic(const jsonl::Value &e, uint64_t t, Row &row) {
        Diag d;
        d.t = t;
        d.kind = e.str("kind");
        d.text = e.str("text");
        d.row = run_.rows.size();
        // Falls back to 0 when no configuration exists yet; finish() then treats the first one to
        // appear as its own.
        d.config = run_.configs.empty() ? 0 : run_.configs.size() - 1;
        // Total and kinds count all diagnostics, including those past the list's limit, so the
        // summary stays complete.
        run_.diag_total++;
        run_.diag_kinds[d.kind]++;
        row.text = "DIAG " + d.kind + ": " + d.text;
        if (run_.diags.size() < kPageDiagnostics) {
            // Anchors count from 1, so the number is the size before the push plus one. A
            // diagnostic past the limit gets no link, since the page has no entry for it.
            row.link = "diag-" + std::to_string(run_.diags.size() + 1);
            run_.diags.push_back(d);
        }
    }

    void run_end(const jsonl::Value &e, Row &row) {
        run_.ended = true;
        run_.bytes = e.num("bytes");
        const std::string why = e.str("why");
        // The presence of the field decides, whatever its value.
        run_.stopped = e.has("signal");
        run_.end_text = "run ends" + (why.empty() ? "" : " (" + why + ")") + ": " +
                        count(e.num("screens"), "screen", "screens") + ", " +
                        count(e.num("diagnostics"), "diagnostic", "diagnostics");
        row.text = run_.end_text;
        // Keeps the outputs that left something out; those with a count of 0 are not mentioned.
        if (const jsonl::Value *cut = e.get("cut"))
            for (const auto &kv : cut->fields)
                if (kv.second.is_uint && kv.second.u)
                    run_.cuts.push_back(kv.first + ": " + std::to_string(kv.second.u));
    }

    std::string path_;
    Run &run_;
    // Start of the busy period now open; meaningful only while busy_open_ is true.
    uint64_t busy_start_ = 0;
    bool busy_open_ = false;
};

} // namespace

// Reads a line, parses it and hands it to the Reader, until the file ends or the last line proves
// to be cut short. The Reader writes straight into `run` through a reference, so `run` is declared
// first and outlives it.
Run read_events(const fs::path &path) {
    std::error_code ec;
    // Opening a folder for reading can succeed and fail only at the first read, so it is caught
    // here with a clearer message. The error_code form keeps the check from throwing.
    if (fs::is_directory(path, ec))
        bad_input("cannot read " + path.string() + ": it is a folder, not an event stream");
    std::ifstream in(path, std::ios::binary);
    if (!in) failure("cannot read " + path.string() + ": " + std::strerror(errno));
    Run run;
    Reader reader(path, run);
    std::string line;
    std::size_t line_no = 0;
    for (;;) {
        line.clear();
        char c;
        bool got = false, whole = false;
        // Reads byte by byte instead of with getline, so the length limit applies while the line
        // grows and a huge file without newlines is not pulled into memory. It also shows whether
        // the line had its newline.
        while (in.get(c)) {
            got = true;
            if (c == '\n') {
                whole = true;
                break;
            }
            line += c;
            if (line.size() > kMaxLineBytes)
                bad_input(path.string() + " line " + std::to_string(line_no + 1) + " is longer than " +
                          std::to_string(kMaxLineBytes) + " bytes: not an event stream");
        }
        if (in.bad()) failure("cannot read " + path.string() + ": " + std::strerror(errno));
        // No byte at all means the end of the file. An empty line in the middle has at least its
        // newline, so it is skipped below but still counted, which keeps line numbers in messages
        // correct.
        if (!got) break;
        line_no++;
        if (line.empty()) continue;
        jsonl::Value e;
        std::string why;
        if (!jsonl::parse(line, e, why) || e.kind != jsonl::Value::Object) {
            // The stream's last line without its newline: the run was stopped
            // while the line was being written. What came before is the run.
            if (!whole && line_no > 1) {
                run.cut_line = line_no;
                break;
            }
            bad_input(path.string() + " line " + std::to_string(line_no) + ": not a JSON object (" +
                      (why.empty() ? "another value" : why) + ")");
        }
        if (line_no == 1) {
            reader.first(e);
        } else {
            reader.event(e, line_no);
        }
    }
    if (line_no == 0) bad_input(path.string() + " is empty: not an event stream");
    // Also reached after a line cut short, so the events before it get their configuration ends
    // and screens too.
    reader.finish();
    return run;
}

} // namespace runreport
