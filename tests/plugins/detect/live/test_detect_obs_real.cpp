// Detection from what a real OBS Studio captures on Linux: its X11 window capture, set up as OBS's
// own window list offers it, names the game's window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../x_test_windows.h"
#include "live_fixture.h"
#include "obs/obs_client.h"
#include "obs/obs_shared.h"
#include "peers/child_process.h"
#include "peers/real_obs.h"
#include "peers/xvfb_display.h"

namespace quorrel {
namespace {

using namespace detect_test;

ObsRequestReply request(const ObsClient& obs, const std::string& type, const Json& data) {
    return obs_request(obs, type, data);
}

TEST(DetectObsReal, X11WindowCaptureNamesTheGame) {
    if (!peers::RealObsStudio::installed()) GTEST_SKIP() << "OBS Studio is not installed";
    peers::XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb: " << xvfb.error();
    ::setenv("DISPLAY", xvfb.name().c_str(), 1);
    XTestClient x(xvfb.name());
    ASSERT_TRUE(x.ok());
    // OBS lists the windows an EWMH window manager names.
    TempFolder wm_home("openbox");
    peers::ChildOptions wm_options;
    wm_options.env_changes = {{"DISPLAY", xvfb.name()},
                              {"HOME", wm_home.path().string()},
                              {"XDG_CONFIG_HOME", (wm_home / "config").string()},
                              {"XDG_CACHE_HOME", (wm_home / "cache").string()}};
    auto openbox = peers::ChildProcess::start("/usr/bin/openbox", {"--sm-disable"}, wm_options);
    ASSERT_TRUE(openbox) << "openbox could not be started";
    ASSERT_TRUE(wait_until([&] { return x.has_window_manager(); }, 30s));
    peers::RealObsStudio studio(xvfb.name());
    ASSERT_TRUE(studio.ok()) << "OBS did not open its WebSocket port; its output:\n" << studio.log_tail();

    ObsClient obs = obs_client_start(studio.url(), studio.password(), true);
    ASSERT_TRUE(wait_until([&] { return obs_is_connected(obs); }, 20s)) << obs_status(obs).error;
    {
        LiveDetect live(obs);
        FakeProgram game(live.programs() / "quorrelstrangequest");
        ASSERT_TRUE(game.ok());
        xcb_window_t window = x.create({.title = "Strange Quest: Reloaded", .pid = static_cast<uint32_t>(game.pid())});

        // A capture that names no window is walked first (the list goes bottom to top) and passed over.
        for (const char* name : {"Nothing chosen", "Game"}) {
            auto created = request(obs, "CreateInput",
                                   Json{{"sceneName", "Scene"},
                                        {"inputName", name},
                                        {"inputKind", "xcomposite_input"},
                                        {"inputSettings", Json::object()},
                                        {"sceneItemEnabled", true}});
            ASSERT_TRUE(created.ok()) << created.error();
        }
        // The window as OBS's own list offers it, and as OBS keeps it once chosen.
        std::string chosen;
        ASSERT_TRUE(wait_until(
            [&] {
                auto items = request(obs, "GetInputPropertiesListPropertyItems",
                                     Json{{"inputName", "Game"}, {"propertyName", "capture_window"}});
                if (!items.ok()) return false;
                for (const auto& item : items->value("propertyItems", Json::array())) {
                    if (item.value("itemName", "").find("Strange Quest: Reloaded") != std::string::npos)
                        chosen = item.value("itemValue", "");
                }
                return !chosen.empty();
            },
            15s));
        auto set = request(obs, "SetInputSettings",
                           Json{{"inputName", "Game"}, {"inputSettings", Json{{"capture_window", chosen}}}});
        ASSERT_TRUE(set.ok()) << set.error();
        auto settings = request(obs, "GetInputSettings", Json{{"inputName", "Game"}});
        ASSERT_TRUE(settings.ok()) << settings.error();
        EXPECT_EQ(settings->value("/inputSettings/capture_window"_json_pointer, ""), chosen);

        live.start();
        ASSERT_TRUE(live.wait_game("Strange Quest: Reloaded")) << live.game();
        EXPECT_EQ(bus_snapshot(live.bus()).via, "obs");
        EXPECT_TRUE(live.wait_status("Strange Quest: Reloaded (obs)")) << live.status();

        // The game ends; started again, its window has another id, and OBS finds it again by its
        // title and class, as detection does.
        game.stop();
        x.destroy(window);
        ASSERT_TRUE(live.wait_game("")) << live.game();
        FakeProgram again(live.programs() / "quorrelstrangequest2");
        ASSERT_TRUE(again.ok());
        x.create({.title = "Strange Quest: Reloaded", .pid = static_cast<uint32_t>(again.pid())});
        ASSERT_TRUE(live.wait_status("Strange Quest: Reloaded (obs)")) << live.status();
        EXPECT_EQ(live.game(), "Strange Quest: Reloaded");
        live.stop();
    }
    obs_client_stop(obs);
    obs_wait_session_ended(obs, 10000);
    studio.stop();
    openbox->stop();
}

}  // namespace
}  // namespace quorrel
