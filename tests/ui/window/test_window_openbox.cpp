// The window's own chrome under a real EWMH window manager (openbox, on its own Xvfb display for
// each test): maximise, restore and minimise go through the manager, and so does a move.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/child_process.h"
#include "peers/temp_folder.h"
#include "peers/xvfb_display.h"
#include "ui/window/chrome_driver.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

// Exact colours compared pixel by pixel: the panel fill at x 8 shows the window has drawn, the
// border fill at x 0 shows the outline is there.
const Rgb kNeonPanel{21, 14, 38}, kNeonBorder{58, 42, 99}, kNeonAccent{255, 46, 136};

// Each test gets its own display and its own openbox, and SetUp starts the program only once the
// manager has taken the display, then waits for the window's first frames.
class WindowOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error();
        peers::ChildOptions options;
        // The manager's home, config and cache folders point into a private temporary folder, so
        // no configuration outside the test is read; its output goes to a log shown when it fails
        // to come up.
        options.env_changes = {{"DISPLAY", m_xvfb.name()},
                               {"HOME", m_wm_home.path().string()},
                               {"XDG_CONFIG_HOME", (m_wm_home / "config").string()},
                               {"XDG_CACHE_HOME", (m_wm_home / "cache").string()}};
        options.out_file = (m_wm_home / "openbox.log").string();
        m_openbox = peers::ChildProcess::start("/usr/bin/openbox", {"--sm-disable"}, options);
        ASSERT_TRUE(m_openbox) << "openbox could not be started";
        // The manager sets _NET_SUPPORTING_WM_CHECK on the root window once it runs; until xprop
        // reports a window id there, the program's window would be mapped with no manager.
        ASSERT_TRUE(peers::wait_until(
            [&] {
                return m_driver.tool("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                       std::string::npos;
            },
            30s))
            << peers::read_whole_file(m_wm_home / "openbox.log");
        m_program = std::make_unique<Program>(
            kProgram, std::vector<std::string>{"--port", "0"},
            program_env(m_xvfb.name(), m_home.path(),
                        {{"QUORREL_DEMO", "1"}, {"QUORREL_SHOT", std::nullopt}, {"QUORREL_PAGE", std::nullopt}}));
        m_id = m_driver.window_id();
        ASSERT_FALSE(m_id.empty()) << m_program->err_so_far();
        // Waits for the panel colour inside the left edge, so the tests start from a drawn window.
        ASSERT_TRUE(m_driver.shows(m_id, [](const RgbaImage& image) { return pixel_is(image, 8, 500, kNeonPanel); }));
    }

    void TearDown() override {
        // When SetUp failed before the program was created there is nothing to stop; otherwise
        // SIGTERM must end it with exit code 0 within 60 s.
        if (!m_program) return;
        m_program->signal(SIGTERM);
        Exit exit = m_program->wait(60s);
        EXPECT_EQ(exit.code, 0) << exit.err;
    }

    // A substring search of xprop's text, so one call covers any atom in the state list.
    bool state_has(const std::string& atom) { return m_driver.property(m_id, "_NET_WM_STATE").find(atom) != std::string::npos; }
    // Maximised counts only when both the vertical and the horizontal atoms are set.
    bool maximized() { return state_has("_NET_WM_STATE_MAXIMIZED_VERT") && state_has("_NET_WM_STATE_MAXIMIZED_HORZ"); }

    // The window's width as the manager made it.
    int width() {
        // 0 when no geometry is read, so a width comparison fails instead of reading an empty
        // value.
        auto g = m_driver.geometry(m_id);
        return g ? g->width : 0;
    }

    // The 1920 x 1080 screen is the width a maximised window must reach.
    peers::XvfbDisplay m_xvfb{1920, 1080};
    peers::TempFolder m_wm_home{"openbox"};
    peers::TempFolder m_home{"home"};
    ChromeDriver m_driver{m_xvfb.name()};
    std::unique_ptr<peers::ChildProcess> m_openbox;
    std::unique_ptr<Program> m_program;
    std::string m_id;
};

}  // namespace

