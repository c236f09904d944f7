// The status line that a plugin card and the Sources list of Now playing show for a running plugin
// follows the ok flag its plugin sets on the bus: a game-state plugin whose cfg file could not be
// written shows the error icon, and the tick once the game posts.
#include <gtest/gtest.h>

#include "config/config.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/cs2/cs2_plugin.h"
#include "plugins/host.h"
#include "ui/plugin_common.h"
#include "util/json.h"

using namespace quorrel;

namespace {

// One POST as the game sends it; true when it was answered 200.
bool post_as_the_game(uint16_t port, const Json& payload) {
    auto connection = peers::RawHttpConnection::connect(port);
    if (!connection) return false;
    const std::string body = json_dump(payload);
    connection->send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    auto response = connection->read_response();
    return response && response->status == 200;
}

// "{icon} {text}" and whether the colour is the one wanted, readable when a check fails.
std::string shown(const UiStatusLine& line, const Rgba& colour) {
    return line.icon + " " + line.text + (line.colour == colour ? "" : " (in another colour)");
}

}  // namespace

TEST(UiPluginStatusIcon, ARunningGamePluginWithoutItsCfgFileShowsTheErrorUntilTheGamePosts) {
    peers::TempFolder home("ui-status");
    auto [store, warning] = load_config(home.path());
    Bus bus = bus_new();
    auto cs2 = std::make_shared<Cs2Plugin>();
    PluginHost host = plugin_host_new({cs2}, bus, ObsClient(), store);
    UiHandles handles{std::nullopt, warning, bus, ObsClient(), host, store, nullptr, 7777};
    UiApp app(std::move(handles));

    const uint16_t port = peers::free_port();
    const std::string token = "ui-status-test-token-0123456789";
    ASSERT_TRUE(plugin_host_set_config(
        host, "cs2", Json{{"enabled", true}, {"port", port}, {"cfgDir", "relative/cfg"}, {"token", token}}));
    ASSERT_TRUE(peers::wait_until([&] { return plugin_host_is_running(host, "cs2"); }));
    auto line = [&] { return ui_plugin_status_icon(app, *cs2, bus_snapshot(bus)); };
    EXPECT_EQ(shown(line(), app.palette.error),
              "circle-alert Could not install the config file (dir must be an absolute path); set cfgDir and press "
              "install");

    ASSERT_TRUE(post_as_the_game(port, Json{{"auth", {{"token", token}}}}));
    EXPECT_TRUE(peers::wait_until([&] { return line().icon == "circle-check"; }));
    EXPECT_EQ(shown(line(), app.palette.ok), "circle-check Receiving from the game");
    plugin_host_shutdown(host);
}
