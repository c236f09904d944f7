// Detection end to end on a private X display (Xvfb): a window titled like Minecraft, an unknown
// full-screen window, and a game running from a Steam library found with its app id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "../x_test_windows.h"
#include "live_fixture.h"
#include "peers/xvfb_display.h"

namespace quorrel {
namespace {

using namespace detect_test;

class DetectDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_xvfb.ok()) GTEST_SKIP() << "Xvfb: " << m_xvfb.error();
        ::setenv("DISPLAY", m_xvfb.name().c_str(), 1);
        m_x = std::make_unique<XTestClient>(m_xvfb.name());
        ASSERT_TRUE(m_x->ok());
    }
    peers::XvfbDisplay m_xvfb;
    std::unique_ptr<XTestClient> m_x;
};

TEST_F(DetectDesktop, MinecraftTitleThenUnknownFullScreenWindow) {
    XTestClient& x = *m_x;
    LiveDetect live;
    // Minecraft runs in Java: only its window title tells.
    FakeProgram java(live.programs() / "java");
    ASSERT_TRUE(java.ok());
    xcb_window_t minecraft = x.create({.title = "Minecraft 1.20.1", .pid = static_cast<uint32_t>(java.pid())});

    live.start();
    ASSERT_TRUE(live.wait_game("Minecraft")) << live.game();
    EXPECT_TRUE(live.wait_status("Minecraft (title)")) << live.status();
    EXPECT_EQ(bus_snapshot(live.bus()).via, "title");
    x.destroy(minecraft);
    java.stop();
    ASSERT_TRUE(live.wait_game("")) << live.game();

    // A program nobody knows shows a window that covers the screen and has the focus.
    FakeProgram strange(live.programs() / "strangegame");
    xcb_window_t window = x.create({.title = "Strange Game",
                                    .pid = static_cast<uint32_t>(strange.pid()),
                                    .width = x.screen_width(),
                                    .height = x.screen_height()});
    x.set_active(window);
    ASSERT_TRUE(live.wait_game("Strange Game")) << live.game();
    EXPECT_TRUE(live.wait_status("Strange Game (fullscreen)")) << live.status();
    auto events = game_events(live.bus());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].type, "game.end");
    EXPECT_EQ(events[1].title, "Minecraft");
    EXPECT_EQ(json_dump(*events[2].data), R"({"via":"fullscreen"})");

    // The user switches to another window: the game stays while its program runs.
    FakeProgram editor(live.programs() / "editor");
    x.set_active(x.create({.title = "Editor", .pid = static_cast<uint32_t>(editor.pid())}));
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(live.game(), "Strange Game");
    EXPECT_EQ(bus_snapshot(live.bus()).via, "fullscreen");

    strange.stop();
    ASSERT_TRUE(live.wait_game("")) << live.game();
    EXPECT_TRUE(live.wait_status("no game")) << live.status();
    EXPECT_EQ(game_events(live.bus()).size(), 4u);
}

TEST_F(DetectDesktop, GameInASteamLibraryGivesItsAppId) {
    LiveDetect live;
    const auto steam = live.programs() / "Steam";
    const auto library = live.programs() / "Library Two";
    write_file(steam / "steamapps" / "libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                   library.string() + "\"\n\t}\n}\n");
    write_file(library / "steamapps" / "appmanifest_1145360.acf",
               "\"AppState\"\n{\n\t\"appid\"\t\t\"1145360\"\n\t\"name\"\t\t\"Hades\"\n\t\"installdir\"\t\t\"Hades\"\n}\n");
    FakeProgram client(steam / "steam");
    FakeProgram game(library / "steamapps" / "common" / "Hades" / "x64" / "quorrelhadesgame");
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(game.ok());
    m_x->create({.title = "Hades", .pid = static_cast<uint32_t>(game.pid())});

    live.start();
    ASSERT_TRUE(live.wait_game("Hades")) << live.game();
    Json feed = live.feed();
    EXPECT_EQ(feed["app"], "1145360");
    EXPECT_TRUE(live.wait_status("Hades (process)")) << live.status();

    game.stop();
    ASSERT_TRUE(live.wait_game(""));
    EXPECT_FALSE(live.feed().contains("app"));
}

}  // namespace
}  // namespace quorrel