TEST_F(WindowOpenbox, MaximizeFillsTheScreenWithoutTheOutlineAndTheSameButtonRestores) {
    ASSERT_EQ(width(), 1280);
    EXPECT_TRUE(m_driver.shows(m_id, [](const RgbaImage& image) { return pixel_is(image, 0, 500, kNeonBorder); }))
        << "the outline along the left edge";
    // Maximize.
    EXPECT_TRUE(m_driver.click_until(m_id, 1280 - 72, 40, [&] { return maximized(); }))
        << m_driver.property(m_id, "_NET_WM_STATE");
    // The manager can set the state before it resizes, so the width is waited for separately.
    EXPECT_TRUE(peers::wait_until([&] { return width() == 1920; }, 30s));
    EXPECT_TRUE(m_driver.shows(m_id, [](const RgbaImage& image) {
        return image.width == 1920 && pixel_is(image, 0, 500, kNeonPanel) && pixel_is(image, 1919, 500, kNeonBorder) == false;
    })) << "no outline while maximized";

    std::string read;
    // The tooltip shows under the button; read inside its outline, which beside small text
    // throws the recogniser off.
    const Box tooltip{1850, 66, 54, 26};
    // Hovering is repeated until the tooltip under the maximise button, at 1920 - 72, reads
    // "Restore" inside its box.
    EXPECT_TRUE(m_driver.act_until(
        m_id, [&] { m_driver.move_to(m_id, 1920 - 72, 40); },
        [&](const RgbaImage& image) {
            return ChromeDriver::text_in(image, tooltip).find("Restore") != std::string::npos;
        }));
    EXPECT_TRUE(m_driver.reads(m_id, tooltip, "Restore", &read)) << read;
    // Now Restore.
    EXPECT_TRUE(m_driver.click_until(m_id, 1920 - 72, 40, [&] { return !maximized() && width() == 1280; }))
        << m_driver.property(m_id, "_NET_WM_STATE");
    EXPECT_TRUE(m_driver.shows(m_id, [](const RgbaImage& image) {
        return image.width == 1280 && pixel_is(image, 0, 500, kNeonBorder);
    })) << "the outline is back";
}

TEST_F(WindowOpenbox, ADoubleClickOnTheTopBarTogglesMaximise) {
    EXPECT_TRUE(m_driver.act_until(
        m_id, [&] { m_driver.double_click(m_id, 700, 40); }, [&] { return maximized(); }))
        << m_driver.property(m_id, "_NET_WM_STATE");
    EXPECT_TRUE(m_driver.act_until(
        m_id, [&] { m_driver.double_click(m_id, 700, 40); }, [&] { return !maximized(); }))
        << m_driver.property(m_id, "_NET_WM_STATE");
}

TEST_F(WindowOpenbox, MinimizeIconifiesTheWindow) {
    // The minimise button sits 114 px from the right edge of the 1280-wide window, 42 px left of
    // maximise at 72.
    EXPECT_TRUE(m_driver.click_until(m_id, 1280 - 114, 40, [&] { return state_has("_NET_WM_STATE_HIDDEN"); }))
        << m_driver.property(m_id, "_NET_WM_STATE");
    EXPECT_NE(m_driver.property(m_id, "WM_STATE").find("Iconic"), std::string::npos);
}

TEST_F(WindowOpenbox, TheManagerMovesTheWindowByItsTopBarAndTheNextClickStillCounts) {
    auto start = m_driver.geometry(m_id);
    ASSERT_TRUE(start);
    // Two moves of (60, 30) with the button held: the manager must have moved the window by
    // exactly (120, 60) before the release.
    m_driver.move_to(m_id, 700, 40);
    m_driver.press();
    m_driver.move_by(60, 30);
    m_driver.move_by(60, 30);
    EXPECT_TRUE(peers::wait_until([&] {
        auto now = m_driver.geometry(m_id);
        return now && now->x == start->x + 120 && now->y == start->y + 60;
    }, 30s));
    m_driver.release();

    // The manager took the button's release; the window still sees the next click.
    // The Settings row.
    EXPECT_TRUE(m_driver.click_until(m_id, 120, 80 + 5 * 48 + 22, [](const RgbaImage& image) {
        // Side bar rows are 48 px tall from y 80; the Settings row is index 5, so its accent bar
        // shows at 80 + 240 + 20 while the first row's bar is gone.
        return pixel_is(image, 17, 80 + 5 * 48 + 20, kNeonAccent) && !pixel_is(image, 17, 80 + 20, kNeonAccent);
    }));
}
