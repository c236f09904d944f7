// The Settings page's Updates card for each state of the updater, brought about by the real
// updater against a fake product website, read back from the window's picture by the program's own
// text recognition.
#include <gtest/gtest.h>

#include "peers/fake_site.h"
#include "ui/window/window_driver.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

// The program whose text recognition reads the pictures back; the window itself comes from the
// harness below.
const std::string kProgram = quorrel::build_paths::program;
// The harness sets the updater's state for a step, opens the Settings page, pictures itself and
// ends, so each case is a fresh process.
const std::string kHarness = quorrel::build_paths::updates_window_program;

class UpdatesCard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error();
        // Large text for the text recognition; OBS off, so no connection error line shows.
        peers::write_file(m_home.path() / "config.json", "{\"uiScale\": 1.6, \"obs\": {\"enabled\": false}}");
    }

    // The Updates card's lines: those between its title and the Appearance card's.
    std::string updates_card(const std::string& step) {
        const auto png = m_out.path() / "window.png";
        // The harness runs to its end within 120 s; the site's routes must be in place before
        // this, because the "check" and "install" steps query the site before the window opens.
        Exit exit = run_program(kHarness, {},
                                program_env(m_xvfb.name(), m_home.path(),
                                            {{"QUORREL_SHOT", png.string()},
                                             {"QUORREL_PAGE", "settings"},
                                             {"QUORREL_TEST_SITE", m_site.base_url()},
                                             {"QUORREL_TEST_STEP", step}}),
                                120s);
        EXPECT_EQ(exit.code, 0) << exit.err;
        // The plain picture is read, not the enlarged one.
        auto lines = WindowDriver::lines_of(m_driver.read_words(png));
        std::string card;
        bool inside = false;
        for (const auto& line : lines) {
            // The order of these three checks keeps both titles out of the card: lines "UPDATES",
            // "CHECK NOW", "APPEARANCE" give just "CHECK NOW\n". A picture without "UPDATES" gives
            // an empty card and fails below.
            if (line.text.find("APPEARANCE") != std::string::npos) break;
            if (inside) card += line.text + "\n";
            if (line.text.find("UPDATES") != std::string::npos) inside = true;
        }
        EXPECT_TRUE(inside) << WindowDriver::all_text(lines);
        return card;
    }

    // Makes the site's latest-version answer name `version`, with a download address on the same
    // fake site.
    void offer(const std::string& version) {
        m_site.set_json("/api/desktop/latest",
                        json_dump(Json{{"version", version},
                                       {"url", m_site.base_url() + "/download/quorrel-desktop.exe"},
                                       {"sha256", std::string(64, '0')}}));
    }

    // Taller than the harness's 1800-pixel window so the whole page fits on the screen.
    peers::XvfbDisplay m_xvfb{1400, 1850};
    WindowDriver m_driver{kProgram, m_xvfb.name()};
    // One site serves every case of a test, so each case sets the routes it needs first.
    FakeSite m_site;
    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"shot"};
};

}  // namespace

TEST_F(UpdatesCard, EachStateHasItsLineAndButtons) {
    struct Case {
        std::string step;
        std::function<void()> site;
        std::vector<std::string> shown, absent;
    };
    // 0.4.17 is the installed version: offering it gives "latest", offering 0.5.0 gives
    // "available", a 500 reply gives the failure line.
    const Case cases[] = {
        {"none", [] {}, {"Checking for updates", "CHECK NOW"}, {"UPDATE AND RESTART"}},
        {"check", [&] { offer("0.4.17"); }, {"Version 0.4.17 is the latest", "CHECK NOW"}, {"UPDATE AND RESTART"}},
        {"check",
         [&] { offer("0.5.0"); },
         {"Version 0.5.0 is available (you have 0.4.17)", "UPDATE AND RESTART", "CHECK NOW"},
         {}},
        {"check",
         [&] { m_site.set_route("/api/desktop/latest", FakeReply(500, "{}")); },
         {"Version 0.4.17. Update check failed: the site answered HTTP 500", "CHECK NOW"},
         {"UPDATE AND RESTART"}},
        {"install",
         [&] {
             // The harness exits with code 2 unless the check finds an update, so the install step
             // needs this offer.
             offer("0.5.0");
             // The download is held back for longer than the window lives.
             m_site.set_route("/download/quorrel-desktop.exe", FakeReply(200, "new program").delayed(120s));
         },
         {"Downloading the update; the app restarts by itself"},
         {"CHECK NOW", "UPDATE AND RESTART"}},
    };
    for (const auto& c : cases) {
        c.site();
        const std::string card = updates_card(c.step);
        // Each expected text must be a substring of the card and each absent one must not be.
        for (const auto& text : c.shown) EXPECT_NE(card.find(text), std::string::npos) << c.step << ": " << text << "\n" << card;
        for (const auto& text : c.absent) EXPECT_EQ(card.find(text), std::string::npos) << c.step << ": " << text << "\n" << card;
    }
}
