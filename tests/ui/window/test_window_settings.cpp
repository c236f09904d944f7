// The Settings page driven with xdotool: a skin tile and Reduce motion are saved the moment they
// are clicked, and a new WebSocket URL with "Apply and reconnect" saves the obs section and
// connects to a fake obs-websocket server. Edits made by hand to config.json while the window is
// open survive the next click, and a save that waits for a file another program keeps writing
// does not hold up the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "peers/fake_obs_server.h"
#include "ui/window/window_driver.h"
#include "ui/window/window_pixels.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;
const Rgb kNeonRaised{31, 21, 56}, kNeonAccent{255, 46, 136};
// The Neon accent's selection fill over a field's raised colour: the text selected in a field.
const Rgb kNeonSelection{109, 30, 84};

// Where the page's controls are in a 1280 x 1500 window at UI scale 1, with OBS turned off (so no
// connection error line moves the cards) and the update check over.
constexpr int kConnectX = 1210, kConnectY = 245;
constexpr int kUrlX = 558, kUrlY = 286;
constexpr int kApplyX = 377, kApplyY = 410;
constexpr int kCheckNowX = 300, kCheckNowY = 559;
constexpr int kToxicX = 1018, kToxicY = 706;
constexpr int kReduceMotionX = 1210, kReduceMotionY = 911;
constexpr int kScaleTrackX = 1200, kScaleTrackY = 870;
// The side bar's rows, Now playing first and Settings sixth, and where the selected one's mark shows.
constexpr int kSideBarX = 120, kSideBarRow = 48, kNowPlayingY = 80 + 22, kSettingsY = kNowPlayingY + 5 * kSideBarRow;
constexpr int kSelectedMarkX = 17, kSelectedMarkY = 80 + 20;
const Rgb kToxicBackground{7, 11, 8}, kToxicAccent{57, 255, 106};
// A switch's track, left of its knob when it is off: the accent once the switch is on.
constexpr int kSwitchTrackX = 1195;

// Whether the switch on row `y` is on.
bool switch_on(const RgbaImage& image, int y) { return pixel_is(image, kSwitchTrackX, y, kNeonAccent); }

// Whether text is selected in the URL field: its selection fill shows there.
bool url_selected(const RgbaImage& image) {
    int selected = 0;
    for (int y = kUrlY - 10; y <= kUrlY + 10; ++y)
        for (int x = kUrlX - 150; x <= kUrlX + 150; ++x) selected += pixel_is(image, x, y, kNeonSelection) ? 1 : 0;
    return selected > 100;
}

class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error();
        peers::write_file(m_home.path() / "config.json", "{\"obs\": {\"enabled\": false, \"url\": \"ws://127.0.0.1:1\"}}");
    }

    // Starts the program on the Settings page and waits until the page has its final layout: the
    // window resized and the start-up update check over (its "Check now" button is shown again).
    std::unique_ptr<Program> start() {
        auto program = std::make_unique<Program>(
            kProgram, std::vector<std::string>{"--port", "0"},
            program_env(m_xvfb.name(), m_home.path(), {{"QUORREL_DEMO", "1"}, {"QUORREL_PAGE", "settings"}}));
        m_id = m_driver.window_id();
        EXPECT_FALSE(m_id.empty()) << program->err_so_far();
        if (m_id.empty()) return program;
        m_driver.resize(m_id, 1280, 1500);
        EXPECT_TRUE(m_driver.settled(m_id, [](const RgbaImage& image) -> std::optional<bool> {
            if (pixel_at(image, kCheckNowX, kCheckNowY) == kNeonRaised) return true;
            return std::nullopt;
        })) << "the update check did not end";
        return program;
    }

    Json stored() {
        auto parsed = json_parse(peers::read_whole_file(m_home.path() / "config.json"));
        return parsed && parsed->is_object() ? *parsed : Json::object();
    }

    peers::XvfbDisplay m_xvfb{1400, 1800};
    WindowDriver m_driver{kProgram, m_xvfb.name()};
    peers::TempFolder m_home{"home"};
    std::string m_id;
};

}  // namespace

