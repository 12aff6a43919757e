// The run's page in a real browser: headless chromium loads index.html from
// the file system, and the DOM it built must hold every screen with its
// refresh and every diagnostic with its kind, its script must run without an
// error, and a screenshot of it must not be blank. Once on the
// demonstration (epd_demo on the emulated panel), once on a run of the
// panel operations with misuse injected.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "epd_ops.h"
#include "epd_ops_pi.h"
#include "run_tool.h"
#include "sim_fixture.h"

using namespace reporttest;
namespace fs = std::filesystem;

namespace {

// chromium from PATH (or EPD_CHROMIUM); empty when it is not installed.
std::string find_chromium() {
    if (const char *c = std::getenv("EPD_CHROMIUM")) return c;
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (std::size_t a = 0; a <= p.size();) {
        const std::size_t b = std::min(p.find(':', a), p.size());
        for (const char *name : {"chromium", "chromium-browser"}) {
            const std::string f = p.substr(a, b - a) + "/" + name;
            if (access(f.c_str(), X_OK) == 0) return f;
        }
        a = b + 1;
    }
    return "";
}

struct Browser {
    std::string exe, profile, scratch;
    // Headless, its own profile, no network reached for anything.
    std::string base() const {
        return quote(exe) +
               " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions "
               "--disable-background-networking --disable-sync --hide-scrollbars --user-data-dir=" +
               quote(profile);
    }
    Outcome dump_dom(const std::string &page) const {
        return run("timeout 90 " + base() +
                       " --enable-logging=stderr --v=0 --virtual-time-budget=3000 --dump-dom " +
                       quote("file://" + page),
                   scratch);
    }
    Outcome screenshot(const std::string &page, const std::string &png) const {
        return run("timeout 90 " + base() + " --window-size=1400,1800 --screenshot=" + quote(png) + " " +
                       quote("file://" + page),
                   scratch);
    }
};

// A screenshot is not blank: many pixels away from the page's background
// and a spread of colours (pictures, text, the timeline).
void expect_not_blank(const std::string &png) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, png.c_str())) << png;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    const std::size_t n = px.size() / 3;
    ASSERT_GT(n, 100000u);
    std::set<uint32_t> colours;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < n; i++) {
        const uint32_t c = (px[3 * i] << 16) | (px[3 * i + 1] << 8) | px[3 * i + 2];
        if (colours.size() < 4096) colours.insert(c);
        dark += px[3 * i] + px[3 * i + 1] + px[3 * i + 2] < 3 * 100;
    }
    EXPECT_GT(colours.size(), 16u) << "a page of one or two colours";
    EXPECT_GT(dark, n / 100) << "hardly any ink on the page";
}

class PageInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        browser_.exe = find_chromium();
        if (browser_.exe.empty())
            GTEST_SKIP() << "chromium is not installed: the page is not tested in a browser";
        dir_ = tmp_.path + "/run";
        fs::create_directories(dir_);
        browser_.profile = tmp_.path + "/profile";
        browser_.scratch = tmp_.path;
    }

    // Runs the report and the browser; the DOM as chromium serialised it.
    std::string page_dom() {
        const Outcome rep = run(quote(RUN_REPORT) + " " + quote(dir_), tmp_.path);
        EXPECT_EQ(rep.status, 0) << rep.err;
        const std::string page = dir_ + "/index.html";
        const Outcome dom = browser_.dump_dom(page);
        EXPECT_EQ(dom.status, 0) << dom.err;
        EXPECT_EQ(dom.err.find("Uncaught"), std::string::npos) << "the page's script failed:\n" << dom.err;
        const Outcome shot = browser_.screenshot(page, tmp_.path + "/page.png");
        EXPECT_EQ(shot.status, 0) << shot.err;
        expect_not_blank(tmp_.path + "/page.png");
        return dom.out;
    }

    // The timeline's labels as the browser lays them out: a copy of the page
    // with a script that measures each configuration's label against its bar
    // and each lane's name against the lanes' start. Returns the labels shown
    // and, after a "/", those that do not fit.
    std::string timeline_labels() {
        std::string html = read_text(dir_ + "/index.html");
        const std::string measure = R"(<script>
(function () {
  var svg = document.querySelector('svg.timeline'), bad = [], shown = [], left = Infinity;
  svg.querySelectorAll('g.config rect').forEach(function (r) { left = Math.min(left, r.getBBox().x); });
  svg.querySelectorAll('text.lane').forEach(function (t) {
    var b = t.getBBox(); if (b.x + b.width > left) bad.push(t.textContent); });
  svg.querySelectorAll('g.config').forEach(function (g) {
    var t = g.querySelector('text'); if (!t) return;
    var r = g.querySelector('rect').getBBox(), b = t.getBBox();
    shown.push(t.textContent);
    if (b.x < r.x || b.x + b.width > r.x + r.width) bad.push(t.textContent);
  });
  document.body.setAttribute('data-labels', shown.join('|') + '/' + bad.join('|'));
})();
</script>)";
        html.insert(html.rfind("</body>"), measure);
        const std::string copy = dir_ + "/measure.html";
        std::ofstream(copy) << html;
        const Outcome dom = browser_.dump_dom(copy);
        EXPECT_EQ(dom.status, 0) << dom.err;
        const std::vector<std::string> got = all(dom.out, "data-labels=\"([^\"]*)\"");
        return got.size() == 1 ? got[0] : "no measurement";
    }

    static std::vector<std::string> screens_of(const std::string &dom) {
        return all(dom, "data-screen=\"\\d+\" data-refresh=\"(\\w+)\"");
    }

    TempDir tmp_;
    Browser browser_;
    std::string dir_;
};

} // namespace

