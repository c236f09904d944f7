// The log rules plugin as the program runs it: from the catalogue, started, reconfigured and
// stopped by the plugin host with its settings in config.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "plugins/automations/automations_plugin.h"
#include "plugins/catalogue_info.h"
#include "plugins/host.h"
#include "plugins/logrules/logrules_fixture.h"
#include "plugins/logrules/logrules_plugin.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace logrules_test;

TEST(LogRulesHost, TheCatalogueHoldsTheRealPlugin) {
    bool found = false;
    for (const auto& plugin : build_plugin_list()) {
        if (plugin->id() != "logrules") continue;
        found = true;
        EXPECT_NE(dynamic_cast<const LogRulesPlugin*>(plugin.get()), nullptr);
        EXPECT_EQ(plugin->name(), "Log rules (any game)");
    }
    EXPECT_TRUE(found);
}

TEST(LogRulesHost, StartReconfigureAndStop) {
    TempFolder home;
    auto log = home / "game.log";
    append_file(log, "old kill\n");
    Config config;
    config.plugins["logrules"] = Json{
        {"enabled", true},
        {"file", log.string()},
        {"rules", Json::array({Json{{"regex", R"(kill (\w+))"}, {"type", "kill"}, {"title", "got {1}"}, {"stat", "kills"}}})},
    };
    ASSERT_TRUE(save_config(config, home.path()));
    auto [store, warning] = load_config(home.path());
    ASSERT_FALSE(warning) << *warning;
    Bus bus;
    PluginHost host = plugin_host_new({std::make_shared<LogRulesPlugin>()}, bus, ObsClient(), store);
    Receiver<EventPtr> events = bus_subscribe(bus);

    plugin_host_start(host, "logrules");
    ASSERT_TRUE(plugin_host_is_running(host, "logrules"));
    ASSERT_TRUE(wait_until([&] { return status_of(bus).message == "reading " + log.string(); }));
    append_file(log, "kill ann\n");
    EventPtr event;
    ASSERT_EQ(events.recv_timeout(event, 10s), RecvStatus::Value);
    EXPECT_EQ(serialize_event(*event).find(R"("type":"kill","source":"logrules")") != std::string::npos, true)
        << serialize_event(*event);
    EXPECT_EQ(event->title, "got ann");
    ASSERT_TRUE(wait_until([&] { return bus_feed_json(bus)["stats"] == Json{{"kills", 1}}; }));

    // New settings restart the plugin: the counters begin again and the new rule applies.
    Json patch{{"rules", Json::array({Json{{"regex", R"(died)"}, {"type", "death"}, {"stat", "deaths"}}})}};
    ASSERT_TRUE(plugin_host_set_config(host, "logrules", patch));
    ASSERT_TRUE(wait_until([&] { return status_of(bus).message == "reading " + log.string(); }));
    append_file(log, "kill bob\nbob died\n");
    ASSERT_EQ(events.recv_timeout(event, 10s), RecvStatus::Value);
    EXPECT_EQ(event->type, "death");
    EXPECT_EQ(event->title, "death");
    ASSERT_TRUE(wait_until([&] { return bus_feed_json(bus)["stats"] == Json{{"deaths", 1}}; }));

    plugin_host_stop(host, "logrules");
    EXPECT_FALSE(plugin_host_is_running(host, "logrules"));
    EXPECT_EQ(status_of(bus).message, "off");
    EXPECT_TRUE(bus_feed_json(bus)["stats"].empty());
}

// The log rules plugin and the automations plugin as the program runs them, with their settings in
// config.json; the host starts both.
struct LogRulesAndAutomations {
    TempFolder home;
    std::filesystem::path log = home / "game.log";
    Bus bus;
    PluginHost host;

