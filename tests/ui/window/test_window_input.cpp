// The window driven as a user drives it: xdotool moves the pointer and clicks on the real program's
// window on a private Xvfb display; ImageMagick's import reads what the window shows and xclip
// reads the clipboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "ui/icon.h"
#include "ui/window/display_driver.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_xvfb.ok()) << m_xvfb.error(); }

    std::map<std::string, std::optional<std::string>> env() {
        return {{"DISPLAY", m_xvfb.name()},     {"QUORREL_HOME", m_home.path().string()},
                {"QUORREL_DEMO", "1"},          {"QUORREL_UPDATED", std::nullopt},
                {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"QUORREL_SHOT", std::nullopt},
                {"QUORREL_PAGE", std::nullopt}};
    }

    peers::XvfbDisplay m_xvfb;
    DisplayDriver m_screen{m_xvfb.name()};
    peers::TempFolder m_home{"home"};
};

const Rgb kAccent{255, 46, 136}, kRaised{31, 21, 56};

}  // namespace

TEST_F(WindowInput, ASideBarClickSwitchesThePageAndTheFeedCardCopiesThisRunsAddress) {
    // The configured port is 7652; this run's server is on another one, and the card must say so.
    uint16_t port = peers::free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env());
    const std::string id = m_screen.window_id();
    ASSERT_FALSE(id.empty()) << program.err_so_far();
    ASSERT_TRUE(m_screen.shows(id, [](const RgbaImage& image) { return pixel_is(image, 17, 80 + 20, kAccent); }))
        << "Now playing is selected at the start";

    // The Settings row.
    EXPECT_TRUE(m_screen.click_until(id, 120, 80 + 5 * 48 + 22, [](const RgbaImage& image) {
        return pixel_is(image, 17, 80 + 5 * 48 + 20, kAccent) && !pixel_is(image, 17, 80 + 20, kAccent);
    })) << "the Settings row is the selected one";

    // The feed card at the bottom of the side bar.
    std::string copied;
    EXPECT_TRUE(m_screen.click_until(id, 120, 800 - 20 - 20, [&] {
        copied = m_screen.tool("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out;
        return !copied.empty();
    }));
    EXPECT_EQ(copied, "http://127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(m_screen.shows(id, [](const RgbaImage& image) { return pixel_is(image, 640, 74, kRaised); }))
        << "the toast rests 72 px below the window's top";

    program.signal(SIGTERM);
    Exit exit = program.wait(60s);
    EXPECT_EQ(exit.code, 0) << exit.err;
}