#ifdef EPD_DEMO
TEST_F(PageInBrowser, DemonstrationRun) {
    const Outcome demo =
        run("EPD_SIM_OUT=" + quote(dir_) + " EPD_SIM_VERBOSE=1 " + quote(EPD_DEMO), tmp_.path);
    ASSERT_EQ(demo.status, 0) << demo.err;
    const std::string dom = page_dom();
    EXPECT_EQ(screens_of(dom),
              (std::vector<std::string>{"full", "full", "fast", "full", "partial", "partial", "partial",
                                        "partial", "partial", "partial", "full", "full", "full"}));
    EXPECT_EQ(all(dom, "data-screen=\"(\\d+)\""),
              (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11",
                                        "12", "13"}));
    EXPECT_EQ(all(dom, "data-diagnostic=\"([^\"]*)\"").size(), 0u);
    EXPECT_EQ(all(dom, "class=\"window\"").size(), 6u) << "each partial refresh has its window outlined";
    EXPECT_NE(dom.find("<svg class=\"timeline\""), std::string::npos);
    // Every configuration's name fits its bar on the timeline, the graphics
    // page's whole.
    EXPECT_EQ(timeline_labels(), "full|full|fast|full|partial|full|GUI (scan reversed)|full/");
}
#endif

TEST_F(PageInBrowser, RunWithProtocolMisuse) {
    epdsim::Config c = epdsim::in_process_config(dir_);
    c.write_png = true;
    epdsim::configure(c);
    const std::vector<uint8_t> pic = simtest::frame(simtest::pattern);
    EPD_Init();
    simtest::run("c42"); // unknown command
    EPD_WhiteScreen_ALL(pic.data());
    EPD_Init_Fast();
    simtest::run("c00 d1F d1F"); // wrong data count
    EPD_WhiteScreen_ALL_Fast(pic.data());
    EPD_DeepSleep();
    simtest::run("c12"); // bytes asleep
    EPD_Init_Part();
    simtest::run("c04 c12"); // a refresh while powering on: command while busy, twice
    EPD_Dis_Part(100, 100, pic.data(), 40, 64);
    simtest::run("r0 r1 c12"); // refresh with the power off
    EPD_Init_Gui();            // a configuration too short on the timeline for its whole name
    epdsim::sleep_ns(300000000);
    simtest::run("r0 r1");
    EXPECT_EQ(epdsim::finish(), 1);

    std::vector<std::string> want_screens, want_diags;
    for (const epdsim::Screen &s : epdsim::screens()) want_screens.push_back(s.kind);
    // The page lists the protocol's diagnostics and the panel-care findings
    // (here: refreshes of memories lost in the deep sleep) as the log has them.
    for (const std::string &l : epdsim::log_lines())
        if (const std::size_t at = l.find("  DIAG "); at != std::string::npos)
            want_diags.push_back(l.substr(at + 7, l.find(':', at) - at - 7));
    ASSERT_GE(epdsim::diagnostics().size(), 5u);
    ASSERT_EQ(want_diags.size(), epdsim::diagnostics().size() + epdsim::health_findings().size());

    const std::string dom = page_dom();
    EXPECT_EQ(screens_of(dom), want_screens);
    EXPECT_EQ(all(dom, "data-diagnostic=\"([^\"]*)\""), want_diags);
    // The short configuration is labelled by its short name, and no label
    // runs past its bar.
    const std::string labels = timeline_labels();
    EXPECT_EQ(labels.substr(labels.find('/')), "/") << "labels that do not fit: " << labels;
    EXPECT_NE(("|" + labels.substr(0, labels.find('/')) + "|").find("|GUI|"), std::string::npos) << labels;
    EXPECT_EQ(all(dom, "<li id=\"diag-\\d+\"").size(), want_diags.size());

    // The protocol's filter, run by the page's script: only 0x13's rows stay.
    const Outcome filtered = browser_.dump_dom(dir_ + "/index.html#filter=19");
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.err.find("Uncaught"), std::string::npos) << filtered.err;
    const std::vector<std::string> rows = all(filtered.out, "<tr id=\"ev-\\d+\"[^>]*>");
    std::size_t shown = 0;
    for (const std::string &r : rows) {
        const bool hidden = r.find(" hidden") != std::string::npos;
        const bool is_0x13 = r.find("data-code=\"19\"") != std::string::npos;
        EXPECT_NE(hidden, is_0x13) << r;
        shown += !hidden;
    }
    EXPECT_EQ(shown, static_cast<std::size_t>(
                         std::count_if(epdsim::commands().begin(), epdsim::commands().end(),
                                       [](const epdsim::Command &c) { return c.code == 0x13; })));
}
