/*
 * Tests the Bus state through its free functions: ordered plugin statistics capped at twenty ids,
 * game changes that publish events, per-id statuses, snapshots, and the JSON feed built from them.
 * Each test makes a fresh bus with bus_new, changes it through setters, and reads it back with
 * bus_snapshot, bus_feed_json or bus_feed_text. The feed is a filtered view. Statistics are merged
 * by label, with the earlier plugin winning, and hidden when a plugin's pattern does not match the
 * game name. Events are the last ten titled ones other than game.end. bus_feed_text is expected to
 * hand out the same text until something in the feed changes.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <thread>

#include "bus/bus.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// RE2::Quiet stops RE2 from logging errors for a pattern that fails to compile. The result is
// shared as a const RE2 so the bus can hold it.
Pattern pattern(const char* text) { return std::make_shared<const RE2>(text, RE2::Quiet); }

// Takes a fresh snapshot on each call, so the ids are in the bus's stored order at that moment.
std::vector<std::string> stats_ids(const Bus& bus) {
    std::vector<std::string> ids;
    for (const auto& [id, object] : bus_snapshot(bus).stats) ids.push_back(id);
    return ids;
}

// Renders each history event as "type title source", plus the data dump when there is one, so
// whole event lists compare as strings. For example: game.start Dota 2 core {"via":"process"}.
std::vector<std::string> types_and_titles(const Bus& bus) {
    std::vector<std::string> out;
    for (const Event& e : bus_snapshot(bus).history) {
        std::string line = e.type + " " + e.title + " " + e.source;
        if (e.data) line += " " + e.data->dump();
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(BusStats, TwentyEntriesInInsertionOrder) {
    Bus bus = bus_new();
    // p0 to p19 fill all twenty slots, so "extra" is a new id with no room and is dropped; the
    // last id stays p19.
    for (int i = 0; i < 20; ++i) bus_set_plugin_stats(bus, "p" + std::to_string(i), Json{{"n", i}});
    bus_set_plugin_stats(bus, "extra", Json{{"n", 99}});
    EXPECT_EQ(stats_ids(bus).size(), 20u);
    EXPECT_EQ(stats_ids(bus).back(), "p19");

    // Any of the twenty can still replace its object, in place.
    bus_set_plugin_stats(bus, "p3", Json{{"n", 33}});
    // Index 3 still holds p3 because replacing an existing id keeps its position.
    auto snap = bus_snapshot(bus);
    EXPECT_EQ(snap.stats[3].first, "p3");
    EXPECT_EQ(snap.stats[3].second, (Json{{"n", 33}}));

    // A removal closes the gap; the newcomer is appended at the end.
    bus_set_plugin_stats(bus, "p5", Json::object());
    bus_set_plugin_stats(bus, "memory:game.exe", Json{{"n", 21}});
    auto ids = stats_ids(bus);
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids[4], "p4");
    EXPECT_EQ(ids[5], "p6");
    EXPECT_EQ(ids.back(), "memory:game.exe");
}

// An empty object, no value, or JSON null removes the entry. Any other non-object value leaves the
// stored object as it was.
TEST(BusStats, RemovalForms) {
    struct Case {
        const char* name;
        std::optional<Json> value;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"empty object removes", Json::object(), {"a", "c"}},
        {"no object removes", std::nullopt, {"a", "c"}},
        {"null removes", Json(), {"a", "c"}},
        {"not an object is ignored", Json::array({1}), {"a", "b", "c"}},
        {"a number is ignored", Json(3), {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Bus bus = bus_new();
        for (const char* id : {"a", "b", "c"}) bus_set_plugin_stats(bus, id, Json{{"k", id}});
        bus_set_plugin_stats(bus, "b", c.value);
        EXPECT_EQ(stats_ids(bus), c.after) << c.name;
        // Removing an id that was never set changes nothing.
        bus_set_plugin_stats(bus, "nobody", std::nullopt);
        EXPECT_EQ(stats_ids(bus), c.after) << c.name;
    }
}

TEST(BusGame, StartAndEndEvents) {
    struct Step {
        const char* name;
        const char* via;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> events;
        std::string via;
    };
    // via is the snapshot's via after all steps. A repeated name (compared case-sensitively) is
    // ignored along with its via, and an empty name ends the current game.
    const Case cases[] = {
        {"none to a game", {{"Dota 2", "process"}}, {R"(game.start Dota 2 core {"via":"process"})"}, "process"},
        {"same name changes nothing, not even via",
         {{"Dota 2", "process"}, {"Dota 2", "obs"}},
         {R"(game.start Dota 2 core {"via":"process"})"},
         "process"},
        {"one game to another",
         {{"Dota 2", "process"}, {"Counter-Strike 2", "foreground"}},
         {R"(game.start Dota 2 core {"via":"process"})", "game.end Dota 2 core",
          R"(game.start Counter-Strike 2 core {"via":"foreground"})"},
         "foreground"},
        {"a game to nothing",
         {{"Dota 2", "process"}, {"", "none"}},
         {R"(game.start Dota 2 core {"via":"process"})", "game.end Dota 2 core"},
         "none"},
        {"nothing to nothing", {{"", "obs"}}, {}, "none"},
        {"names differ only in case", {{"osu!", "title"}, {"OSU!", "title"}},
         {R"(game.start osu! core {"via":"title"})", "game.end osu! core", R"(game.start OSU! core {"via":"title"})"},
         "title"},
    };
    for (const Case& c : cases) {
        Bus bus = bus_new();
        // A fresh bus reports via "none" before any game is set.
        EXPECT_EQ(bus_snapshot(bus).via, "none");
        for (const Step& s : c.steps) bus_set_game(bus, s.name, s.via);
        EXPECT_EQ(types_and_titles(bus), c.events) << c.label;
        EXPECT_EQ(bus_snapshot(bus).via, c.via) << c.label;
        // The game equals the last step's name even when that step was ignored, because it
        // repeated the current name.
        EXPECT_EQ(bus_snapshot(bus).game, c.steps.back().name) << c.label;
    }
}

TEST(BusStatus, LaterSetWinsAndStatusesAreOrderedById) {
    Bus bus = bus_new();
    bus_set_status(bus, "osu", true, "waiting");
    uint64_t first = bus_snapshot(bus).statuses["osu"].at;
    // The pause makes the second set's timestamp strictly later than the first, even for a
    // repeated identical status.
    std::this_thread::sleep_for(5ms);
    bus_set_status(bus, "osu", true, "waiting");
    bus_set_status(bus, "cs2", false, "off");
    bus_set_status(bus, "beatsaber", true, "receiving");
    auto snap = bus_snapshot(bus);
    EXPECT_GT(snap.statuses["osu"].at, first);
    std::vector<std::string> ids;
    // Statuses come out sorted by id, not in the order they were set.
    for (const auto& [id, status] : snap.statuses) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"beatsaber", "cs2", "osu"}));
    EXPECT_FALSE(snap.statuses["cs2"].ok);
    bus_clear_status(bus, "cs2");
    // Clearing an unknown id is a no-op, so only cs2 is gone and two statuses remain.
    bus_clear_status(bus, "missing");
    EXPECT_EQ(bus_snapshot(bus).statuses.size(), 2u);
}

TEST(BusStatus, SetIfAbsentKeepsAnExistingStatus) {
    Bus bus = bus_new();
    // Returns true only when it created the status. Below, it returns false and leaves the
    // existing message and ok unchanged.
    EXPECT_TRUE(bus_set_status_if_absent(bus, "detect", true, "running"));
    EXPECT_EQ(bus_snapshot(bus).statuses["detect"].message, "running");
    bus_set_status(bus, "detect", true, "Counter-Strike 2 (process)");
    EXPECT_FALSE(bus_set_status_if_absent(bus, "detect", true, "running"));
    auto status = bus_snapshot(bus).statuses["detect"];
    EXPECT_EQ(status.message, "Counter-Strike 2 (process)");
    EXPECT_TRUE(status.ok);
}

TEST(BusSnapshot, IsADeepCopy) {
    Bus bus = bus_new();
    bus_set_plugin_stats(bus, "a", Json{{"Kills", 1}});
    bus_publish(bus, Json{{"type", "x"}, {"data", {{"k", 1}}}});
    auto snap = bus_snapshot(bus);
    // These writes go to the snapshot's own copies; the bus read again below still holds the
    // original values.
    snap.stats[0].second["Kills"] = 2;
    snap.history[0].data = Json{{"k", 2}};
    snap.game = "changed";
    auto again = bus_snapshot(bus);
    EXPECT_EQ(again.stats[0].second["Kills"], 1);
    EXPECT_EQ(*again.history[0].data, (Json{{"k", 1}}));
    EXPECT_EQ(again.game, "");
}

TEST(BusFeed, EmptyBus) {
    Bus bus = bus_new();
    // With nothing set, the feed has exactly these four keys, in this order.
    EXPECT_EQ(json_dump(bus_feed_json(bus)), R"({"game":"","text":"","stats":{},"events":[]})");
}

TEST(BusFeed, AppKeyOnlyWhenSetAndLast) {
    Bus bus = bus_new();
    bus_set_scene_text(bus, "Scene: Gameplay");
    // The app key is appended after events, and only while the app is non-empty.
    bus_set_app(bus, "570");
    EXPECT_EQ(json_dump(bus_feed_json(bus)),
              R"({"game":"","text":"Scene: Gameplay","stats":{},"events":[],"app":"570"})");
    bus_set_app(bus, "");
    EXPECT_FALSE(bus_feed_json(bus).contains("app"));
}

// This publishes 37 events: "old", then a kill, a game.end and an untitled one for each of twelve
// rounds. game.end and empty titles are left out, so the feed keeps K2 to K11 and drops K0, K1 and
// "old".
TEST(BusFeed, EventsAreTheLastTenTitledOnesWithoutGameEnd) {
    Bus bus = bus_new();
    bus_publish(bus, Json{{"type", "old"}, {"title", "Old"}});
    for (int i = 0; i < 12; ++i) {
        bus_publish(bus, Json{{"type", "kill"}, {"title", "K" + std::to_string(i)}, {"source", "cs2"},
                              {"data", 1}, {"icon", "skull"}});
        bus_publish(bus, Json{{"type", "game.end"}, {"title", "Dota 2"}});
        bus_publish(bus, Json{{"type", "quiet"}, {"title", ""}, {"text", "hidden"}});
    }
    Json events = bus_feed_json(bus)["events"];
    ASSERT_EQ(events.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(events[i]["title"], "K" + std::to_string(i + 2));
    Json first = events[0];
    first.erase("at");
    // The id counts every published event, hidden ones included: old=1, K0=2, end=3, quiet=4,
    // K1=5, end=6, quiet=7, K2=8. source and data are not copied into feed events, and "at" is
    // erased because it varies.
    EXPECT_EQ(first.dump(), R"({"id":8,"type":"kill","title":"K2","icon":"skull"})");
}

TEST(BusFeed, FirstPluginWinsALabel) {
    Bus bus = bus_new();
    bus_set_plugin_stats(bus, "first", Json{{"Kills", 3}, {"Deaths", 1}});
    bus_set_plugin_stats(bus, "second", Json{{"Kills", 9}, {"kills", 8}, {"Assists", 2}});
    // Labels merge in plugin order with case-sensitive keys. The second plugin's "Kills" loses to
    // the first, while "kills" is a separate label and stays.
    EXPECT_EQ(json_dump(bus_feed_json(bus)["stats"]), R"({"Kills":3,"Deaths":1,"kills":8,"Assists":2})");
    // Replacing the first plugin's object keeps its place, so it still wins.
    bus_set_plugin_stats(bus, "first", Json{{"Kills", 4}});
    // The replacement has no Deaths, so that label disappears from the feed.
    EXPECT_EQ(json_dump(bus_feed_json(bus)["stats"]), R"({"Kills":4,"kills":8,"Assists":2})");
}

// A plugin with a pattern shows its statistics only when the pattern matches somewhere in the game
// name; a plugin without one always shows. "^$" matches only the empty name, and leading bytes
// that are not valid UTF-8 do not prevent a match.
TEST(BusFeed, PatternGatesStatistics) {
    struct Case {
        const char* game;
        const char* expected_stats;
    };
    const Case cases[] = {
        {"EVE Online", R"({"Always":1,"Isk":5})"},
        {"eve online - Tranquility", R"({"Always":1,"Isk":5})"},
        {"Path of Exile 2", R"({"Always":1,"Level":90})"},
        {"Dota 2", R"({"Always":1})"},
        {"", R"({"Always":1,"Empty":1})"},
        {"\xff\xfe EVE ONLINE", R"({"Always":1,"Isk":5})"},
    };
    for (const Case& c : cases) {
        Bus bus = bus_new();
        bus_set_pattern(bus, "eve", pattern("(?i)eve online"));
        bus_set_pattern(bus, "poe", pattern("(?i)path of exile"));
        bus_set_pattern(bus, "anything", pattern("^$"));
        bus_set_plugin_stats(bus, "always", Json{{"Always", 1}});
        bus_set_plugin_stats(bus, "eve", Json{{"Isk", 5}});
        bus_set_plugin_stats(bus, "poe", Json{{"Level", 90}});
        bus_set_plugin_stats(bus, "anything", Json{{"Empty", 1}});
        bus_set_game(bus, c.game, "process");
        EXPECT_EQ(json_dump(bus_feed_json(bus)["stats"]), c.expected_stats) << c.game;
        // Hidden statistics stay on the bus.
        EXPECT_EQ(bus_snapshot(bus).stats.size(), 4u);
    }
}

TEST(BusFeed, ReplacingOrRemovingAPatternTakesEffect) {
    Bus bus = bus_new();
    bus_set_game(bus, "Dota 2", "process");
    bus_set_plugin_stats(bus, "eve", Json{{"Isk", 5}});
    // A pattern set after the statistics still gates them.
    bus_set_pattern(bus, "eve", pattern("(?i)eve online"));
    EXPECT_EQ(bus_feed_json(bus)["stats"].size(), 0u);
    bus_set_pattern(bus, "eve", pattern("(?i)dota"));
    EXPECT_EQ(bus_feed_json(bus)["stats"].size(), 1u);
    bus_set_pattern(bus, "eve", pattern("(?i)eve online"));
    // Removing the pattern with nullptr makes the statistics always visible again, even though the
    // last pattern did not match.
    bus_set_pattern(bus, "eve", nullptr);
    EXPECT_EQ(bus_feed_json(bus)["stats"].size(), 1u);
}

TEST(BusFeed, StartEventsShowEndEventsDoNot) {
    Bus bus = bus_new();
    bus_set_game(bus, "Dota 2", "process");
    bus_set_game(bus, "Counter-Strike 2", "obs");
    Json feed = bus_feed_json(bus);
    Json events = feed["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["title"], "Dota 2");
    EXPECT_EQ(events[1]["title"], "Counter-Strike 2");
    // game.start events carry via data on the bus, but feed events omit data.
    EXPECT_FALSE(events[1].contains("data"));
    EXPECT_EQ(feed["game"], "Counter-Strike 2");
}

// The served text is made once per change: every change that alters the feed shows in the next
// text, and with no change the same text is handed out again.
TEST(BusFeed, TheTextFollowsEveryChangeAndIsSharedBetweenThem) {
    Bus bus = bus_new();
    bus_set_plugin_stats(bus, "eve", Json{{"Isk", 5}});
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"publish", [&] { bus_publish(bus, Json{{"type", "kill"}, {"title", "Kill"}}); }},
        {"stats", [&] { bus_set_plugin_stats(bus, "cs2", Json{{"Kills", 1}}); }},
        {"stats removed", [&] { bus_set_plugin_stats(bus, "cs2", std::nullopt); }},
        {"game", [&] { bus_set_game(bus, "Dota 2", "process"); }},
        {"app", [&] { bus_set_app(bus, "obs"); }},
        {"scene text", [&] { bus_set_scene_text(bus, "Gameplay · LIVE"); }},
        {"pattern hides", [&] { bus_set_pattern(bus, "eve", pattern("(?i)eve online")); }},
        {"pattern removed", [&] { bus_set_pattern(bus, "eve", nullptr); }},
    };
    // The handle from before any change; each loop turn compares against the previous one.
    auto text = bus_feed_text(bus);
    for (const auto& [name, change] : changes) {
        change();
        auto next = bus_feed_text(bus);
        EXPECT_NE(*next, *text) << name;
        EXPECT_EQ(*next, json_dump(bus_feed_json(bus))) << name;
        // Asking again without a change returns an equal handle, not just equal text.
        EXPECT_EQ(bus_feed_text(bus), next) << name;  // unchanged: the same shared text
        text = next;
    }
    // A status is not part of the feed.
    bus_set_status(bus, "eve", true, "running");
    // The status change leaves the feed alone, so the last handle is returned again.
    EXPECT_EQ(bus_feed_text(bus), text);
}
