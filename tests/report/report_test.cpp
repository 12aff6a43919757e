// epd_run_report on a recorded event stream (fixtures/run: a run with a full,
// a partial and a fast screen and four kinds of misuse): the page, the
// timeline, bad input and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run_tool.h"

using namespace reporttest;
namespace fs = std::filesystem;

namespace {

// Copies the recorded run flat into a folder that must already exist. copy_file throws when the
// target name is taken, so each caller starts from a newly made folder. The tests need a copy
// because the tool writes its page and timeline into the run folder itself, and because some of
// them damage the run first.
void copy_fixture(const std::string &to) {
    for (const auto &e : fs::directory_iterator(FIXTURES "/run"))
        fs::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// args goes into the shell line as it stands, so one string can carry several words or none;
// callers must quote paths themselves. scratch must exist, since run() puts its capture files
// there.
Outcome report(const std::string &args, const std::string &scratch) {
    return run(quote(RUN_REPORT) + " " + args, scratch);
}

} // namespace

TEST(RunReport, PageAndTimelineShowTheRecordedRun) {
    TempDir tmp;
    const std::string dir = tmp.path + "/run";
    fs::create_directory(dir);
    copy_fixture(dir);
    // The scratch folder is the parent of the run folder, which keeps cmd.out and cmd.err out of
    // the folder under test.
    const Outcome r = report(quote(dir), tmp.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can only match at the very start, so this is a prefix check: text
    // before the page's line fails it, text after it does not.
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
    // This pattern has a group, so all() returns just the value; the one above has none and
    // returns the whole match.
    EXPECT_EQ(all(html, "data-configuration=\"(\\w+)\""),
              (std::vector<std::string>{"full", "partial", "fast"}));
    // All black, then the 16 x 9 window white, then stripes of four.
    EXPECT_EQ(all(html, "data-changed=\"(\\d+)\""), (std::vector<std::string>{"384000", "144", "192000"}));
    // Both ends of each range count: 16 to 31 is 16 columns and 8 to 16 is 9 rows, which gives the
    // 144 changed pixels above.
    EXPECT_EQ(all(html, "data-window=\"([^\"]*)\""), (std::vector<std::string>{"16 31 8 16"}));
    EXPECT_TRUE(fs::exists(dir + "/changes-02.png"));
    EXPECT_TRUE(fs::exists(dir + "/contact-sheet.png"));

    // Each diagnostic: its kind, its protocol row (which says it), the screen it affected.
    const std::vector<std::string> kinds = all(html, "data-diagnostic=\"([^\"]*)\"");
    EXPECT_EQ(kinds, (std::vector<std::string>{"wrong data count", "command while busy", "unknown command",
                                               "bytes asleep"}));
    // Matches only where the link directly follows the attribute. Both searches read the page from
    // front to back, so rows[i] belongs to kinds[i] as long as no diagnostic lacks its link. Each
    // match here is also one for kinds, so indexing kinds below stays in range.
    const std::vector<std::string> rows = all(html, "data-diagnostic=\"[^\"]*\"><a href=\"#(ev-\\d+)\"");
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); i++) {
        const std::size_t at = html.find("<tr id=\"" + rows[i] + "\"");
        // Has to stop the test here: substr with npos as its start would throw.
        ASSERT_NE(at, std::string::npos) << rows[i];
        const std::string row = html.substr(at, html.find("</tr>", at) - at);
        EXPECT_NE(row.find("data-event=\"diagnostic\""), std::string::npos) << row;
        EXPECT_NE(row.find("DIAG " + kinds[i]), std::string::npos) << row;
    }
    // The lazy [^\n]*? stays on the list item's own line and stops at the first of the two
    // phrases, so each diagnostic yields one entry. The second and third share screen 02; the last
    // came after the final screen.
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
    // The sum of the three lengths in the timeline below: 3.738 + 0.750 + 3.738 = 8.226.
    EXPECT_NE(html.find("<b>8.226 s</b>virtual duration"), std::string::npos);
    // Codes are decimal and sorted as numbers, not as text: 7 comes before 18, and 66 stands for
    // 0x42.
    EXPECT_EQ(all(html, "<option value=\"(\\d+)\">command"),
              (std::vector<std::string>{"0", "1", "2", "4", "7", "18", "19", "66", "80", "144", "145", "224",
                                        "229"}));

    // The stand-in's note is text, not markup; nothing is fetched.
    EXPECT_NE(html.find("note: lgpio: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quotes&quot;"),
              std::string::npos);
    // The one match is the page's own script; the note's tag begins with &lt; and so is not
    // counted.
    EXPECT_EQ(count_of(html, "<script"), 1u);
    for (const char *remote : {"src=\"http", "href=\"http", "@import", "url("})
        EXPECT_EQ(html.find(remote), std::string::npos) << remote;

    // Compared as a whole, so column widths and the final newline count too. Each start is the
    // previous start plus its length, as in 3.738 + 0.750 = 4.488.
    EXPECT_EQ(read_text(dir + "/timeline.txt"),
              "   start s   length s  configuration        screens\n"
              "     0.000      3.738  full                 01-full\n"
              "     3.738      0.750  partial              02-partial\n"
              "     4.488      3.738  fast                 03-fast\n"
              "     8.226  run ends: 3 screens, 4 diagnostics\n");
}

TEST(RunReport, BadInputFailsInOneLineAndWritesNothing) {
    struct Case {
        const char *name;
        std::function<void(const std::string &dir)> spoil;
        const char *says;
    };
    // The old text is read in full before the stream truncates the file. The temporary stream
    // closes at the end of its statement, so the new text is on disk before the tool starts.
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
             // 10 is the length of "format":1 with its quotes. If the fixture no longer held that
             // text, replace would throw at npos instead of leaving the stream unspoilt.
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
             // 2u << 20 is 2097152 spaces with no newline among them, so they all fall on a single
             // line.
             rewrite(d, [](const std::string &t) { return t + std::string(2u << 20, ' '); });
         },
         "is longer than"},
        {"a folder named as the stream",
         [](const std::string &d) {
             // The file has to go first, because a directory cannot be created over it.
             fs::remove(d + "/events.jsonl");
             fs::create_directory(d + "/events.jsonl");
         },
         "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string dir = tmp.path + "/run";
        fs::create_directory(dir);
        copy_fixture(dir);
        c.spoil(dir);
        const Outcome r = report(quote(dir), tmp.path);
        // Status 1 means the input was bad; a wrong command line gives 2, as the CommandLine test
        // checks.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("epd_run_report: ", 0), 0u) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Holds even for the case without 03-fast.png, where the first two screens are still
        // readable: no partial output may be left behind.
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
    const std::string d = quote(tmp.path);
    // No folder, two unknown options, then a second argument that is too small, too large,
    // followed by a letter, or empty ('' reaches the tool as an empty word), and finally one word
    // too many. The folder has no events.jsonl, which alone would give status 1, so status 2 shows
    // that the arguments are refused first.
    for (const std::string &args : {std::string(""), "-x " + d, "--columns=3 " + d, d + " 0", d + " 17",
                                    d + " 4x", d + " ''", d + " 4 more"}) {
        SCOPED_TRACE(args);
        const Outcome r = report(args, tmp.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("epd_run_report: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
