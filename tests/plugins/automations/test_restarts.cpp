// Stopping and restarting the automations plugin while its actions wait on peers that never
// answer: the stop ends the action in flight at once, joins the engine, and leaves exactly one
// engine (one thread, one "ReplayBufferSaved" handler) after any number of restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "obs/obs_client.h"
#include "peers/env_guard.h"
#include "peers/fake_obs_server.h"
#include "peers/silent_listener.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/host.h"

using namespace quorrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

size_t clip_events(const Bus& bus) {
    size_t n = 0;
    for (const Event& e : bus_snapshot(bus).history) n += e.type == "highlight" && e.title == "Clip saved";
    return n;
}

// Threads of this process named "automations": one per running engine (a new thread names itself
// as it starts, so a test waits for the count it expects).
int engine_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "automations";
    }
    return n;
}

// The OBS, bus and plugin host of one test; OBS is stopped before the peers go away.
struct Scene {
    peers::TempFolder folder{"automations-restarts"};
    FakeObsServer obs_server;
    ObsClient obs;
    Bus bus;
    PluginHost host;

    Scene() {
        obs = obs_client_start(obs_server.url(), "", true);
        auto [store, warning] = load_config(folder.path());
        host = plugin_host_new({std::make_shared<AutomationsPlugin>()}, bus, obs, store);
    }
    ~Scene() {
        plugin_host_shutdown(host);
        obs_client_stop(obs);
    }
};

}  // namespace

TEST(AutomationsRestarts, StopEndsTheObsRequestInFlightAtOnce) {
    Scene scene;
    scene.obs_server.answer("GetReplayBufferStatus", FakeObsAnswer{.reply = false});
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rules =
        Json::parse(R"({"rules":[{"when":"kill","do":[{"type":"obs.replay"},{"type":"counter","name":"after"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());

    ::testing::internal::CaptureStderr();
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Ace"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));
    auto stopping = Clock::now();
    plugin_host_stop(scene.host, "automations");
    EXPECT_LT(Clock::now() - stopping, 3s);  // not the 8 s an OBS reply may take
    EXPECT_EQ(engine_threads(), 0);
    // The cut-short action is no failure to report, and the rest of the rule does not run.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(scene.folder / "automations-counters.json"));
}

TEST(AutomationsRestarts, TenRestartsWhileAWebhookHangsLeaveOneEngine) {
    // The webhook's address is public; the proxy every HTTPS request goes through takes the
    // connection and never answers, as a stalled network would.
    peers::SilentListener proxy;
    peers::EnvGuard https_proxy("https_proxy");
    peers::EnvGuard no_proxy("no_proxy");
    peers::EnvGuard no_proxy_upper("NO_PROXY");
    https_proxy.set(("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    no_proxy.unset();
    no_proxy_upper.unset();

    Scene scene;
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rules = Json::parse(R"({"rules":[{"when":"win","do":[{"type":"webhook","url":"https://192.0.2.1/hook"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());

    for (size_t i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        bus_publish(scene.bus, Json{{"type", "win"}, {"source", "cs2"}, {"title", "Round won"}});
        ASSERT_TRUE(proxy.wait_accepted(i));  // this engine's webhook is waiting for an answer
        auto saving = Clock::now();
        ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());
        EXPECT_LT(Clock::now() - saving, 3s);  // not the webhook's 5 s limit
        EXPECT_TRUE(plugin_host_is_running(scene.host, "automations"));
        // The old engine has ended, its webhook given up; only the new engine runs.
        EXPECT_LE(engine_threads(), 1);
        EXPECT_TRUE(peers::wait_until([&] { return proxy.open() == 0; }, 2s));
    }
    EXPECT_TRUE(peers::wait_until([] { return engine_threads() == 1; }));
    EXPECT_EQ(proxy.received().back().rfind("CONNECT 192.0.2.1:443 ", 0), 0u) << proxy.received().back();

    scene.obs_server.push_event("ReplayBufferSaved", Json{{"savedReplayPath", "/videos/Replay 1.mkv"}});
    ASSERT_TRUE(peers::wait_until([&] { return clip_events(scene.bus) == 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(clip_events(scene.bus), 1u);
}
