// Stopping and restarting the automations plugin while events flow and its actions wait on peers:
// a stop ends the action in flight at once and joins the engine; a restart for new settings lets
// the old engine finish the event in hand (for at most one action's limit in all) and hands every
// event it had not handled, its counters and its cooldowns, to the new engine; either way exactly
// one engine (one thread, one "ReplayBufferSaved" handler) is left after any number of restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/config_watch.h"
#include "obs/obs_client.h"
#include "peers/env_guard.h"
#include "peers/fake_obs_server.h"
#include "peers/silent_listener.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/automations/engine.h"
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

// The counter of the automations plugin on the bus; -1 while it has none.
int64_t counter(const Bus& bus, const std::string& name) {
    for (const auto& [id, stats] : bus_snapshot(bus).stats) {
        if (id != "automations") continue;
        const Json* value = json_find(stats, name);
        return value != nullptr && value->is_number() ? value->get<int64_t>() : -1;
    }
    return -1;
}

// The OBS, bus and plugin host of one test; OBS is stopped before the peers go away.
struct Scene {
    peers::TempFolder folder{"automations-restarts"};
    FakeObsServer obs_server;
    ObsClient obs;
    Bus bus;
    ConfigStore store = load_config(folder.path()).first;
    PluginHost host;

    Scene() {
        obs = obs_client_start(obs_server.url(), "", true);
        host = plugin_host_new({std::make_shared<AutomationsPlugin>()}, bus, obs, store);
    }
    ~Scene() {
        plugin_host_shutdown(host);
        obs_client_stop(obs);
    }

    // Rules whose actions wait on an OBS that never answers.
    void obs_never_answers() {
        scene_switch.reply = false;
        obs_server.answer("SetCurrentProgramScene", scene_switch);
    }
    FakeObsAnswer scene_switch;
};

// A rule of three scene switches on "kill".
Json three_switches(const char* when = "kill") {
    Json actions = Json::array();
    for (const char* name : {"A", "B", "C"}) actions.push_back(Json{{"type", "obs.scene"}, {"scene", name}});
    return Json{{"when", when}, {"do", actions}};
}

Json counter_rule(const char* when, const char* name, std::optional<int> cooldown_ms = std::nullopt) {
    Json rule{{"when", when}};
    if (cooldown_ms) rule["cooldownMs"] = *cooldown_ms;
    rule["do"] = Json::array({Json{{"type", "counter"}, {"name", name}}});
    return rule;
}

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

// Ten saves of a setting the rules do not use, each right after a run of events the engine has not
// worked through yet: every event is counted once, by the old engine or the new one.
TEST(AutomationsRestarts, RestartsWhileEventsWaitLoseNone) {
    Scene scene;
    Json settings = Json::parse(R"({"rules":[{"when":"kill","do":[{"type":"counter","name":"kills"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", settings).ok());
    for (int i = 1; i <= 10; ++i) {
        for (int n = 0; n < 300; ++n) bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
        ASSERT_TRUE(
            plugin_host_set_config(scene.host, "automations", Json{{"brbScene", "BRB " + std::to_string(i)}}).ok());
    }
    EXPECT_TRUE(peers::wait_until([&] { return counter(scene.bus, "kills") == 3000; }, 60s))
        << counter(scene.bus, "kills");
    EXPECT_TRUE(peers::wait_until(
        [&] { return peers::read_whole_file(scene.folder / "automations-counters.json") == R"({"kills":3000})"; }));
    EXPECT_TRUE(peers::wait_until([] { return engine_threads() == 1; }));
}

// A restart that comes while an action waits for OBS lets that event's actions finish, and the
// events after it are handled by the new engine.
TEST(AutomationsRestarts, ARestartLetsTheEventInHandFinish) {
    Scene scene;
    scene.obs_server.answer("SetCurrentProgramScene", FakeObsAnswer{.delay = 1s});
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rules = Json::parse(R"({"rules":[
        {"when":"kill","do":[{"type":"obs.scene","scene":"Cam"},{"type":"counter","name":"after"}]},
        {"when":"marker","do":[{"type":"counter","name":"markers"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());

    ::testing::internal::CaptureStderr();
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"brbScene", "Away"}}).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the scene switch was not cut short
    EXPECT_TRUE(peers::wait_until([&] {
        return peers::read_whole_file(scene.folder / "automations-counters.json") == R"({"after":1,"markers":1})";
    })) << peers::read_whole_file(scene.folder / "automations-counters.json");
    EXPECT_EQ(scene.obs_server.requests().size(), 1u);
}

