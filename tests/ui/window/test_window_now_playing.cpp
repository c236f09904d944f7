// The Now playing page with the demonstration data and without any: its layout measured in the
// window's picture, its texts read back by the program's own text recognition, and "Copy link"
// clicked with xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include "peers/http_client.h"
#include "ui/window/window_driver.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;
const Rgb kNeonBg{11, 7, 22}, kNeonPanel{21, 14, 38}, kNeonAccent{255, 46, 136};

class NowPlayingPage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error(); }

    Env env(const std::string& demo, const std::optional<std::string>& shot = std::nullopt) {
        return program_env(m_xvfb.name(), m_home.path(), {{"QUORREL_DEMO", demo}, {"QUORREL_SHOT", shot}, {"QUORREL_PAGE", std::nullopt}});
    }

    // The screenshot mode's picture of the first frames, at 1280 x 800 (1376 x 896 at UI scale 1.6,
    // the smallest window that scale allows).
    RgbaImage shot(const std::string& demo) {
        const auto path = m_out.path() / "window.png";
        Exit exit = run_program(kProgram, {"--port", "0"}, env(demo, path.string()), 120s);
        EXPECT_EQ(exit.code, 0) << exit.err;
        std::string png = peers::read_whole_file(path);
        auto image = decode_png_rgba(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        if (!image) return {};
        return *image;
    }

    void write_config(const std::string& json) { peers::write_file(m_home.path() / "config.json", json); }

    peers::XvfbDisplay m_xvfb{1400, 1850};
    WindowDriver m_driver{kProgram, m_xvfb.name()};
    peers::TempFolder m_home{"home"};
    peers::TempFolder m_out{"shot"};
};

}  // namespace

TEST_F(NowPlayingPage, TwoColumnsFillThePageWidth) {
    RgbaImage image = shot("1");
    ASSERT_EQ(image.width, 1280);
    // The page area is 1280 - 248 wide, less its 28-point margins: 976. The banner card (left) and
    // the Sources card (right) both cross this row.
    auto runs = runs_unlike(image, 300, 262, kNeonBg);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(276, 276 + 636));
    EXPECT_EQ(runs[1].first - runs[0].second, 20);
    EXPECT_EQ(runs[1].second - runs[1].first, 320);
    EXPECT_EQ(pixel_at(image, 276 + 636 / 2, 300), kNeonPanel);
}

