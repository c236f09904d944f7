// The log rules plugin as the program runs it: from the catalogue, started, reconfigured and
// stopped by the plugin host with its settings in config.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
