// The log rules plugin as the program runs it: from the catalogue, started, reconfigured and
// stopped by the plugin host with its settings in config.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// The log rules as the program runs them, with one rule that publishes each "HIT" line's word as
// the title of a "hit" event, and a hand edit of config.json that the host then takes in.
struct HitRules {
    TempFolder home;
    ConfigStore store;
    Bus bus;
    PluginHost host;
    Receiver<EventPtr> events = bus_subscribe(bus);
    std::vector<std::string> titles;  // of the events published so far

    // `where` is {"file": ...} or {"dir": ...}.
    explicit HitRules(const Json& where) : store(saved_config(home, where)) {
        host = plugin_host_new({std::make_shared<LogRulesPlugin>()}, bus, ObsClient(), store);
    }
    // The rules, with the rule's counter named `stat`.
    static Json rules(const std::string& stat = "hits") {
        return Json::array({Json{{"regex", R"(^HIT (\S+))"}, {"type", "hit"}, {"title", "{1}"}, {"stat", stat}}});
    }
    static ConfigStore saved_config(const TempFolder& home, const Json& where) {
        Json settings{{"enabled", true}, {"rules", rules()}};
        settings.update(where);
        Config config;
        config.plugins["logrules"] = settings;
        EXPECT_TRUE(save_config(config, home.path()));
        auto [loaded, warning] = load_config(home.path());
        EXPECT_FALSE(warning) << *warning;
        return loaded;
    }
    ~HitRules() { plugin_host_shutdown(host); }

    // Writes config.json by hand with `patch` laid over the log rules' settings, as a user edits them.
    void edit_by_hand(const Json& patch) {
        Config hand = config_snapshot(store);
        hand.plugins["logrules"].update(patch);
        peers::write_file(home / "config.json", config_to_text(hand));
    }
    // What the program does within a second of a hand edit: takes the file in and restarts the
    // plugins whose settings it changed.
    void take_in_edit() {
        config_refresh(store);
        plugin_host_follow_config(host);
    }

    // The titles of all events so far, once there are at least `count` (or 10 s have passed).
    std::vector<std::string> titles_once(size_t count) {
        wait_until(
            [&] {
                EventPtr event;
                while (events.try_recv(event) == RecvStatus::Value) titles.push_back(event->title);
                return titles.size() >= count;
            },
            10s);
        return titles;
    }
};

// Started before the game: a log that is not there yet is published from its first line when it
// appears, and so is the first file of a folder that holds none. A later hand edit that names
// another log, already there, meets it as a new start does: its old lines are not published.
TEST(LogRulesHost, ALogWrittenAfterTheStartIsPublishedFromItsFirstLine) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        TempFolder logs;
        const auto log = logs / "game.log";
        HitRules run(folder ? Json{{"dir", logs.path().string()}} : Json{{"file", log.string()}});
        plugin_host_start(run.host, "logrules");
        EXPECT_TRUE(wait_for_status_prefix(run.bus, "waiting for "));

        peers::place_file(log, "HIT 1\nHIT 2\n");
        EXPECT_EQ(run.titles_once(2), (std::vector<std::string>{"1", "2"}));
        EXPECT_TRUE(wait_until([&] { return status_of(run.bus).message == "reading " + log.string(); }));
        append_file(log, "HIT 3\n");
        EXPECT_EQ(run.titles_once(3), (std::vector<std::string>{"1", "2", "3"}));

        TempFolder others;
        const auto other = others / "other.log";
        peers::write_file(other, "HIT old\n");
        run.edit_by_hand(folder ? Json{{"dir", others.path().string()}} : Json{{"file", other.string()}});
        run.take_in_edit();
        EXPECT_TRUE(wait_until([&] { return status_of(run.bus).message == "reading " + other.string(); }));
        append_file(other, "HIT 4\n");
        EXPECT_EQ(run.titles_once(4), (std::vector<std::string>{"1", "2", "3", "4"}));
    }
}