// Shutdown while a restart waits for the event in hand cuts the OBS request at once, and nothing
// starts again.
TEST(AutomationsRestarts, ShutdownDuringARestartCutsTheEventInHand) {
    Scene scene;
    scene.obs_server.answer("GetReplayBufferStatus", FakeObsAnswer{.reply = false});
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rules = Json::parse(R"({"rules":[{"when":"kill","do":[{"type":"obs.replay"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));

    std::thread restart([&] {
        EXPECT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"brbScene", "Away"}}).ok());
    });
    // The running entry goes as the restart's stop begins.
    ASSERT_TRUE(peers::wait_until([&] { return !plugin_host_is_running(scene.host, "automations"); }));
    auto shutting = Clock::now();
    plugin_host_shutdown(scene.host);
    EXPECT_LT(Clock::now() - shutting, 3s);  // not the 8 s an OBS reply may take
    restart.join();
    EXPECT_FALSE(plugin_host_is_running(scene.host, "automations"));
    EXPECT_EQ(engine_threads(), 0);
}

// A restart while a webhook waits on a network that never answers lets it run to its time limit;
// then, and after nine more restarts, one engine and one "ReplayBufferSaved" handler are left.
TEST(AutomationsRestarts, RestartsWhileAWebhookHangsLeaveOneEngine) {
    // The webhook's address is public; the proxy every HTTPS request goes through takes the
    // connection and never answers, as a stalled network would.
    peers::SilentListener proxy;
    peers::HttpsThroughProxy through_proxy("http://127.0.0.1:" + std::to_string(proxy.port()));

    Scene scene;
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rules = Json::parse(R"({"rules":[{"when":"win","do":[{"type":"webhook","url":"https://192.0.2.1/hook"},
                                                            {"type":"counter","name":"wins"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());

    ::testing::internal::CaptureStderr();
    bus_publish(scene.bus, Json{{"type", "win"}, {"source", "cs2"}, {"title", "Round won"}});
    ASSERT_TRUE(proxy.wait_accepted(1));  // the engine's webhook is waiting for an answer
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());
    // The old engine has ended, its webhook given up at its limit, and the rule went on.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[automations] ERROR rule:0 webhook: "), std::string::npos) << err;
    EXPECT_LE(engine_threads(), 1);
    EXPECT_TRUE(peers::wait_until([&] { return proxy.open() == 0; }, 2s));
    EXPECT_EQ(counter(scene.bus, "wins"), 1);
    EXPECT_EQ(proxy.received().back().rfind("CONNECT 192.0.2.1:443 ", 0), 0u) << proxy.received().back();

    for (size_t i = 2; i <= 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", rules).ok());
        EXPECT_TRUE(plugin_host_is_running(scene.host, "automations"));
        EXPECT_LE(engine_threads(), 1);
    }
    EXPECT_TRUE(peers::wait_until([] { return engine_threads() == 1; }));

    scene.obs_server.push_event("ReplayBufferSaved", Json{{"savedReplayPath", "/videos/Replay 1.mkv"}});
    ASSERT_TRUE(peers::wait_until([&] { return clip_events(scene.bus) == 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(clip_events(scene.bus), 1u);
}

// A restart while the event in hand waits on an OBS that never answers, with three scene switches
// to go: the restart waits one action's limit in all, not three, then cuts the event (the switch
// in flight ends, the third is never sent) and says so; the event that waited behind it and the
// subscription go to the new rules, and the cut event is not handled again.
TEST(AutomationsRestarts, ARestartWaitsForTheEventInHandAtMostOneActionsLimit) {
    Scene scene;
    scene.obs_never_answers();
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({three_switches()})}}));

    ::testing::internal::CaptureStderr();
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Ace"}});
    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));
    const Json new_rules = Json::array({counter_rule("kill", "kills"), counter_rule("marker", "markers")});
    const auto restarting = Clock::now();
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", new_rules}}));
    const auto waited = Clock::now() - restarting;
    EXPECT_LT(waited, kAutomationsActionLimit + 3s);
    EXPECT_TRUE(peers::wait_until([&] { return counter(scene.bus, "markers") == 1; }));
    EXPECT_EQ(counter(scene.bus, "kills"), -1);  // the cut event came before the marker
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Ace"}});
    EXPECT_TRUE(peers::wait_until([&] { return counter(scene.bus, "kills") == 1; }));

    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[automations] ERROR restart cut event kill (\"Ace\") short after 8 s: the rest of its "
                       "actions are not run\n"),
              std::string::npos)
        << err;
    EXPECT_LE(scene.obs_server.requests().size(), 2u);
    EXPECT_EQ(engine_threads(), 1);
}

