// The window's own chrome driven with xdotool on an Xvfb display without a window manager: the
// window moves and resizes itself while the button is held, the skin menu saves the skin, and the
// OBS pill follows a real obs-websocket peer.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_obs_server.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/xvfb_display.h"
#include "ui/window/chrome_driver.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

const Rgb kNeonPanel{21, 14, 38}, kNeonAccent{255, 46, 136}, kDaylightPanel{255, 255, 255};

// The first column left of the window buttons (Minimize begins at 1146).
constexpr int kLeftOfButtons = 1145;

class WindowChrome : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error(); }

    Env env(const std::string& demo = "1") {
        return program_env(m_xvfb.name(), m_home.path(),
                           {{"QUORREL_DEMO", demo}, {"QUORREL_SHOT", std::nullopt}, {"QUORREL_PAGE", std::nullopt}});
    }

    // Starts the program (any free port, demonstration data `demo`); the id of its window, empty
    // when none appeared.
    std::string start(const std::string& demo = "1") {
        m_program = std::make_unique<Program>(kProgram, std::vector<std::string>{"--port", "0"}, env(demo));
        return m_driver.window_id();
    }

    // Asks the program to end as a session manager would; it must end with exit code 0.
    void stop() {
        m_program->signal(SIGTERM);
        EXPECT_EQ(m_program->wait(60s).code, 0);
        m_program.reset();
    }

    // The side bar drawn in the Neon skin: the window shows its content.
    static bool neon_side_bar(const RgbaImage& image) { return pixel_is(image, 8, 500, kNeonPanel); }

    peers::XvfbDisplay m_xvfb{1920, 1080};
    peers::TempFolder m_home{"home"};
    ChromeDriver m_driver{m_xvfb.name()};
    std::unique_ptr<Program> m_program;
};

}  // namespace

TEST_F(WindowChrome, TheEmptyTopBarMovesTheWindowTheRightEdgeResizesItAndCloseEndsTheProgram) {
    const std::string id = start();
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    ASSERT_TRUE(m_driver.shows(id, neon_side_bar));
    auto start = m_driver.geometry(id);
    ASSERT_TRUE(start);
    ASSERT_EQ(start->width, 1280);

    m_driver.move_to(id, 700, 40);
    m_driver.press();
    m_driver.move_by(60, 30);
    m_driver.move_by(60, 30);
    EXPECT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(id);
        return now && now->x == start->x + 120 && now->y == start->y + 60;
    }, 30s)) << "the window follows the pointer from where the button went down";
    m_driver.release();
    m_driver.move_by(50, 50);
    auto moved = m_driver.geometry(id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, start->x + 120) << "the move ends with the button";

    m_driver.move_to(id, 1277, 400);
    m_driver.press();
    m_driver.move_by(100, 0);
    EXPECT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(id);
        return now && now->width == 1380 && now->x == moved->x && now->height == 800;
    }, 30s)) << "the right edge follows the pointer, the left edge stays";
    m_driver.release();

    // Close, at the right of the wider window: the window goes.
    EXPECT_TRUE(
        m_driver.click_until(id, 1380 - 30, 40, [&] { return !m_program->running() || !m_driver.picture(id); }));
    Exit exit = m_program->wait(60s);
    EXPECT_EQ(exit.code, 0) << exit.err;
}

TEST_F(WindowChrome, ResizingFromTheLeftStopsAtTheSmallestSizeWithTheRightEdgeInPlace) {
    const std::string id = start();
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    ASSERT_TRUE(m_driver.shows(id, neon_side_bar));
    auto start = m_driver.geometry(id);
    ASSERT_TRUE(start);
    // Away from the screen's edge first, so that the left edge has room to move both ways.
    m_driver.move_to(id, 700, 40);
    m_driver.press();
    m_driver.move_by(200, 100);
    ASSERT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(id);
        return now && now->x == start->x + 200;
    }, 30s));
    m_driver.release();
    auto placed = m_driver.geometry(id);
    ASSERT_TRUE(placed);

    m_driver.move_to(id, 2, 2);  // the top-left corner band
    m_driver.press();
    m_driver.move_by(500, 400);  // far past the smallest size, 860 x 560
    EXPECT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(id);
        return now && now->width == 860 && now->height == 560 && now->x + now->width == placed->x + 1280 &&
               now->y + now->height == placed->y + 800;
    }, 30s));
    m_driver.release();
    stop();
}

