// epd_run_report on a recorded event stream (fixtures/run: a run with a full,
// a partial and a fast screen and four kinds of misuse): the page, the
// timeline, bad input and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

#include "contact_sheet.h"
#include "fonts.h"
#include "run_tool.h"

using namespace reporttest;
namespace fs = std::filesystem;

namespace {

void copy_fixture(const std::string &to) {
    for (const auto &e : fs::directory_iterator(FIXTURES "/run"))
        fs::copy_file(e.path(), to + "/" + e.path().filename().string());
}

Outcome report(const std::string &args, const std::string &scratch) {
    return run(quote(RUN_REPORT) + " " + args, scratch);
}

} // namespace

TEST(RunReport, PageAndTimelineShowTheRecordedRun) {
    TempDir tmp;
    const std::string dir = tmp.path + "/run";
    fs::create_directory(dir);
    copy_fixture(dir);
    const Outcome r = report(quote(dir), tmp.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(dir + "/index.html: 3 screens, 4 diagnostics\n", 0), 0u)
        << "the page comes first:\n"
        << r.out;
    const std::string html = read_text(dir + "/index.html");

    // Screens in order, with their refresh, configuration and changed pixels;
    // the partial refresh's window outlined.
    EXPECT_EQ(all(html, "data-screen=\"\\d+\" data-refresh=\"\\w+\""),
              (std::vector<std::string>{"data-screen=\"01\" data-refresh=\"full\"",
                                        "data-screen=\"02\" data-refresh=\"partial\"",
                                        "data-screen=\"03\" data-refresh=\"fast\""}));
    EXPECT_EQ(all(html, "data-configuration=\"(\\w+)\""),
              (std::vector<std::string>{"full", "partial", "fast"}));
    // All black, then the 16 x 9 window white, then stripes of four.
    EXPECT_EQ(all(html, "data-changed=\"(\\d+)\""), (std::vector<std::string>{"384000", "144", "192000"}));
    EXPECT_EQ(all(html, "data-window=\"([^\"]*)\""), (std::vector<std::string>{"16 31 8 16"}));
    EXPECT_TRUE(fs::exists(dir + "/changes-02.png"));
    EXPECT_TRUE(fs::exists(dir + "/contact-sheet.png"));

    // Each diagnostic: its kind, its protocol row (which says it), the screen it affected.
    const std::vector<std::string> kinds = all(html, "data-diagnostic=\"([^\"]*)\"");
    EXPECT_EQ(kinds, (std::vector<std::string>{"wrong data count", "command while busy", "unknown command",
                                               "bytes asleep"}));
    const std::vector<std::string> rows = all(html, "data-diagnostic=\"[^\"]*\"><a href=\"#(ev-\\d+)\"");
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); i++) {
        const std::size_t at = html.find("<tr id=\"" + rows[i] + "\"");
        ASSERT_NE(at, std::string::npos) << rows[i];
        const std::string row = html.substr(at, html.find("</tr>", at) - at);
        EXPECT_NE(row.find("data-event=\"diagnostic\""), std::string::npos) << row;
        EXPECT_NE(row.find("DIAG " + kinds[i]), std::string::npos) << row;
    }
    EXPECT_EQ(
        all(html,
            "<li id=\"diag-\\d+\"[^\\n]*?(affects <a class=\"affects\" href=\"#screen-\\d+\"|no screen "
            "followed)"),
        (std::vector<std::string>{"affects <a class=\"affects\" href=\"#screen-01\"",
                                  "affects <a class=\"affects\" href=\"#screen-02\"",
                                  "affects <a class=\"affects\" href=\"#screen-02\"", "no screen followed"}));

    // The summary, the filter over the commands seen.
    EXPECT_NE(html.find("data-summary=\"screens\"><b>3</b>screens: 1 full, 1 fast, 1 partial"),
              std::string::npos);
    EXPECT_NE(html.find("data-summary=\"diagnostics\" class=\"bad\"><b>4</b>"), std::string::npos);
    EXPECT_NE(html.find("<b>8.226 s</b>virtual duration"), std::string::npos);
    EXPECT_EQ(all(html, "<option value=\"(\\d+)\">command"),
              (std::vector<std::string>{"0", "1", "2", "4", "7", "18", "19", "66", "80", "144", "145", "224",
                                        "229"}));

    // The stand-in's note is text, not markup; nothing is fetched.
    EXPECT_NE(html.find("note: lgpio: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quotes&quot;"),
              std::string::npos);
    EXPECT_EQ(count_of(html, "<script"), 1u);
    for (const char *remote : {"src=\"http", "href=\"http", "@import", "url("})
        EXPECT_EQ(html.find(remote), std::string::npos) << remote;

    EXPECT_EQ(read_text(dir + "/timeline.txt"),
              "   start s   length s  configuration        screens\n"
              "     0.000      3.738  full                 01-full\n"
              "     3.738      0.750  partial              02-partial\n"
              "     4.488      3.738  fast                 03-fast\n"
              "     8.226  run ends: 3 screens, 4 diagnostics\n");
}