    LogRulesAndAutomations(const Json& log_rules, const Json& automation_rules) {
        append_file(log, "before\n");
        Config config;
        config.plugins["logrules"] = Json{{"enabled", true}, {"file", log.string()}, {"rules", log_rules}};
        config.plugins["automations"] = Json{{"enabled", true}, {"rules", automation_rules}};
        EXPECT_TRUE(save_config(config, home.path()));
        auto [store, warning] = load_config(home.path());
        EXPECT_FALSE(warning) << *warning;
        host = plugin_host_new({std::make_shared<LogRulesPlugin>(), std::make_shared<AutomationsPlugin>()}, bus,
                               ObsClient(), store);
        plugin_host_start(host, "logrules");
        plugin_host_start(host, "automations");
        EXPECT_TRUE(wait_until([&] { return status_of(bus).message == "reading " + log.string(); }));
    }
    ~LogRulesAndAutomations() { plugin_host_shutdown(host); }

    // A counter of the automations plugin on the bus; -1 while it has none.
    int64_t counter(const std::string& name) const {
        for (const auto& [id, stats] : bus_snapshot(bus).stats) {
            if (id != "automations") continue;
            const Json* value = json_find(stats, name);
            return value != nullptr && value->is_number() ? value->get<int64_t>() : -1;
        }
        return -1;
    }
};

// "hit 1" to "hit {count}", one line each.
std::string numbered_hits(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += "hit " + std::to_string(i) + "\n";
    return lines;
}

// A game writes 30,000 lines at once: each becomes an event, and an automation's counter counts
// every one of them, however far the publisher runs ahead of the automations engine.
TEST(LogRulesHost, ACounterCountsEveryLineOfABurstOfThirtyThousand) {
    LogRulesAndAutomations run(
        Json::array({Json{{"regex", "^hit"}, {"type", "highlight"}}}),
        Json::array({Json{{"when", "highlight"}, {"do", Json::array({Json{{"type", "counter"}, {"name", "hits"}}})}}}));
    append_file(run.log, numbered_hits(30000));
    EXPECT_TRUE(wait_until([&] { return run.counter("hits") == 30000; }, 90s)) << run.counter("hits");
    plugin_host_shutdown(run.host);
    EXPECT_EQ(peers::read_whole_file(run.home / "automations-counters.json"), R"({"hits":30000})");
}

// Lines written just before the log rules' settings change, which the old tail never came to read,
// are read by the new one, with the new rules: a whole burst, and a line whose end comes after the
// change.
TEST(LogRulesHost, ABurstWrittenJustBeforeASettingsChangeIsPublishedWhole) {
    LogRulesAndAutomations run(Json::array({Json{{"regex", "^hit"}, {"type", "kill"}}}), Json::array());
    Receiver<EventPtr> events = bus_subscribe(run.bus);
    append_file(run.log, numbered_hits(5000) + "hit 5001");
    const Json new_rules{{"rules", Json::array({Json{{"regex", "^hit.*"}, {"type", "highlight"}, {"title", "{0}"}}})}};
    ASSERT_TRUE(plugin_host_set_config(run.host, "logrules", new_rules));
    append_file(run.log, " end\n");

    std::vector<EventPtr> got;
    ASSERT_TRUE(wait_until(
        [&] {
            events.try_recv_many(got, 10000);
            return got.size() >= 5001;
        },
        60s))
        << got.size();
    ASSERT_EQ(got.size(), 5001u);
    EXPECT_EQ(got.back()->type, "highlight");
    EXPECT_EQ(got.back()->title, "hit 5001 end");
    for (size_t i = 1; i < got.size(); ++i) ASSERT_EQ(got[i]->id, got[i - 1]->id + 1);
}

TEST(LogRulesHost, ConfigurationProblemLeavesTheStatusAndNoWorker) {
    TempFolder home;
    Config config;
    config.plugins["logrules"] = Json{{"enabled", true}, {"rules", Json::array({Json{{"regex", "x"}}})}};
    ASSERT_TRUE(save_config(config, home.path()));
    auto [store, warning] = load_config(home.path());
    Bus bus;
    PluginHost host = plugin_host_new({std::make_shared<LogRulesPlugin>()}, bus, ObsClient(), store);
    plugin_host_start(host, "logrules");
    EXPECT_EQ(status_of(bus).message, "set file, or dir and pattern");
    EXPECT_FALSE(status_of(bus).ok);
    plugin_host_stop(host, "logrules");
    EXPECT_EQ(status_of(bus).message, "off");
}

}  // namespace
}  // namespace quorrel