TEST_F(WindowChrome, TheSkinMenuSavesTheSkinAndTheWindowFollows) {
    const std::string id = start();
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    std::string read;
    ASSERT_TRUE(m_driver.title_item_reads(id, kLeftOfButtons, "Skin: Neon", &read)) << read;

    // The rows hang under the button, right-aligned with it, 40 px each: Daylight is the ninth.
    // Only the popup is read (right-aligned with the button, 232 wide with its margins, ending 6
    // below its last row): the page beside and below it would run into the rows.
    const Box popup{902, 60, 232, 376};
    // The menu button, ending 12 px left of Minimize.
    EXPECT_TRUE(m_driver.click_until(id, 1060, 40, [&](const RgbaImage& image) {
        return ChromeDriver::text_in(image, popup).find("Daylight") != std::string::npos;
    }));
    ASSERT_TRUE(m_driver.reads(id, popup, "Daylight", &read)) << read;
    EXPECT_TRUE(m_driver.click_until(id, 1020, 72 + 8 * 40 + 20,
                                     [](const RgbaImage& image) { return pixel_is(image, 8, 500, kDaylightPanel); }));

    EXPECT_TRUE(peers::wait_until([&] {
        auto config = json_parse(peers::read_whole_file(m_home / "config.json"));
        return config && config->is_object() && config->value("skin", "") == "Daylight";
    }, 30s));
    EXPECT_TRUE(m_driver.shows(id, [](const RgbaImage& image) { return pixel_is(image, 8, 500, kDaylightPanel); }));
    EXPECT_TRUE(m_driver.title_item_reads(id, kLeftOfButtons, "Skin: Daylight", &read)) << read;
    stop();
}

TEST_F(WindowChrome, TheObsPillReadsConnectedWithARealObsPeer) {
    FakeObsServer obs;
    peers::write_file(m_home / "config.json",
                      R"({"obs": {"url": "ws://127.0.0.1:)" + std::to_string(obs.port()) + R"(", "enabled": true}})");
    const std::string id = start("empty");
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    std::string read;
    EXPECT_TRUE(m_driver.title_item_reads(id, kLeftOfButtons, "OBS connected", &read)) << read;
    stop();
}

TEST_F(WindowChrome, WithNothingListeningThePillExplainsAndOpensTheSettings) {
    peers::write_file(m_home / "config.json", R"({"obs": {"url": "ws://127.0.0.1:)" +
                                                  std::to_string(peers::free_port()) + R"(", "enabled": true}})");
    const std::string id = start("empty");
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    std::string read;
    Box pill;
    ASSERT_TRUE(m_driver.title_item_reads(id, kLeftOfButtons, "OBS not connected", &read, &pill)) << read;
    const int pill_x = pill.x + pill.width / 2;
    const Box tooltip{200, 40, 1080, 80};
    EXPECT_TRUE(m_driver.act_until(
        id, [&] { m_driver.move_to(id, pill_x, 40); },
        [&](const RgbaImage& image) {
            return ChromeDriver::text_in(image, tooltip).find("Click for the steps in Settings.") != std::string::npos;
        }));
    EXPECT_TRUE(m_driver.reads(id, tooltip, "Click for the steps in Settings.", &read)) << read;

    EXPECT_TRUE(m_driver.click_until(id, pill_x, 40, [](const RgbaImage& image) {
        return pixel_is(image, 17, 80 + 5 * 48 + 20, kNeonAccent) && !pixel_is(image, 17, 80 + 20, kNeonAccent);
    })) << "the Settings row is the selected one";
    stop();
}

TEST_F(WindowChrome, WithPortZeroTheFeedCardCopiesThePortTheServerGot) {
    const std::string id = start();
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    ASSERT_TRUE(m_driver.shows(id, neon_side_bar));
    std::string copied;
    ASSERT_TRUE(m_driver.click_until(id, 120, 800 - 40, [&] {
        copied = m_driver.tool("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out;
        return !copied.empty();
    }));
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(copied.rfind(prefix, 0), 0u) << copied;
    const int port = std::atoi(copied.c_str() + prefix.size());
    ASSERT_GT(port, 0) << copied;
    EXPECT_TRUE(read_feed(static_cast<uint16_t>(port)).is_object()) << "the server answers there";
    stop();
}

TEST_F(WindowChrome, TheTopOfTheSideBarMovesTheWindowAndItsRowsDoNot) {
    const std::string id = start();
    ASSERT_FALSE(id.empty()) << m_program->err_so_far();
    ASSERT_TRUE(m_driver.shows(id, neon_side_bar));
    auto start = m_driver.geometry(id);
    ASSERT_TRUE(start);

    m_driver.move_to(id, 100, 38);  // on the product's name
    m_driver.press();
    m_driver.move_by(60, 30);
    m_driver.move_by(60, 30);
    EXPECT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(id);
        return now && now->x == start->x + 120 && now->y == start->y + 60;
    }, 30s));
    m_driver.release();
    auto moved = m_driver.geometry(id);
    ASSERT_TRUE(moved);

    m_driver.move_to(id, 120, 80 + 48 + 22);  // the Plugins row, below the strip
    m_driver.press();
    m_driver.move_by(60, 30);
    m_driver.move_by(60, 30);
    m_driver.release();
    auto after = m_driver.geometry(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, moved->x);
    EXPECT_EQ(after->y, moved->y);
    stop();
}