TEST_F(NowPlayingPage, TheHeroAndTheBannerRead) {
    // At the largest UI scale the text is big enough for the text recognition to read every line.
    write_config("{\"uiScale\": 1.6}");
    RgbaImage image = shot("1");
    ASSERT_EQ(image.width, 1376);
    // Only the page area is read (right of the 397-px side bar, below the 128-px top bar): the
    // top bar's pills otherwise throw off the reading of the lines below.
    const auto page = m_out.path() / "page.png";
    Exit cropped = run_program(
        "/usr/bin/convert",
        {(m_out.path() / "window.png").string(), "-crop", "976x766+400+130", "+repage", page.string()}, {}, 60s);
    ASSERT_EQ(cropped.code, 0) << cropped.err;
    auto lines = WindowDriver::lines_of(m_driver.read_words(page));
    const std::string all = WindowDriver::all_text(lines);
    auto initials = WindowDriver::find_line(lines, "C2");
    ASSERT_TRUE(initials) << "the tile's initials\n" << all;
    auto name = WindowDriver::find_line(lines, "COUNTER-STRIKE 2");
    ASSERT_TRUE(name) << all;
    // The small spaced capitals of "IN GAME · 3 SOURCES LIVE" come back from the recogniser in any
    // letter case and with a letter or two wrong ("in came - 3 sources tive"): the count is checked.
    auto first = std::find_if(lines.begin(), lines.end(), [](const OcrLine& line) {
        std::string lower = line.text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower.find("3 sources") != std::string::npos;
    });
    ASSERT_NE(first, lines.end()) << all;
    EXPECT_LT(first->y, name->y);
    auto counts = WindowDriver::find_line(lines, "5 events this session");
    ASSERT_TRUE(counts) << all;
    EXPECT_NE(counts->text.find("5 live stats"), std::string::npos) << counts->text;
    EXPECT_GT(counts->y, name->y);
    // The banner may wrap before its last word (with the page's scroll bar it is a little narrower).
    EXPECT_NE(all.find("Counter-Strike 2 is running, but its plugin is off, so the overlay cannot show the"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("match."), std::string::npos) << all;
    EXPECT_TRUE(WindowDriver::find_line(lines, "TURN IT ON")) << all;
    for (const char* stat : {"Kills", "Deaths", "Assists"})
        EXPECT_TRUE(WindowDriver::find_line(lines, stat)) << stat << "\n" << all;
}

TEST_F(NowPlayingPage, EventsNewestFirstAndTheSourcesRead) {
    // One column at the largest UI scale, in a window as narrow as that scale allows; a tall
    // window shows all of it.
    write_config("{\"uiScale\": 1.6}");
    Program program(kProgram, {"--port", "0"}, env("1"));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    m_driver.resize(id, 1376, 1800);
    const auto png = m_out.path() / "page.png";
    std::vector<OcrLine> lines;
    ASSERT_TRUE(peers::wait_until(
        [&] {
            if (!m_driver.picture(id, png)) return false;
            // Read enlarged: at its own size the recogniser skips the Score tile, alone on the stat
            // cards' second row, as soon as the events' ages read "1m ago" (a busy machine).
            lines = WindowDriver::lines_of(m_driver.read_words_enlarged(png));
            // A picture taken while the resized window is being redrawn can miss a part of it.
            return WindowDriver::find_line(lines, "Manage plugins") && WindowDriver::find_line(lines, "Score") &&
                   WindowDriver::find_line(lines, "KILL");
        },
        90s))
        << WindowDriver::all_text(lines);
    const std::string all = WindowDriver::all_text(lines);
    EXPECT_TRUE(WindowDriver::find_line(lines, "Score")) << all;
    // Newest first: the demonstration publishes the start, a death, a clip, a win and a kill.
    int above = 0;
    for (const char* chip : {"KILL", "WIN", "CLIP", "DEATH", "START"}) {
        auto line = WindowDriver::find_line(lines, chip);
        ASSERT_TRUE(line) << chip << "\n" << all;
        EXPECT_GT(line->y, above) << chip;
        above = line->y;
    }
    // The Sources card, below the events in one column.
    int below = above;
    for (const char* status : {"Running", "Receiving data", "3 rules active", "Off"}) {
        auto line = WindowDriver::find_line(lines, status);
        ASSERT_TRUE(line) << status << "\n" << all;
        EXPECT_GT(line->y, below) << status;
        below = line->y;
    }
    EXPECT_EQ(stop_program(program).code, 0);
}

TEST_F(NowPlayingPage, WithoutAGameOrEventsTheOnboardingShows) {
    write_config("{\"obs\": {\"enabled\": false}}");
    RgbaImage image = shot("empty");
    ASSERT_EQ(image.width, 1280);
    // Three step cards down one column, each 640 wide and centred on the 976-wide page.
    std::vector<int> middles;
    int start = -1;
    for (int y = 80; y < image.height; ++y) {
        const bool panel = pixel_at(image, 450, y) == kNeonPanel;
        if (panel && start < 0) start = y;
        if (!panel && start >= 0) {
            middles.push_back((start + y) / 2);
            start = -1;
        }
    }
    ASSERT_EQ(middles.size(), 3u);
    for (int y : middles) {
        auto runs = runs_unlike(image, y, 262, kNeonBg);
        ASSERT_EQ(runs.size(), 1u) << y;
        EXPECT_EQ(runs[0].second - runs[0].first, 640) << y;
        EXPECT_EQ(runs[0].first - 276, 1252 - runs[0].second) << "centred, at " << y;
    }
    const auto png = m_out.path() / "window.png";
    auto lines = WindowDriver::lines_of(m_driver.read_words_enlarged(png));
    const std::string all = WindowDriver::all_text(lines);
    auto title = WindowDriver::find_line_loosely(lines, "READY WHEN YOU ARE");
    ASSERT_TRUE(title) << all;
    EXPECT_LT(title->y, middles[0]) << "the steps are under the title";
    auto obs = WindowDriver::find_line(lines, "Not connected");
    ASSERT_TRUE(obs) << all;
    EXPECT_EQ(obs->text.find("Not connected:"), std::string::npos) << "OBS is off, not failing: " << obs->text;
    EXPECT_GT(obs->y, middles[1] - 60);
    EXPECT_LT(obs->y, middles[1] + 60);
    EXPECT_TRUE(WindowDriver::find_line_loosely(lines, "Start any game")) << all;
    EXPECT_TRUE(WindowDriver::find_line_loosely(lines, "Add the overlay")) << all;
}

TEST_F(NowPlayingPage, CopyLinkPutsThisRunsFeedLinkOnTheClipboard) {
    // The configured port stays 7652; this run's server listens elsewhere, and the link says so.
    const uint16_t port = peers::free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env("1"));
    const std::string id = m_driver.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(program.pid(), port); }, 60s));
    // The On stream card's primary button, under the Sources card of the right column, once it
    // is drawn there.
    ASSERT_TRUE(m_driver.settled(id, [](const RgbaImage& image) -> std::optional<bool> {
        if (pixel_at(image, 957, 480) == kNeonAccent) return true;
        return std::nullopt;
    }));
    std::string copied;
    EXPECT_TRUE(m_driver.click_until(id, 995, 493, [&] {
        copied = m_driver.tool("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out;
        return !copied.empty();
    }));
    EXPECT_EQ(copied, "http://127.0.0.1:" + std::to_string(port) + "/feed.json");
    EXPECT_EQ(stop_program(program).code, 0);
}