TEST_F(SettingsPage, ASkinTileReduceMotionAndTheUiScaleAreSavedAtOnce) {
    auto program = start();
    ASSERT_FALSE(m_id.empty());
    // "--port 0" chose this run's port: the Server card says so under the saved port's field.
    const auto path = m_home.path() / "settings.png", server = m_home.path() / "server.png";
    ASSERT_TRUE(m_driver.picture(m_id, path));
    Exit cut = run_program("/usr/bin/convert", {path.string(), "-crop", "1032x540+248+960", "+repage", server.string()},
                           {}, 60s);
    ASSERT_EQ(cut.code, 0) << cut.err;
    const auto lines = WindowDriver::lines_of(m_driver.read_words_enlarged(server));
    const auto line = WindowDriver::find_line_loosely(lines, "set by --port");
    EXPECT_TRUE(line) << WindowDriver::all_text(lines);
    if (line) EXPECT_TRUE(line->text.find("This run uses port") != std::string::npos) << line->text;
    EXPECT_TRUE(m_driver.click_until(m_id, kReduceMotionX, kReduceMotionY,
                                     [](const RgbaImage& image) { return switch_on(image, kReduceMotionY); }));
    EXPECT_TRUE(peers::wait_until([&] { return stored().value("reduceMotion", false); }, 30s)) << stored().dump();
    // The new look follows: the page is drawn on Toxic's background.
    EXPECT_TRUE(m_driver.click_until(m_id, kToxicX, kToxicY, [](const RgbaImage& image) {
        return pixel_at(image, 262, 1400) == (Rgb{7, 11, 8});
    }));
    EXPECT_TRUE(peers::wait_until([&] { return stored().value("skin", "") == "Toxic"; }, 30s)) << stored().dump();
    // A click on the scale slider's track is a change that is released at once: it is stored.
    EXPECT_TRUE(
        m_driver.click_until(m_id, kScaleTrackX, kScaleTrackY, [&] { return stored().value("uiScale", 1.0) != 1.0; }));
    EXPECT_TRUE(peers::wait_until(
        [&] {
            const double scale = stored().value("uiScale", 1.0);
            return scale > 1.0 && scale <= 1.6;
        },
        30s))
        << stored().dump();
    EXPECT_EQ(stop_program(*program).code, 0);
}

TEST_F(SettingsPage, ANewUrlIsSavedAndConnectedByApplyAndReconnect) {
    FakeObsServer obs;
    auto program = start();
    ASSERT_FALSE(m_id.empty());
    ASSERT_TRUE(m_driver.click_until(m_id, kConnectX, kConnectY,
                                     [](const RgbaImage& image) { return switch_on(image, kConnectY); }));
    const auto saved = [&] {
        Json section = stored()["obs"];
        return section.is_object() && section.value("url", "") == obs.url() && section.value("enabled", false);
    };
    // Into the field, its text selected: the field has the keyboard.
    ASSERT_TRUE(m_driver.act_until(
        m_id,
        [&] {
            m_driver.click(m_id, kUrlX, kUrlY);
            m_driver.keys({"ctrl+a"});
        },
        url_selected));
    // Every key goes in at once, many within one frame: each press and release, the Ctrl held for
    // its A, and the text after the Backspace must still reach the field in order, on the first
    // try.
    m_driver.keys({"ctrl+a", "BackSpace"}, 0);
    m_driver.type(obs.url(), 0);
    // Enter ends the editing, as a click elsewhere would.
    m_driver.keys({"Return"}, 0);
    // Nothing is saved before the button is pressed.
    EXPECT_FALSE(stored()["obs"].value("enabled", true));
    EXPECT_EQ(obs.connections(), 0u);
    // The click waits behind the keys, and counts where it was made. It is made again only when
    // nothing at all was saved.
    EXPECT_TRUE(m_driver.click_until(m_id, kApplyX, kApplyY, [&] { return stored()["obs"].value("enabled", false); }));
    peers::wait_until(saved, 30s);
    EXPECT_TRUE(saved()) << stored().dump() << program->err_so_far();
    EXPECT_TRUE(obs.wait_identified(1, 60s)) << program->err_so_far();
    EXPECT_EQ(stop_program(*program).code, 0);
}

