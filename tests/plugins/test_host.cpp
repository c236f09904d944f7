/*
 * Tests the plugin host with a configurable `TestPlugin` whose descriptors and start function each
 * test sets. The tests cover the order of refusals before a start, what the start's context
 * carries, and how failed or throwing starts, stops, actions and workers are contained. Settings
 * changes reach the host through `plugin_host_set_config`, through `plugin_config_thread`, and
 * through hand edits of config.json that `config_refresh` takes into the store and
 * `plugin_host_follow_config` then follows. Restarts hand the old run over to the new one, while
 * shutdown cuts them and refuses new starts. Statuses, stats and notices are read back from the
 * bus and from channels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "config/config_saver.h"
#include "config/config_watch.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "platform/process_self.h"
#include "plugins/host.h"
#include "plugins/workers.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// A plugin whose start is whatever the test says.
class TestPlugin : public Plugin {
public:
    std::string m_id = "test";
    std::vector<std::string> m_platforms;
    std::optional<std::string> m_consent;
    // The settings key the host reads the user's consent from; the "permission as text" case shows
    // that a non-boolean value there does not count as consent.
    std::string m_consent_key = "allowed";
    // `enabled` true, so a plugin left with its defaults passes the host's first check and starts.
    Json m_defaults = Json{{"enabled", true}};
    // By default a start succeeds with a stop handle that does nothing.
    std::function<Result<StopHandle>(PluginContext)> m_start = [](PluginContext) { return StopHandle([] {}); };

    std::string id() const override { return m_id; }
    std::string name() const override { return "Test"; }
    std::string description() const override { return "A test plugin."; }
    std::vector<std::string> platforms() const override { return m_platforms; }
    Json default_settings() const override { return m_defaults; }
    std::optional<std::string> consent_text() const override { return m_consent; }
    std::string consent_key() const override { return m_consent_key; }
    // Forwards the moved context to `m_start`, so each test decides what a start does, returns or
    // throws.
    Result<StopHandle> start(PluginContext context) const override { return m_start(std::move(context)); }
};

// Follows an outside edit and waits until the restarts it began have ended.
void follow_config_and_wait(const PluginHost& host) {
    // The restarts that a follow begins run apart from its caller. Without this wait, start counts
    // and running checks could be read before they end.
    plugin_host_follow_config(host);
    EXPECT_TRUE(peers::wait_until([&] { return !plugin_host_restarting(host); }));
}

class HostTest : public ::testing::Test {
protected:
    PluginHost make_host(std::vector<std::shared_ptr<TestPlugin>> plugins) {
        std::vector<PluginPtr> list(plugins.begin(), plugins.end());
        // The store starts from an empty `Config`, so each plugin's settings here are its own
        // defaults.
        return plugin_host_new(list, m_bus, ObsClient{}, ConfigStore(m_dir.path(), Config{}));
    }

    // Returns `nullopt` when the plugin never wrote a status, which lets tests tell "no status"
    // apart from any message.
    std::optional<PluginStatus> status(const std::string& id) {
        auto snap = bus_snapshot(m_bus);
        auto it = snap.statuses.find(id);
        if (it == snap.statuses.end()) return std::nullopt;
        return it->second;
    }

    peers::TempFolder m_dir{"host"};
    // Read by `make_host` when it is called, so a test that swaps the bus must do so before making
    // its host.
    Bus m_bus = bus_new();
};

}  // namespace

// Trace of the cases: a plugin that is not enabled, including `enabled` given as the text "true",
// is refused with no status at all. Consent comes next: the "no permission" case also names
// another platform, yet it reports the missing permission, so consent is checked before the
// platform. The platform message expects this build to be on linux.
TEST_F(HostTest, RefusalsInTheirOrder) {
    struct Case {
        const char* name;
        Json defaults;
        std::optional<std::string> consent;
        std::vector<std::string> platforms;
        std::optional<std::string> status;  // nullopt: no status written
        bool ok;
    };
    std::vector<Case> cases = {
        {"disabled", Json{{"enabled", false}}, std::nullopt, {}, std::nullopt, false},
        {"enabled as text", Json{{"enabled", "true"}}, std::nullopt, {}, std::nullopt, false},
        {"no permission", Json{{"enabled", true}}, "May I?", {"windows"}, "waiting for your permission (Plugins page)",
         false},
        {"permission as text", Json{{"enabled", true}, {"allowed", "yes"}}, "May I?", {},
         "waiting for your permission (Plugins page)", false},
        {"other platform", Json{{"enabled", true}}, std::nullopt, {"windows"}, "not available on linux", false},
        {"allowed, this platform", Json{{"enabled", true}, {"allowed", true}}, "May I?", {"windows", "linux"},
         "running", true},
        {"every platform", Json{{"enabled", true}}, std::nullopt, {}, "running", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = std::make_shared<TestPlugin>();
        plugin->m_defaults = c.defaults;
        plugin->m_consent = c.consent;
        plugin->m_platforms = c.platforms;
        std::atomic<int> starts{0};
        plugin->m_start = [&](PluginContext) {
            ++starts;
            return StopHandle([] {});
        };
        // Each case gets a fresh bus so that a status from an earlier case cannot satisfy or spoil
        // this one; it must be set before `make_host` reads `m_bus`.
        Bus fresh = bus_new();
        m_bus = fresh;
        auto host = make_host({plugin});
        plugin_host_start(host, "test");
        auto st = status("test");
        if (c.status) {
            ASSERT_TRUE(st.has_value());
            EXPECT_EQ(st->message, *c.status);
            EXPECT_EQ(st->ok, c.ok);
        } else {
            EXPECT_FALSE(st.has_value());
        }
        // The plugin's start runs exactly once when the host lets it run and never when it
        // refuses.
        EXPECT_EQ(starts.load(), c.ok ? 1 : 0);
        EXPECT_EQ(plugin_host_is_running(host, "test"), c.ok);
    }
}

// With an empty store the context's settings equal the defaults, port included. The status the
// plugin sets inside its start is the one left once the start returns.
TEST_F(HostTest, ContextCarriesSettingsAndAPluginStatusIsKept) {
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_defaults = Json{{"enabled", true}, {"port", 7653}};
    std::optional<PluginContext> seen;
    plugin->m_start = [&](PluginContext context) {
        seen = context;
        bus_set_status(context.bus, context.id, true, "waiting for a game");
        return StopHandle([] {});
    };
    auto host = make_host({plugin});
    plugin_host_start(host, "test");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->id, "test");
    EXPECT_EQ(seen->config_folder, m_dir.path());
    EXPECT_EQ(seen->settings, (Json{{"enabled", true}, {"port", 7653}}));
    EXPECT_EQ(seen->defaults, plugin->m_defaults);
    EXPECT_EQ(status("test")->message, "waiting for a game");
    EXPECT_TRUE(status("test")->ok);
}

// An error result and a thrown exception are handled apart. The error's text becomes both the log
// line and the status, while a throw gives the fixed message "panicked while starting" and its own
// text appears in neither. Neither plugin counts as running.
TEST_F(HostTest, FailedAndBrokenStartsAreContained) {
    auto failing = std::make_shared<TestPlugin>();
    failing->m_id = "failing";
    failing->m_start = [](PluginContext) -> Result<StopHandle> { return make_error("no game folder"); };
    auto throwing = std::make_shared<TestPlugin>();
    throwing->m_id = "throwing";
    throwing->m_start = [](PluginContext) -> Result<StopHandle> { throw std::runtime_error("boom"); };
    auto host = make_host({failing, throwing});

    ::testing::internal::CaptureStderr();
    plugin_host_start(host, "failing");
    plugin_host_start(host, "throwing");
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "[failing] ERROR did not start: no game folder\n[throwing] ERROR panicked while starting\n");
    EXPECT_EQ(status("failing")->message, "no game folder");
    EXPECT_FALSE(status("failing")->ok);
    EXPECT_EQ(status("throwing")->message, "plugin panicked while starting");
    EXPECT_FALSE(plugin_host_is_running(host, "failing"));
    EXPECT_FALSE(plugin_host_is_running(host, "throwing"));
}

// The second `plugin_host_stop` must not run the handle again. The stop also removes the plugin's
// actions and stats and writes a not-ok "off" status.
TEST_F(HostTest, StopRunsTheHandleOnceAndClearsEverything) {
    auto plugin = std::make_shared<TestPlugin>();
    std::atomic<int> stops{0};
    plugin->m_start = [&](PluginContext context) {
        register_action(context, "install", [](Json) -> Result<Json> { return Json("ok"); });
        bus_set_plugin_stats(context.bus, context.id, Json{{"Kills", 1}});
        return StopHandle([&] { ++stops; });
    };
    auto host = make_host({plugin});
    plugin_host_start(host, "test");
    EXPECT_EQ(plugin_host_action_names(host, "test"), std::vector<std::string>{"install"});
    plugin_host_stop(host, "test");
    plugin_host_stop(host, "test");
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(plugin_host_action_names(host, "test").empty());
    EXPECT_TRUE(bus_snapshot(m_bus).stats.empty());
    EXPECT_EQ(status("test")->message, "off");
    EXPECT_FALSE(status("test")->ok);

    // Stopping an id that never ran still writes "off".
    plugin_host_stop(host, "never");
    EXPECT_EQ(status("never")->message, "off");
}

// A throw from the stop handle is logged under the "[host]" tag with the plugin's id, and the
// status still becomes "off".
TEST_F(HostTest, AThrowingStopHandleIsLoggedUnderHost) {
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_start = [](PluginContext) { return StopHandle([] { throw std::runtime_error("stuck"); }); };
    auto host = make_host({plugin});
    plugin_host_start(host, "test");
    ::testing::internal::CaptureStderr();
    plugin_host_stop(host, "test");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[host] ERROR test panicked while stopping\n");
    EXPECT_EQ(status("test")->message, "off");
}

// The worker's exception ends only its own thread. The plugin's stop joins that thread, and by
// then the exception's text has reached stderr.
TEST_F(HostTest, AThrowingWorkerThreadEndsOnlyItself) {
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_start = [](PluginContext) -> Result<StopHandle> {
        auto workers = std::make_shared<ThreadWorkers>();
        // `spawn_worker` reports through a `Status`, which is turned into the start's error result
        // when it fails.
        Status s = spawn_worker(*workers, "test", [](StopFlag) { throw std::runtime_error("worker broke"); });
        if (!s) return make_error(s.error());
        return stop_thread_workers(workers);
    };
    auto host = make_host({plugin});
    ::testing::internal::CaptureStderr();
    plugin_host_start(host, "test");
    plugin_host_stop(host, "test");  // joins the worker
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("worker broke"), std::string::npos);
    EXPECT_EQ(status("test")->message, "off");
}

// Five actions, one name registered twice, and each kind of result. The second "install" replaces
// the first and takes its place after "check", as if appended anew, which gives the order "check,
// install, fail, throw".
TEST_F(HostTest, ActionsAndTheirNotices) {
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_start = [](PluginContext context) {
        register_action(context, "install", [](Json) -> Result<Json> { return Json("first"); });
        register_action(context, "check", [](Json) -> Result<Json> { return Json(nullptr); });
        register_action(context, "install", [](Json arg) -> Result<Json> { return Json("wrote " + arg.dump()); });
        register_action(context, "fail", [](Json) -> Result<Json> { return make_error("no folder"); });
        register_action(context, "throw", [](Json) -> Result<Json> { throw std::runtime_error("exploded"); });
        return StopHandle([] {});
    };
    auto host = make_host({plugin});
    plugin_host_start(host, "test");
    EXPECT_EQ(plugin_host_action_names(host, "test"), (std::vector<std::string>{"check", "install", "fail", "throw"}));

    auto [tx, rx] = make_channel<std::string>();
    // Each call has sent its notice by the time it returns, since `try_recv` below reads them
    // without waiting.
    plugin_action_thread(tx, "test", "install", Json(1), host);
    plugin_action_thread(tx, "test", "check", Json(), host);
    plugin_action_thread(tx, "test", "fail", Json(), host);
    plugin_action_thread(tx, "test", "throw", Json(), host);
    plugin_action_thread(tx, "test", "missing", Json(), host);
    std::vector<std::string> notices;
    std::string text;
    while (rx.try_recv(text) == RecvStatus::Value) notices.push_back(text);
    // Trace of the notice forms: a JSON string result is shown bare ("wrote 1"), a null result as
    // "done", and an error or exception as "<name> failed: <text>". An unknown name gives "no
    // action <name>".
    EXPECT_EQ(notices, (std::vector<std::string>{"install: wrote 1", "check: done", "fail failed: no folder",
                                                 "throw failed: exploded", "missing failed: no action missing"}));

    // A send to a window that is gone is dropped without harm.
    rx.close();
    // With the receiver closed, the send fails quietly; the call must not throw.
    plugin_action_thread(tx, "test", "install", Json(2), host);
}

// An unknown id and a non-object config are rejected with these exact errors, and nothing starts.
// Each accepted config is merged into the saved settings: the port-only change keeps `enabled`
// true and restarts the plugin (stop, then start). `enabled` false stops it and writes "off".
TEST_F(HostTest, SetConfigSavesStopsAndStarts) {
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_defaults = Json{{"enabled", false}, {"port", 1}};
    std::atomic<int> starts{0}, stops{0};
    plugin->m_start = [&](PluginContext) {
        ++starts;
        return StopHandle([&] { ++stops; });
    };
    auto host = make_host({plugin});
    EXPECT_EQ(plugin_host_set_config(host, "nope", Json::object()).error(), "unknown plugin");
    EXPECT_EQ(plugin_host_set_config(host, "test", Json::array()).error(), "config must be a JSON object");
    EXPECT_EQ(starts.load(), 0);

    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"enabled", true}}).ok());
    EXPECT_EQ(starts.load(), 1);
    EXPECT_TRUE(plugin_host_is_running(host, "test"));
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"port", 2}}).ok());
    EXPECT_EQ(starts.load(), 2);
    EXPECT_EQ(stops.load(), 1);
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"enabled", false}}).ok());
    EXPECT_FALSE(plugin_host_is_running(host, "test"));
    EXPECT_EQ(status("test")->message, "off");

    auto [tx, rx] = make_channel<std::string>();
    // Each call sends "<id>: <label>" on success, or "<id>: <error>" when the config is rejected.
    plugin_config_thread(tx, "test", Json{{"enabled", true}}, host, "turned on");
    plugin_config_thread(tx, "test", Json(3), host, "saved");
    std::string a, b;
    ASSERT_EQ(rx.try_recv(a), RecvStatus::Value);
    ASSERT_EQ(rx.try_recv(b), RecvStatus::Value);
    EXPECT_EQ(a, "test: turned on");
    EXPECT_EQ(b, "test: config must be a JSON object");
}

// A key removed on the card reaches the file as a removal: gone from the saved object, so the
// restarted plugin sees its default, and the notice says "saved" only once that is done.
TEST_F(HostTest, SetConfigTakesRemovedKeysOutAndTheRestartSeesTheirDefaults) {
    // The saved settings hold a key with a default ("presets") and one without ("mine"). Both are
    // listed as removed in the config thread's call below.
    Config config;
    config.plugins["test"] = Json{{"enabled", true}, {"presets", Json::array({"brb-on-game-end"})}, {"mine", 1}};
    ASSERT_TRUE(save_config(config, m_dir.path()));
    auto [store, warning] = load_config(m_dir.path());
    ASSERT_FALSE(warning) << *warning;
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_defaults = Json{{"enabled", false}, {"presets", Json::array()}};
    std::vector<Json> started;
    std::mutex lock;
    plugin->m_start = [&](PluginContext context) {
        std::lock_guard hold(lock);
        started.push_back(context.settings);
        return StopHandle([] {});
    };
    PluginHost host = plugin_host_new({plugin}, m_bus, ObsClient{}, store);
    plugin_host_start(host, "test");

    auto [tx, rx] = make_channel<std::string>();
    // The last argument lists keys to take out of the saved object, rather than keys to merge.
    plugin_config_thread(tx, "test", Json{{"enabled", true}}, host, "saved", {"presets", "mine"});
    std::string notice;
    ASSERT_EQ(rx.try_recv(notice), RecvStatus::Value);
    EXPECT_EQ(notice, "test: saved");
    // Read right after the notice came, which shows that "saved" is only sent once the file holds
    // the change.
    const Json saved = json_parse(peers::read_whole_file(m_dir / "config.json")).value_or(Json())["plugins"]["test"];
    EXPECT_EQ(saved, (Json{{"enabled", true}})) << json_dump(saved);
    std::lock_guard hold(lock);
    ASSERT_EQ(started.size(), 2u);
    // Two starts, the first and the restart. "presets" falls back to its default, an empty array,
    // and "mine" is gone because the defaults have no such key.
    EXPECT_EQ(started.back(), (Json{{"enabled", true}, {"presets", Json::array()}}));
    // `plugin_host_settings` gives the same merge of defaults and saved settings that the last
    // start saw.
    EXPECT_EQ(plugin_host_settings(host, *plugin), started.back());
}

// config.json edited by hand while the program runs: after the store has taken the edit in, the
// host restarts the plugins whose settings it changed, once, and nothing else.
TEST_F(HostTest, AnOutsideEditRestartsThePluginsItChangedOnce) {
    // Each plugin's counters sit behind shared pointers, so the start lambda can hold them and the
    // test can still read them.
    struct Counted {
        std::shared_ptr<TestPlugin> plugin = std::make_shared<TestPlugin>();
        std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);
        std::shared_ptr<Json> settings = std::make_shared<Json>();
    };
    std::map<std::string, Counted> plugins;
    std::vector<PluginPtr> list;
    for (const char* id : {"edited", "other", "self-saving", "never-started"}) {
        Counted& c = plugins[id];
        c.plugin->m_id = id;
        // Not `c` itself, which holds the plugin: the two would keep each other alive.
        c.plugin->m_start = [starts = c.starts, settings = c.settings, id = std::string(id)](PluginContext context) {
            ++*starts;
            *settings = context.settings;
            // As the game-state plugins save a token they made: the plugin's own change.
            if (id == "self-saving" && !context.settings.contains("token")) {
                // This save comes from the plugin itself during its start. The checks below show
                // that following the config never counts it as an outside edit: "self-saving"
                // stays at one start throughout.
                EXPECT_TRUE(context.settings_handle.update(context.defaults, Json{{"token", "t"}}));
            }
            return StopHandle([] {});
        };
        list.push_back(c.plugin);
    }
    ConfigStore store(m_dir.path(), Config{});
    PluginHost host = plugin_host_new(list, m_bus, ObsClient{}, store);
    for (const char* id : {"edited", "other", "self-saving"}) plugin_host_start(host, id);
    const auto starts = [&] {
        std::map<std::string, int> counts;
        for (const auto& [id, c] : plugins) counts[id] = c.starts->load();
        return counts;
    };
    const auto edit_by_hand = [&](const std::function<void(Config&)>& edit) {
        Config hand = config_snapshot(store);
        edit(hand);
        peers::write_file(m_dir / "config.json", config_to_text(hand));
    };
    using Counts = std::map<std::string, int>;
    EXPECT_EQ(starts(), (Counts{{"edited", 1}, {"other", 1}, {"self-saving", 1}, {"never-started", 0}}));

    // Nothing taken in: nothing restarts.
    follow_config_and_wait(host);
    EXPECT_EQ(starts(), (Counts{{"edited", 1}, {"other", 1}, {"self-saving", 1}, {"never-started", 0}}));

    edit_by_hand([](Config& c) {
        c.plugins["edited"] = Json{{"enabled", true}, {"rules", 2}};
        // "never-started" also gets enabled settings, but following the edit does not start a
        // plugin that was not running.
        c.plugins["never-started"] = Json{{"enabled", true}, {"x", 1}};
    });
    // Only after `config_refresh` has the store taken the edit in; a follow before it sees no
    // change.
    config_refresh(store);
    follow_config_and_wait(host);
    EXPECT_EQ(starts(), (Counts{{"edited", 2}, {"other", 1}, {"self-saving", 1}, {"never-started", 0}}));
    EXPECT_EQ((*plugins["edited"].settings)["rules"], 2);
    // A second follow with nothing new restarts nothing, so each edit is followed once.
    follow_config_and_wait(host);
    EXPECT_EQ(starts()["edited"], 2);

    // An edit taken in by a save of another plugin's settings: the saved plugin restarts with the
    // save, the edited one with the next follow, each once.
    edit_by_hand([](Config& c) { c.plugins["edited"]["rules"] = 3; });
    ASSERT_TRUE(plugin_host_set_config(host, "other", Json{{"y", 1}}));
    follow_config_and_wait(host);
    // Trace: "edited" goes from 2 to 3 starts with the follow, "other" from 1 to 2 with the save,
    // and the rest are unchanged.
    EXPECT_EQ(starts(), (Counts{{"edited", 3}, {"other", 2}, {"self-saving", 1}, {"never-started", 0}}));
    EXPECT_EQ((*plugins["edited"].settings)["rules"], 3);

    // Turned off by hand: it stops.
    edit_by_hand([](Config& c) { c.plugins["edited"]["enabled"] = false; });
    // Turning a plugin off by hand stops only that plugin. "self-saving" keeps running, and
    // "never-started" is still not started.
    config_refresh(store);
    follow_config_and_wait(host);
    EXPECT_FALSE(plugin_host_is_running(host, "edited"));
    EXPECT_EQ(status("edited")->message, "off");
    EXPECT_TRUE(plugin_host_is_running(host, "self-saving"));
    EXPECT_FALSE(plugin_host_is_running(host, "never-started"));
    plugin_host_shutdown(host);
}

// A card's "Save and restart" whose save the folder refused: the card says so, and the plugin runs
// on with its old settings. The change is saved later by the window's saver, which does not say
// the failure again; the program's watch of config.json then restarts the plugin with the change,
// and the saver says it was saved, once. A hand edit of the same setting made before the folder
// takes files wins: the plugin follows the file, and nothing says "saved".
TEST_F(HostTest, ACardChangeWhoseSaveFailedRunsOnceALaterSaveWritesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> hand_edit;  // of "file", while the folder refuses files
        // The `file` setting of the last start once the saves and the watch have settled.
        std::string runs_with;
        // Notes the saver hands to its callback. "saved" comes only when the card's change is what
        // ends up written.
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"written later", std::nullopt, "b.log", {"test: saved"}},
        {"edited by hand meanwhile", "c.log", "c.log", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers::TempFolder dir("host");
        Config config;
        config.plugins["test"] = Json{{"enabled", true}, {"file", "a.log"}};
        ASSERT_TRUE(save_config(config, dir.path()));
        auto [store, warning] = load_config(dir.path());
        ASSERT_FALSE(warning) << *warning;
        auto plugin = std::make_shared<TestPlugin>();
        auto mutex = std::make_shared<std::mutex>();
        auto started = std::make_shared<std::vector<std::string>>();
        plugin->m_start = [mutex, started](PluginContext context) {
            std::lock_guard hold(*mutex);
            // Records the `file` each start saw, with "" when the key is absent, so `running_with`
            // can give the latest one.
            started->push_back(context.settings.value("file", ""));
            return StopHandle([] {});
        };
        const auto running_with = [&] {
            std::lock_guard hold(*mutex);
            return started->empty() ? std::string() : started->back();
        };
        PluginHost host = plugin_host_new({plugin}, m_bus, ObsClient{}, store);
        plugin_host_start(host, "test");

        std::mutex reported;
        std::vector<std::string> errors, notes;
        // Collects the saver's errors and notes under a lock, since the callback runs apart from
        // the test thread.
        auto saver = ConfigSaver::start(store, [&](const Status& saved, const std::vector<std::string>& saved_notes) {
            std::lock_guard hold(reported);
            if (!saved) errors.push_back(saved.error());
            notes.insert(notes.end(), saved_notes.begin(), saved_notes.end());
        });
        ASSERT_TRUE(saver) << saver.error();

        // The saves' temporary file cannot be made while a folder has its name.
        const std::filesystem::path blocker = dir / ("config." + std::to_string(current_process_id()) + ".tmp");
        std::filesystem::create_directory(blocker);
        auto [tx, rx] = make_channel<std::string>();
        plugin_config_thread(tx, "test", Json{{"file", "b.log"}}, host, "saved");
        std::string notice;
        ASSERT_EQ(rx.try_recv(notice), RecvStatus::Value);
        // The card hears the failure at once, and the running plugin keeps "a.log" because no
        // restart follows a failed save.
        EXPECT_EQ(notice, "test: could not save config.json: Is a directory");
        EXPECT_EQ(running_with(), "a.log");

        // A hand edit, taken in by the saver's tries (the program's watch of config.json is not
        // started yet), which shows that they went on: of another setting, and of the plugin's.
        Config hand = config;
        // `reduce_motion` is a setting the case never changes elsewhere, so seeing it in the store
        // shows that the saver's tries read the file again.
        hand.reduce_motion = true;
        if (c.hand_edit) hand.plugins["test"]["file"] = *c.hand_edit;
        peers::write_file(dir / "config.json", config_to_text(hand));
        ASSERT_TRUE(peers::wait_until([&] { return config_snapshot(store).reduce_motion; }, 30s));
        // Until the file is written, the store's view holds the hand edit when there is one, and
        // otherwise the card's pending "b.log".
        EXPECT_EQ(plugin_settings(store, "test", plugin->default_settings())["file"], c.hand_edit.value_or("b.log"));

        std::filesystem::remove(blocker);
        // As the program does: the watch follows what was taken in and written.
        auto watch = ConfigWatch::start(store, [host] { plugin_host_follow_config(host); });
        // From here the watch calls `plugin_host_follow_config` once the store has taken a change
        // in and written it, as the program does.
        ASSERT_TRUE(watch) << watch.error();
        // Waits until the plugin runs with the expected file and the store has no failed changes
        // left.
        EXPECT_TRUE(peers::wait_until(
            [&] { return running_with() == c.runs_with && config_failed_changes(store).empty(); }, 30s))
            << running_with();
        const Json file = json_parse(peers::read_whole_file(dir / "config.json")).value_or(Json());
        EXPECT_EQ(file["plugins"]["test"]["file"], c.runs_with);
        (*watch)->stop();
        (*saver)->stop();
        EXPECT_TRUE(plugin_host_is_running(host, "test"));
        EXPECT_EQ(running_with(), c.runs_with);
        std::lock_guard hold(reported);
        // The saver never reports the first failure again, and in the hand-edit case the card's
        // change is dropped without a "saved".
        EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
        EXPECT_EQ(notes, c.notes);
        plugin_host_shutdown(host);
    }
}

// Plugin code that throws while the host restarts the plugin for a hand edit: the restart ends
// (its thread logs the failure), and the next edit is followed again.
TEST_F(HostTest, APluginThatThrowsInARestartStillFollowsTheNextEdit) {
    // Throws from the host's calls of its code while `broken` is set.
    class BrokenPlugin : public TestPlugin {
    public:
        // Shared, so the start lambda and its stop handle can read the flag without holding the
        // plugin.
        std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>>(false);
        std::string where;
        Json default_settings() const override {
            if (where == "defaults" && *broken) throw std::runtime_error("broken defaults");
            return TestPlugin::default_settings();
        }
    };
    // The throw comes from the start, from the old run's stop, or from `default_settings` during
    // the restart.
    for (const char* where : {"start", "stop", "defaults"}) {
        SCOPED_TRACE(where);
        peers::TempFolder dir("host");
        auto plugin = std::make_shared<BrokenPlugin>();
        plugin->where = where;
        auto port = std::make_shared<std::atomic<int>>(0);
        plugin->m_start = [broken = plugin->broken, port, where = std::string(where)](PluginContext context) {
            if (where == "start" && *broken) throw std::runtime_error("broken start");
            *port = context.settings.value("port", 0);
            return StopHandle([broken, where] {
                if (where == "stop" && *broken) throw std::runtime_error("broken stop");
            });
        };
        ConfigStore store(dir.path(), Config{});
        PluginHost host = plugin_host_new({plugin}, m_bus, ObsClient{}, store);
        plugin_host_start(host, "test");
        const auto edit_port_by_hand = [&](int value) {
            Config hand = config_snapshot(store);
            hand.plugins["test"] = Json{{"enabled", true}, {"port", value}};
            peers::write_file(dir / "config.json", config_to_text(hand));
            config_refresh(store);
            follow_config_and_wait(host);
        };
        *plugin->broken = true;
        // While broken, the restart for this edit must still end; `follow_config_and_wait` fails
        // if `plugin_host_restarting` stays true.
        edit_port_by_hand(1);
        *plugin->broken = false;
        // Once mended, the next edit is followed: the plugin runs again with port 2.
        edit_port_by_hand(2);
        EXPECT_EQ(port->load(), 2);
        EXPECT_TRUE(plugin_host_is_running(host, "test"));
        plugin_host_shutdown(host);
    }
}

// A restart for new settings of a plugin that runs again hands the old run over to the new one:
// what its stop leaves is what the next start takes. Turning the plugin off, stopping it and
// shutting down are real stops, and a plain start gets nothing.
TEST_F(HostTest, ARestartHandsTheOldRunOverAndEveryOtherStopIsReal) {
    // Trace of `seen` through the calls below. The first set_config gives "start". The port change
    // gives "restart stop", which puts "run 1", then "start with run 1". The hand edit gives
    // "restart stop" and "start with run 2". Turning off gives "real stop". Turning on gives a
    // plain "start", since a real stop hands nothing over. `plugin_host_stop` gives "real stop",
    // `plugin_host_start` gives "start", and shutdown gives "real stop".
    auto plugin = std::make_shared<TestPlugin>();
    plugin->m_defaults = Json{{"enabled", false}, {"port", 1}};
    std::vector<std::string> seen;  // what each start took, then how each stop came
    int runs = 0;
    plugin->m_start = [&](PluginContext context) {
        // Taking the handover empties it, as the check after this line requires.
        auto left = context.handover.take<std::string>();
        seen.push_back(left ? "start with " + *left : "start");
        EXPECT_TRUE(context.handover.empty());
        const int run = ++runs;
        // The handle gets a non-null `PluginHandover` only for a restart; a real stop passes null.
        return StopHandle::with_handover([&seen, run](PluginHandover* restart) {
            seen.push_back(restart ? "restart stop" : "real stop");
            if (restart) restart->put(std::make_shared<std::string>("run " + std::to_string(run)));
        });
    };
    ConfigStore store(m_dir.path(), Config{});
    PluginHost host = plugin_host_new({plugin}, m_bus, ObsClient{}, store);
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"enabled", true}}).ok());
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"port", 2}}).ok());
    Config hand = config_snapshot(store);
    hand.plugins["test"]["port"] = 3;
    peers::write_file(m_dir / "config.json", config_to_text(hand));
    config_refresh(store);
    follow_config_and_wait(host);
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"enabled", false}}).ok());
    ASSERT_TRUE(plugin_host_set_config(host, "test", Json{{"enabled", true}}).ok());
    plugin_host_stop(host, "test");
    plugin_host_start(host, "test");
    plugin_host_shutdown(host);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"start", "restart stop", "start with run 1", "restart stop", "start with run 2",
                                        "real stop", "start", "real stop", "start", "real stop"}));
}

// A restart whose stop lets the work in hand finish is cut short as soon as shutdown begins, and
// the plugin does not start again.
TEST_F(HostTest, ShutdownCutsARestartThatIsHandingOver) {
    // The stop waits on the shutdown's stop request, so only shutdown can end the restart's
    // handover. The restart thread must not start the plugin again after that.
    auto plugin = std::make_shared<TestPlugin>();
    std::atomic<int> starts{0};
    std::atomic<bool> cut{false};
    plugin->m_start = [&](PluginContext) {
        ++starts;
        return StopHandle::with_handover([&](PluginHandover* restart) {
            if (!restart) return;
            // Work in hand that only ends when it is cut.
            cut = peers::wait_until([&] { return restart->shutdown().stop_requested(); }, 30s);
        });
    };
    auto host = make_host({plugin});
    plugin_host_start(host, "test");
    // The restart runs on its own thread because its stop blocks until shutdown cuts it.
    std::thread restart([&] { EXPECT_TRUE(plugin_host_set_config(host, "test", Json{{"port", 2}}).ok()); });
    // The running entry goes as the stop begins.
    ASSERT_TRUE(peers::wait_until([&] { return !plugin_host_is_running(host, "test"); }));
    const auto shutting = std::chrono::steady_clock::now();
    plugin_host_shutdown(host);
    // Well under the 30 s wait, so shutdown did cut the handover and did not wait it out.
    EXPECT_LT(std::chrono::steady_clock::now() - shutting, 10s);
    restart.join();
    EXPECT_TRUE(cut.load());
    // Only the first start: the cut restart does not start the plugin again.
    EXPECT_EQ(starts.load(), 1);
    EXPECT_FALSE(plugin_host_is_running(host, "test"));
}

// Hand edits of two plugins, the first of which takes long to hand its run over: the caller of
// plugin_host_follow_config is not held up, the second plugin restarts at once, and an edit of the
// first that comes while its restart runs is followed when that restart ends.
TEST_F(HostTest, ASlowRestartHoldsUpNeitherTheEditsCallerNorAnotherPlugin) {
    struct Counted {
        std::shared_ptr<TestPlugin> plugin = std::make_shared<TestPlugin>();
        std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);
        std::shared_ptr<std::atomic<int>> port = std::make_shared<std::atomic<int>>(0);
    };
    std::atomic<bool> released{false};
    std::map<std::string, Counted> plugins;
    std::vector<PluginPtr> list;
    for (const char* id : {"slow", "quick"}) {
        Counted& c = plugins[id];
        c.plugin->m_id = id;
        // The port is read as 0 when the settings have none.
        c.plugin->m_start = [starts = c.starts, port = c.port, id = std::string(id), &released](PluginContext context) {
            ++*starts;
            *port = json_find(context.settings, "port") ? context.settings["port"].get<int>() : 0;
            return StopHandle::with_handover([id, &released](PluginHandover* restart) {
                // Work in hand that ends when the test lets it, or when shutdown cuts it.
                if (restart && id == "slow")
                    peers::wait_until([&] { return released.load() || restart->shutdown().stop_requested(); }, 30s);
            });
        };
        list.push_back(c.plugin);
    }
    ConfigStore store(m_dir.path(), Config{});
    PluginHost host = plugin_host_new(list, m_bus, ObsClient{}, store);
    for (const char* id : {"slow", "quick"}) plugin_host_start(host, id);
    const auto edit_by_hand = [&](const std::map<std::string, int>& ports) {
        Config hand = config_snapshot(store);
        for (const auto& [id, port] : ports) hand.plugins[id] = Json{{"enabled", true}, {"port", port}};
        peers::write_file(m_dir / "config.json", config_to_text(hand));
        config_refresh(store);
    };
    // Runs the follow on a thread and tells whether it returned within 5 s. If it did not,
    // releasing the slow handover lets it return, so the join cannot hang.
    const auto follow = [&] {
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            plugin_host_follow_config(host);
            returned = true;
        });
        const bool quick = peers::wait_until([&] { return returned.load(); }, 5s);
        if (!quick) released = true;  // lets an old host's follow return
        caller.join();
        return quick;
    };

    // Both plugins are edited. "quick" restarts at once, while "slow" blocks in its handover.
    edit_by_hand({{"slow", 1}, {"quick", 1}});
    EXPECT_TRUE(follow());
    EXPECT_TRUE(peers::wait_until([&] { return *plugins["quick"].port == 1; }, 5s));
    EXPECT_EQ(plugins["slow"].starts->load(), 1);  // still handing over

    // Comes while "slow" is still handing over. "quick" follows it at once, and "slow" must take
    // it up once its restart ends.
    edit_by_hand({{"slow", 2}, {"quick", 2}});
    EXPECT_TRUE(follow());
    EXPECT_TRUE(peers::wait_until([&] { return *plugins["quick"].port == 2; }, 5s));
    EXPECT_EQ(plugins["slow"].starts->load(), 1);

    released = true;
    EXPECT_TRUE(peers::wait_until([&] { return *plugins["slow"].port == 2 && !plugin_host_restarting(host); }, 10s));
    // At most three starts for "slow": the first. then possibly one for the first edit, and one
    // for the second. Either way the last start must see port 2.
    EXPECT_LE(plugins["slow"].starts->load(), 3);  // the first edit's start, at most, and the second's
    // "quick" has exactly its first start plus one for each edit.
    EXPECT_EQ(plugins["quick"].starts->load(), 3);
    EXPECT_TRUE(plugin_host_is_running(host, "slow"));
    plugin_host_shutdown(host);
    EXPECT_FALSE(plugin_host_is_running(host, "slow"));
}

// The 50 ms sleep keeps the first start in progress while the other threads call; all eight
// together must start the plugin once, and `plugin_host_stop_all` stops it once.
TEST_F(HostTest, ConcurrentStartsStartOnce) {
    auto plugin = std::make_shared<TestPlugin>();
    std::atomic<int> starts{0}, stops{0};
    plugin->m_start = [&](PluginContext) {
        ++starts;
        std::this_thread::sleep_for(50ms);
        return StopHandle([&] { ++stops; });
    };
    auto host = make_host({plugin});
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { plugin_host_start(host, "test"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(starts.load(), 1);
    plugin_host_stop_all(host);
    EXPECT_EQ(stops.load(), 1);
}

// Each start takes 30 ms and shutdown comes at 40 ms, partway through the starter's run over the
// five plugins. Every plugin that did start must be stopped, so `running` returns to 0.
TEST_F(HostTest, ShutdownDuringTheStarterLeavesNothingRunning) {
    std::vector<std::shared_ptr<TestPlugin>> plugins;
    std::atomic<int> running{0};
    for (int i = 0; i < 5; ++i) {
        auto p = std::make_shared<TestPlugin>();
        p->m_id = "p" + std::to_string(i);
        p->m_start = [&](PluginContext) {
            std::this_thread::sleep_for(30ms);
            ++running;
            return StopHandle([&] { --running; });
        };
        plugins.push_back(p);
    }
    auto host = make_host(plugins);
    std::thread starter([host] { plugin_starter_thread(host); });
    std::this_thread::sleep_for(40ms);
    plugin_host_shutdown(host);
    starter.join();
    EXPECT_EQ(running.load(), 0);
    for (const auto& p : plugins) EXPECT_FALSE(plugin_host_is_running(host, p->m_id));
    // Shutdown has begun, so this start is refused.
    plugin_host_start(host, "p0");  // refused once shutdown began
    EXPECT_FALSE(plugin_host_is_running(host, "p0"));
}

// Each event's source becomes the context's id even when the event named another. Other fields are
// kept, and events arrive in the order given.
TEST_F(HostTest, EmitPluginEventsOverwritesSourceInPlace) {
    PluginContext context{m_dir.path(), Json::object(), Json::object(), "cs2", m_bus, ObsClient{},
                          SettingsHandle{"cs2", ConfigStore(m_dir.path(), Config{})}, ActionRegistry{}};
    auto rx = bus_subscribe(m_bus);
    emit_plugin_events(context, {Json{{"type", "kill"}, {"source", "other"}, {"title", "Ace"}},
                                 Json{{"type", "death"}}});
    EventPtr e;
    ASSERT_EQ(rx.try_recv(e), RecvStatus::Value);
    EXPECT_EQ(e->source, "cs2");
    EXPECT_EQ(e->title, "Ace");
    ASSERT_EQ(rx.try_recv(e), RecvStatus::Value);
    EXPECT_EQ(e->source, "cs2");
    EXPECT_EQ(e->type, "death");
}

// The channel worker polls with a 10 ms timeout until the stop message comes. `ended` is true
// right after `stop()`, which shows the handle waits for the body to end.
TEST(Workers, ChannelWorkerStopsOnMessageAndFlagWorkerOnFlag) {
    std::atomic<bool> ended{false};
    auto worker = spawn_channel_worker("tail", [&](ControlReceiver rx) {
        StopMessage m;
        while (rx.recv_timeout(m, 10ms) == RecvStatus::Timeout) {
        }
        ended = true;
    });
    ASSERT_TRUE(worker.ok());
    StopHandle stop = stop_one_channel_worker(std::move(worker).value());
    stop();
    EXPECT_TRUE(ended.load());

    StopFlag flag = make_stop_flag();
    StopHandle by_flag = stop_by_flag(flag);
    by_flag();
    EXPECT_TRUE(flag->load());
    // With the flag already set, `sleep_unless_stopped` returns true.
    EXPECT_TRUE(sleep_unless_stopped(*flag, 5));
}

// Owners that are dropped without their stop being called must still stop their threads and join
// them. Each count is read right after the owner's scope ends.
TEST(Workers, OwnersStopAndJoinTheirThreadsEvenWhenDroppedUncalled) {
    std::atomic<int> ended{0};
    {
        // A start that failed half-way drops its workers without calling their stop.
        auto workers = std::make_shared<ThreadWorkers>();
        auto body = [&](StopFlag stop) {
            while (!stop->load()) std::this_thread::sleep_for(5ms);
            ++ended;
        };
        ASSERT_TRUE(spawn_worker(*workers, "test", body).ok());
    }
    // The `ThreadWorkers` going out of scope set the flag and joined the loop before this check.
    EXPECT_EQ(ended, 1);
    {
        auto worker = spawn_channel_worker("test", [&](ControlReceiver rx) {
            StopMessage m;
            rx.recv(m);
            ++ended;
        });
        ASSERT_TRUE(worker.ok());
    }
    // Dropping the unused worker result sent the stop message its body waits for with `recv`, and
    // joined it.
    EXPECT_EQ(ended, 2);

    auto stop_token_worker = [&](std::stop_source& stop) {
        return std::thread([&ended, token = stop.get_token()] {
            while (!token.stop_requested()) std::this_thread::sleep_for(5ms);
            ++ended;
        });
    };
    {
        std::stop_source stop;
        // The handle is dropped uncalled at the end of this scope, and it still requests the stop
        // and joins the thread.
        StopHandle dropped = stop_and_join(stop, stop_token_worker(stop));
    }
    EXPECT_EQ(ended, 3);
    std::stop_source stop;
    StopHandle called = stop_and_join(stop, stop_token_worker(stop));
    called();  // returns once the thread has ended
    EXPECT_EQ(ended, 4);
}