// When each rule last fired goes over to the new run: a rule held back by its cooldown is still
// held back after a restart.
TEST(AutomationsRestarts, ACooldownHoldsAcrossARestart) {
    Scene scene;
    const Json rules = Json::array({counter_rule("kill", "kills", 600000), counter_rule("marker", "markers")});
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", rules}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    ASSERT_TRUE(peers::wait_until([&] { return counter(scene.bus, "kills") == 1; }));

    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"brbScene", "Away"}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    ASSERT_TRUE(peers::wait_until([&] { return counter(scene.bus, "markers") == 1; }));
    EXPECT_EQ(counter(scene.bus, "kills"), 1);
}

// A counter that runs before an action waiting on OBS is on the feed while that action waits; the
// counters file is still written once for the batch, after its last action.
TEST(AutomationsRestarts, ACounterReachesTheFeedWhileTheNextActionWaits) {
    Scene scene;
    scene.obs_never_answers();
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    Json rule = three_switches();
    rule["do"].insert(rule["do"].begin(), Json{{"type", "counter"}, {"name", "kills"}});
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({rule})}}));

    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));
    EXPECT_EQ(counter(scene.bus, "kills"), 1);
    EXPECT_FALSE(std::filesystem::exists(scene.folder / "automations-counters.json"));
    // Stopped for real: the file still gets the counters as they are.
    plugin_host_stop(scene.host, "automations");
    EXPECT_EQ(peers::read_whole_file(scene.folder / "automations-counters.json"), R"({"kills":1})");
}

// config.json edited by hand while the automations wait on an OBS that never answers, the watch
// wired to the host as start-up wires it: an edit of the rules restarts the automations, and the
// skin, edited a moment later, is in force at once rather than after the event's three switches;
// the new rules are in force within one action's limit.
TEST(AutomationsRestarts, AHandEditWhileTheAutomationsWaitHoldsUpNoLaterEdit) {
    Scene scene;
    scene.obs_never_answers();
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    const ConfigStore& store = scene.store;
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({three_switches()})}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Ace"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));

    PluginHost host = scene.host;
    auto watch = ConfigWatch::start(store, [host] { plugin_host_follow_config(host); });
    ASSERT_TRUE(watch.ok()) << watch.error();
    const auto edit_by_hand = [&](const std::function<void(Config&)>& edit) {
        Config hand = config_snapshot(store);
        edit(hand);
        peers::write_file(scene.folder / "config.json", config_to_text(hand));
    };
    ::testing::internal::CaptureStderr();
    const Json new_rules = Json::array({counter_rule("marker", "markers")});
    edit_by_hand([&](Config& c) { c.plugins["automations"]["rules"] = new_rules; });
    const auto edited = Clock::now();
    ASSERT_TRUE(
        peers::wait_until([&] { return config_snapshot(store).plugins["automations"]["rules"] == new_rules; }, 5s));
    // The watch has taken the edit in and handed it to the host: the automations are restarting.
    ASSERT_TRUE(peers::wait_until([&] { return !plugin_host_is_running(scene.host, "automations"); }, 5s));

    edit_by_hand([](Config& c) { c.skin = "Daylight"; });
    const auto skinned = Clock::now();
    // Taken in at the watch's next look (a second), long before the automations' restart ends; the
    // limits leave room for a loaded machine and stay below what waiting for it took (three OBS
    // limits, 24 s).
    EXPECT_TRUE(peers::wait_until([&] { return config_snapshot(store).skin == "Daylight"; }, 10s));
    EXPECT_LT(Clock::now() - skinned, 6s);

    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    EXPECT_TRUE(peers::wait_until([&] { return counter(scene.bus, "markers") == 1; }, 30s));
    EXPECT_LT(Clock::now() - edited, 2 * kAutomationsActionLimit);
    (*watch)->stop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[automations] ERROR restart cut event kill"), std::string::npos) << err;
}