// The contact sheet labels each screen with its number, refresh and virtual
// time: read back glyph by glyph against the font it is drawn in.
TEST(RunReport, ContactSheetLabelsEachScreen) {
    TempDir tmp;
    const std::string dir = tmp.path + "/run";
    fs::create_directory(dir);
    copy_fixture(dir);
    ASSERT_EQ(report(quote(dir) + " 2", tmp.path).status, 0);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir + "/contact-sheet.png").c_str()));
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    const int w = static_cast<int>(img.width);
    using namespace runreport;
    const int box_w = 400 + 2 * kSheetFrame, box_h = 240 + 2 * kSheetFrame;
    ASSERT_EQ(w, kSheetGap + 2 * (box_w + kSheetGap));
    ASSERT_EQ(static_cast<int>(img.height), kSheetGap + 2 * (box_h + kSheetLabel + kSheetGap));
    auto read_label = [&](int cell) {
        const int x0 = kSheetGap + (cell % 2) * (box_w + kSheetGap);
        const int y0 = kSheetGap + (cell / 2) * (box_h + kSheetLabel + kSheetGap) + box_h +
                       (kSheetLabel - kSheetLabelFontHeight) / 2;
        const int row_bytes = (Font16.GlyphWidth + 7) / 8;
        std::string text;
        for (int x = x0; x + Font16.GlyphWidth <= x0 + box_w; x += Font16.GlyphWidth) {
            char seen = '?';
            for (int c = FONT_FIRST_CODE; c <= FONT_LAST_CODE && seen == '?'; c++) {
                const uint8_t *g = Font16.Glyphs + (c - FONT_FIRST_CODE) * Font16.GlyphHeight * row_bytes;
                bool same = true;
                for (int r = 0; r < Font16.GlyphHeight && same; r++)
                    for (int k = 0; k < Font16.GlyphWidth && same; k++)
                        same = ((g[r * row_bytes + k / 8] >> (7 - k % 8)) & 1) ==
                               (px[static_cast<std::size_t>(y0 + r) * w + x + k] < 128);
                if (same) seen = static_cast<char>(c);
            }
            text += seen;
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(read_label(0), "01 full 3.698 s");
    EXPECT_EQ(read_label(1), "02 partial 4.488 s");
    EXPECT_EQ(read_label(2), "03 fast 6.186 s");
    EXPECT_EQ(read_label(3), "") << "no fourth screen";
}

TEST(RunReport, BadInputFailsInOneLineAndWritesNothing) {
    struct Case {
        const char *name;
        std::function<void(const std::string &dir)> spoil;
        const char *says;
    };
    auto rewrite = [](const std::string &dir, const std::function<std::string(std::string)> &edit) {
        const std::string path = dir + "/events.jsonl";
        const std::string text = edit(read_text(path));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const Case cases[] = {
        {"no event stream", [](const std::string &d) { fs::remove(d + "/events.jsonl"); },
         "no events.jsonl in"},
        {"empty event stream",
         [&](const std::string &d) { rewrite(d, [](const std::string &) { return std::string(); }); },
         "is empty"},
        {"a line that is not JSON",
         [&](const std::string &d) {
             rewrite(d, [](std::string t) { return t.insert(t.find('\n') + 1, "{\"t\":1,\n"); });
         },
         "line 2: not a JSON object"},
        {"another format",
         [&](const std::string &d) {
             rewrite(d, [](std::string t) { return t.replace(t.find("\"format\":1"), 10, "\"format\":2"); });
         },
         "is of format 2; this report reads format 1"},
        {"a screen file outside the folder",
         [&](const std::string &d) {
             rewrite(d, [](std::string t) {
                 return t.replace(t.find("\"01-full.png\""), 13, "\"../01-full.png\"");
             });
         },
         "\"../01-full.png\" is not a screen's file name"},
        {"a screen missing", [](const std::string &d) { fs::remove(d + "/03-fast.png"); }, "cannot read"},
        {"an endless line",
         [&](const std::string &d) {
             rewrite(d, [](const std::string &t) { return t + std::string(2u << 20, ' '); });
         },
         "is longer than"},
        {"a folder named as the stream",
         [](const std::string &d) {
             fs::remove(d + "/events.jsonl");
             fs::create_directory(d + "/events.jsonl");
         },
         "cannot read"},
        {"a cut line that is not the last",
         [&](const std::string &d) {
             rewrite(d, [](std::string t) {
                 return t.insert(t.find('\n', t.find('\n') + 1) + 1, "{\"t\":1,\"ev\n");
             });
         },
         "line 3: not a JSON object"},
        {"no folder", [](const std::string &d) { fs::remove_all(d); }, "is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string dir = tmp.path + "/run";
        fs::create_directory(dir);
        copy_fixture(dir);
        c.spoil(dir);
        const Outcome r = report(quote(dir), tmp.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("epd_run_report: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("--help"), std::string::npos) << "the input is at fault, not the command line";
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        for (const char *out : {"index.html", "timeline.txt", "contact-sheet.png", "changes-01.png"})
            EXPECT_FALSE(fs::exists(dir + "/" + out)) << out;
    }
}

TEST(RunReport, CommandLine) {
    TempDir tmp;
    const Outcome help = report("--help", tmp.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: epd_run_report", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome version = report("--version", tmp.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "epd_run_report 0.1.0\n");
    EXPECT_EQ(version.err, "");
    const std::string d = quote(tmp.path);
    for (const std::string &args : {std::string(""), "-x " + d, "--columns=3 " + d, d + " 0", d + " 17",
                                    d + " 4x", d + " ''", d + " 4 more"}) {
        SCOPED_TRACE(args);
        const Outcome r = report(args, tmp.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("epd_run_report: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; see epd_run_report --help\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Outcome missing = report("/nonexistent", tmp.path);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "epd_run_report: /nonexistent is not a folder\n");
}

// A run stopped while the emulator wrote the stream's last line: the report
// shows the run up to it, says so in one line and on the page, and reads a
// last line that only lacks its newline as it is.
TEST(RunReport, StreamCutShortInItsLastLineIsShownUpToThere) {
    struct Case {
        const char *name;
        const char *line_starts; // the line in which the stream ends
        int keep;                // bytes of it kept; -1: all but its newline
        std::size_t screens;
        bool cut;
    };
    const Case cases[] = {
        {"inside the run's end", "{\"t\":8226071000,\"event\":\"run end\"", 40, 3, true},
        {"one byte into the run's end", "{\"t\":8226071000,\"event\":\"run end\"", 1, 3, true},
        {"the run's end without its last brace", "{\"t\":8226071000,\"event\":\"run end\"", -2, 3, true},
        {"inside the third screen", "{\"t\":6186065000,\"event\":\"screen\"", 30, 2, true},
        {"a whole last line without its newline", "{\"t\":8226071000,\"event\":\"run end\"", -1, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string dir = tmp.path + "/run";
        fs::create_directory(dir);
        copy_fixture(dir);
        std::string text = read_text(dir + "/events.jsonl");
        const std::size_t at = text.find(c.line_starts);
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = text.find('\n', at);
        const std::size_t line_no = count_of(text.substr(0, at), "\n") + 1;
        text.resize(c.keep >= 0 ? at + static_cast<std::size_t>(c.keep)
                                : end + 1 + static_cast<std::size_t>(c.keep));
        std::ofstream(dir + "/events.jsonl", std::ios::binary | std::ios::trunc) << text;

        const Outcome r = report(quote(dir), tmp.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string html = read_text(dir + "/index.html");
        EXPECT_EQ(all(html, "data-screen=\"(\\d+)\"").size(), c.screens);
        if (c.cut) {
            EXPECT_EQ(r.err,
                      "epd_run_report: " + dir + "/events.jsonl line " + std::to_string(line_no) +
                          " is cut short (the run was stopped while writing it); the page shows the run up "
                          "to the line before\n");
            EXPECT_NE(
                html.find("data-summary=\"end\" class=\"bad\"><b>cut short</b>the event stream stops in the "
                          "middle of line " +
                          std::to_string(line_no)),
                std::string::npos);
            EXPECT_NE(
                read_text(dir + "/timeline.txt").find("line " + std::to_string(line_no) + " is cut short"),
                std::string::npos);
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(html.find("<b>ended</b>run ends: 3 screens, 4 diagnostics"), std::string::npos);
        }
    }
}

// Counts agree with their number, on the page and in what the report prints:
// a run of one screen and one diagnostic.
TEST(RunReport, OneOfEachIsCountedInTheSingular) {
    TempDir tmp;
    const std::string dir = tmp.path + "/run";
    fs::create_directory(dir);
    copy_fixture(dir);
    const std::string events = read_text(dir + "/events.jsonl");
    std::string one = events.substr(0, events.find('\n') + 1);
    for (const char *want : {"\"event\":\"rst\",\"level\":0", "\"event\":\"screen\",\"screen\":1,",
                             "\"kind\":\"unknown command\""}) {
        const std::size_t at = events.rfind('\n', events.find(want)) + 1;
        one += events.substr(at, events.find('\n', at) + 1 - at);
    }
    one +=
        "{\"t\":8226071000,\"event\":\"sleep\",\"duration_ns\":1,\"calls\":1}\n"
        "{\"t\":8226071001,\"event\":\"run end\",\"screens\":1,\"diagnostics\":1,\"bytes\":1,"
        "\"cut\":{\"protocol.log\":0}}\n";
    std::ofstream(dir + "/events.jsonl", std::ios::binary | std::ios::trunc) << one;

    const Outcome r = report(quote(dir), tmp.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out.substr(0, r.out.find("timeline.txt")),
        dir + "/index.html: 1 screen, 1 diagnostic\n" + dir + "/contact-sheet.png: 1 screen\n" + dir + "/");
    const std::string html = read_text(dir + "/index.html");
    for (const char *says : {"<b>1</b>screen: 1 full, 0 fast, 0 partial", "<b>1</b>diagnostic<br>",
                             "run ends: 1 screen, 1 diagnostic", "of 5 entries"})
        EXPECT_NE(html.find(says), std::string::npos) << says;
    EXPECT_EQ(html.find("1 screens"), std::string::npos);
    EXPECT_EQ(html.find("1 diagnostics"), std::string::npos);
}