// Hand edits point the log rules at another log (one that is there, or a misspelt path that names
// nothing) and then back. The log followed first gains 2,000 lines meanwhile: going back meets it as
// a new start does, at its end, so none of them becomes an event; only what comes after does.
TEST(LogRulesHost, PointingAtAnotherLogAndBackReplaysNothing) {
    for (bool typo : {false, true}) {
        SCOPED_TRACE(typo ? "a typo, then mended" : "another log, then back");
        TempFolder logs;
        const auto log = logs / "game.log";
        const auto other = typo ? logs / "gmae.log" : logs / "other.log";
        peers::write_file(log, "HIT before\n");
        if (!typo) peers::write_file(other, "HIT other-before\n");
        HitRules run(Json{{"file", log.string()}});
        plugin_host_start(run.host, "logrules");
        ASSERT_TRUE(wait_until([&] { return status_of(run.bus).message == "reading " + log.string(); }));
        append_file(log, "HIT 1\n");
        std::vector<std::string> expected{"1"};
        ASSERT_EQ(run.titles_once(expected.size()), expected);

        run.edit_by_hand(Json{{"file", other.string()}});
        run.take_in_edit();
        const std::string away = (typo ? "waiting for " : "reading ") + other.string();
        ASSERT_TRUE(wait_until([&] { return status_of(run.bus).message == away; }));
        std::string stale;
        for (int i = 1; i <= 2000; ++i) stale += "HIT stale-" + std::to_string(i) + "\n";
        append_file(log, stale);
        if (!typo) {
            append_file(other, "HIT other\n");
            expected.push_back("other");
            ASSERT_EQ(run.titles_once(expected.size()), expected);
        }

        run.edit_by_hand(Json{{"file", log.string()}});
        run.take_in_edit();
        ASSERT_TRUE(wait_until([&] { return status_of(run.bus).message == "reading " + log.string(); }));
        append_file(log, "HIT 2\n");
        expected.push_back("2");
        EXPECT_EQ(run.titles_once(expected.size()), expected);
    }
}

// The log is replaced (a new file renamed in) or cut and written again just after a hand edit of
// the log rules' settings: before the restart takes the edit in, or just after. Every line of the
// new log is published, once, in each of six trials.
TEST(LogRulesHost, ALogReplacedJustAfterAHandEditIsPublishedWhole) {
    TempFolder logs;
    const auto log = logs / "game.log";
    const std::string padding(60, '.');
    peers::write_file(log, "before " + padding + "\n");
    HitRules run(Json{{"file", log.string()}});
    plugin_host_start(run.host, "logrules");
    ASSERT_TRUE(wait_until([&] { return status_of(run.bus).message == "reading " + log.string(); }));

    struct Trial {
        bool replace;  // a new file renamed in; else the log is cut and written again, shorter
        bool before_restart;
    };
    const Trial trials[] = {{true, true}, {false, true}, {true, false}, {true, true}, {false, false}, {true, true}};
    std::vector<std::string> expected;
    int number = 0;
    for (const Trial& trial : trials) {
        ++number;
        SCOPED_TRACE(number);
        std::string lines;
        for (int i = 1; i <= 3; ++i) {
            const std::string word = std::to_string(number) + "." + std::to_string(i);
            // Replacements are longer than what a cut leaves, so that a cut always shortens the log.
            lines += "HIT " + word + (trial.replace ? " " + padding : "") + "\n";
            expected.push_back(word);
        }
        const auto change = [&] {
            if (trial.replace) {
                peers::place_file(log, lines);
            } else {
                peers::write_file(log, lines);
            }
        };
        run.edit_by_hand(Json{{"rules", HitRules::rules("hits " + std::to_string(number))}});
        if (trial.before_restart) change();
        run.take_in_edit();
        if (!trial.before_restart) change();
        ASSERT_EQ(run.titles_once(expected.size()), expected);
    }
    // Nothing of the last trial comes twice either: the next line is the next event.
    append_file(log, "HIT end\n");
    expected.push_back("end");
    EXPECT_EQ(run.titles_once(expected.size()), expected);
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