// The user edits config.json by hand while the window is open, then clicks a setting: the edit stays.
// A later edit with a typo is kept aside as config.json.invalid-{seconds}, with the start-up warning,
// and the click's change goes on top of the settings that were in force.
TEST_F(SettingsPage, HandEditsMadeWhileItRunsSurviveTheNextClick) {
    auto program = start();
    ASSERT_FALSE(m_id.empty());
    const std::filesystem::path file = m_home.path() / "config.json";
    Json edited = stored();
    edited["keepMe"] = "edited";
    edited["plugins"]["poe"] = Json{{"enabled", true}, {"logPath", "/games/poe/Client.txt"}};
    peers::write_file(file, json_dump_pretty(edited, 2));
    EXPECT_TRUE(m_driver.click_until(m_id, kReduceMotionX, kReduceMotionY,
                                     [](const RgbaImage& image) { return switch_on(image, kReduceMotionY); }));
    ASSERT_TRUE(peers::wait_until([&] { return stored().value("reduceMotion", false); }, 30s)) << stored().dump();
    EXPECT_EQ(stored().value("keepMe", ""), "edited") << stored().dump();
    EXPECT_EQ(json_dump(stored()["plugins"]["poe"]), R"({"enabled":true,"logPath":"/games/poe/Client.txt"})");

    const std::string typo = "{\"keepMe\": \"typo\", \"reduceMotion\": true,}";
    peers::write_file(file, typo);
    EXPECT_TRUE(m_driver.click_until(m_id, kReduceMotionX, kReduceMotionY,
                                     [](const RgbaImage& image) { return !switch_on(image, kReduceMotionY); }));
    std::string copy;
    ASSERT_TRUE(peers::wait_until(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(m_home.path()))
                if (entry.path().filename().string().rfind("config.json.invalid-", 0) == 0)
                    copy = entry.path().filename().string();
            return !copy.empty() && stored().contains("reduceMotion") && !stored().value("reduceMotion", true);
        },
        30s))
        << peers::read_whole_file(file);
    EXPECT_EQ(peers::read_whole_file(m_home.path() / copy), typo);
    EXPECT_EQ(stored().value("keepMe", ""), "edited") << stored().dump();
    EXPECT_EQ(stored()["obs"].value("url", ""), "ws://127.0.0.1:1");

    Exit exit = stop_program(*program);
    EXPECT_EQ(exit.code, 0);
    EXPECT_NE(exit.err.find("config.json in " + m_home.path().string() + " is not valid ("), std::string::npos)
        << exit.err;
    EXPECT_NE(exit.err.find("); the settings in force are kept, and the invalid file is set aside as " + copy + "\n"),
              std::string::npos)
        << exit.err;
    EXPECT_EQ(exit.err.find("using defaults"), std::string::npos) << exit.err;
}

// Another program keeps config.json changing, and not valid. A skin click's save waits for the
// file, up to the few seconds after which it gives up ("another program is still writing it"), but
// the window goes on meanwhile: a page picked right after the click is drawn within half a second,
// while the save still waits. The best of three tries counts, so that a moment of a busy machine
// is not taken for the window's wait; each try is a save of its own that waits for the file.
TEST_F(SettingsPage, ASaveWaitingForTheFileDoesNotHoldUpTheWindow) {
    auto program = start();
    ASSERT_FALSE(m_id.empty());
    const std::filesystem::path file = m_home.path() / "config.json";
    const std::string given_up = "could not save config.json: another program is still writing it";
    // Written in place every few milliseconds until told to stop (or a minute at most).
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        for (int n = 0; writing && std::chrono::steady_clock::now() < until; ++n) {
            peers::write_file(file, "{\"skin\": \"Mono\", \"edit\": " + std::to_string(n) + ",");
            std::this_thread::sleep_for(3ms);
        }
    });
    // The writer is under way before the first click.
    const std::string first = peers::read_whole_file(file);
    ASSERT_TRUE(peers::wait_until([&] { return peers::read_whole_file(file) != first; }, 30s));

    WindowPixels pixels(m_xvfb.name(), m_id);
    // The page of side bar row `row` is shown, in the new skin.
    const auto page_shown = [&](int row) {
        return pixels.is(kSelectedMarkX, kSelectedMarkY + row * kSideBarRow, kToxicAccent) &&
               pixels.is(262, 1400, kToxicBackground);
    };
    std::vector<int> took_ms;
    bool drawn_while_waiting = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_driver.click(m_id, kToxicX, kToxicY);
        m_driver.click(m_id, kSideBarX, kNowPlayingY);
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(peers::wait_until([&] { return page_shown(0); }, 60s)) << "the page was never drawn\n"
                                                                           << program->err_so_far();
        took_ms.push_back(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked).count()));
        if (attempt == 0) drawn_while_waiting = program->err_so_far().find(given_up) == std::string::npos;
        // Back to Settings, which opens at its top, for the next try.
        ASSERT_TRUE(m_driver.click_until(m_id, kSideBarX, kSettingsY, [&] { return page_shown(5); }));
    }
    RecordProperty("page_drawn_after_ms", testing::PrintToString(took_ms));
    // The frame loop ran while the save waited, and it answered the click in time.
    EXPECT_TRUE(drawn_while_waiting) << "the page was drawn only after the save had given up";
    EXPECT_LT(*std::min_element(took_ms.begin(), took_ms.end()), 500) << testing::PrintToString(took_ms) << " ms";

    // The save gives up on the file that keeps changing, and says so; the skin stays in force.
    EXPECT_TRUE(peers::wait_until([&] { return program->err_so_far().find(given_up) != std::string::npos; }, 60s))
        << program->err_so_far();
    writing = false;
    writer.join();
    EXPECT_TRUE(page_shown(5));
    // Once the file holds still, a save goes through again (the invalid file set aside first).
    EXPECT_TRUE(m_driver.click_until(m_id, kToxicX, kToxicY, [&] { return stored().value("skin", "") == "Toxic"; }));
    EXPECT_EQ(stop_program(*program).code, 0);
}
