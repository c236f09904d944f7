// The Settings page driven with xdotool: a skin tile and Reduce motion are saved the moment they
// are clicked, and a new WebSocket URL with "Apply and reconnect" saves the obs section and
// connects to a fake obs-websocket server. Edits made by hand to config.json while the window is
// open survive the next click.
#include <gtest/gtest.h>
#include <signal.h>

#include "peers/fake_obs_server.h"
#include "ui/window/window_driver.h"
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