// A cooldown carried over a restart stays with its rule: a rule inserted before one in its cooldown
// fires (it never fired before), the old rule is still held back; once that rule is changed, it is
// a new rule and fires.
TEST(AutomationsRestarts, ACooldownStaysWithItsRuleWhenARuleIsInsertedBeforeIt) {
    Scene scene;
    const Json kills = counter_rule("kill", "kills", 600000);
    const Json marker = counter_rule("marker", "markers");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({kills, marker})}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    ASSERT_TRUE(peers::wait_until([&] { return counter(scene.bus, "kills") == 1; }));

    const Json inserted = counter_rule("kill", "inserted", 600000);
    ASSERT_TRUE(
        plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({inserted, kills, marker})}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    ASSERT_TRUE(peers::wait_until([&] { return counter(scene.bus, "markers") == 1; }));
    EXPECT_EQ(counter(scene.bus, "inserted"), 1);
    EXPECT_EQ(counter(scene.bus, "kills"), 1);

    const Json changed = counter_rule("kill", "kills", 500000);
    ASSERT_TRUE(
        plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({inserted, changed, marker})}}));
    bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    bus_publish(scene.bus, Json{{"type", "marker"}, {"source", "test"}});
    ASSERT_TRUE(peers::wait_until([&] { return counter(scene.bus, "markers") == 2; }));
    EXPECT_EQ(counter(scene.bus, "kills"), 2);
    EXPECT_EQ(counter(scene.bus, "inserted"), 1);
}

// Quitting while a scene switch waits on an OBS that never answers, with two hundred events behind
// it, in start-up's shutdown order: from the moment shutdown begins the engine starts no action,
// so nothing reaches OBS or the webhook when OBS is let go, nothing is logged as failed, and the
// counters of the events not handled are not written.
TEST(AutomationsRestarts, QuittingWhileAnActionWaitsStartsNoOtherAction) {
    peers::SilentListener proxy;  // every HTTPS request's CONNECT goes here
    peers::HttpsThroughProxy through_proxy("http://127.0.0.1:" + std::to_string(proxy.port()));

    Scene scene;
    scene.obs_never_answers();
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(scene.obs); }));
    const Json rule = Json::parse(R"({"when":"kill","do":[{"type":"obs.scene","scene":"A"},
        {"type":"webhook","url":"https://192.0.2.1/hook"},{"type":"counter","name":"kills"}]})");
    ASSERT_TRUE(plugin_host_set_config(scene.host, "automations", Json{{"rules", Json::array({rule})}}));
    for (int i = 0; i < 201; ++i) bus_publish(scene.bus, Json{{"type", "kill"}, {"source", "cs2"}});
    ASSERT_TRUE(peers::wait_until([&] { return scene.obs_server.requests().size() == 1; }));

    ::testing::internal::CaptureStderr();
    const auto quitting = Clock::now();
    plugin_host_begin_shutdown(scene.host);
    obs_client_stop(scene.obs);
    // The engine has ended before the host stops a single plugin.
    EXPECT_TRUE(peers::wait_until([] { return engine_threads() == 0; }, 5s));
    EXPECT_LT(Clock::now() - quitting, 3s);
    plugin_host_shutdown(scene.host);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(proxy.received().empty());
    EXPECT_EQ(scene.obs_server.requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(scene.folder / "automations-counters.json"));
}
