/*
 * Checks the stats panel's text helpers against fixed cases and a real bus: how old an event
 * reads, a game's initials, which catalogue plugin a game maps to, each event type's icon, label
 * and colour, the merged live stats and the now-playing lines. The age cases pass a set now to
 * ui_age_text_at, while one test uses ui_age_text on real bus stamps to show the system clock is
 * read. Plugin lookup runs over build_plugin_list, so its cases rest on the catalogue's names and
 * order. The session line counts from the snapshot's events_published, not from the kept history.
 */
#include <gtest/gtest.h>

#include "bus/bus.h"
#include "plugins/catalogue_info.h"
#include "ui/stats_panel.h"

using namespace quorrel;

TEST(UiAgeText, EdgesOfEachUnit) {
    const int64_t now = 1'700'000'000'000;
    struct Case {
        int64_t elapsed;
        const char* text;
    };
    // Under 2 s reads now; seconds, minutes and hours are cut down rather than rounded, so 59999
    // ms is 59s; hours go on past 24 with no day unit, and a stamp after now also reads now.
    const Case cases[] = {
        {0, "now"},           {1999, "now"},         {2000, "2s ago"},        {59999, "59s ago"},
        {60000, "1m ago"},    {3599999, "59m ago"},  {3600000, "1h ago"},     {86'400'000, "24h ago"},
        {-1, "now"},          {-3'600'000, "now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui_age_text_at(static_cast<uint64_t>(now - c.elapsed), now), c.text) << c.elapsed;
    EXPECT_EQ(ui_age_text_at(5, -1), "now") << "a clock before 1970";
    EXPECT_EQ(ui_age_text_at(0, 0), "now");
}

TEST(UiAgeText, TheSystemClockIsUsed) {
    Bus bus = bus_new();
    // The event's at stamp is in milliseconds, as 7'200'000 reading two hours shows.
    auto event = bus_publish(bus, event_object("kill", "Ace"));
    ASSERT_TRUE(event);
    EXPECT_EQ(ui_age_text(event->at), "now");
    EXPECT_EQ(ui_age_text(event->at - 7'200'000), "2h ago");
    EXPECT_EQ(ui_age_text(event->at + 60'000), "now") << "stamped in the future";
}

TEST(UiGameInitials, WordsThatBeginWithALetterOrDigit) {
    struct Case {
        const char* game;
        const char* initials;
    };
    // Words split on any whitespace, Unicode spaces included, but not on hyphens, so
    // Counter-Strike is one word; only words starting with a letter or digit count, three at most,
    // each initial upper-cased in full Unicode, and invalid bytes are passed over.
    const Case cases[] = {
        {"League of Legends", "LOL"},
        {"Counter-Strike 2", "C2"},
        {"one two three four five", "OTT"},
        {"(Beta) Star Citizen", "SC"},
        {"  ", ""},
        {"", ""},
        {"\xE3\x80\x80\xC3\xA9lite\xE2\x80\x83\xC3\x9F\xC3\xBC", "\xC3\x89SS"},  // ideographic and em spaces; ß becomes SS
        {"- - - x", "X"},
        {"\xD0\xB2\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0 \xD0\xB8 \xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x92\xD0\x98\xD0\x9C"},
        {"\xFF\xFE broken", "B"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_game_initials(c.game), c.initials) << c.game;
}

TEST(UiPluginGameKey, CatalogueNames) {
    struct Case {
        const char* name;
        const char* key;
    };
    // The key is the lowercased name up to its first digit or opening parenthesis, trailing spaces
    // dropped: "EA F1" keeps "ea f" and "2048" keeps nothing; non-ASCII letters are lowercased
    // too.
    const Case cases[] = {
        {"Counter-Strike 2", "counter-strike"},
        {"Dota 2", "dota"},
        {"Path of Exile 1 / 2", "path of exile"},
        {"Dead by Daylight (window reader)", "dead by daylight"},
        {"VALORANT (live score)", "valorant"},
        {"osu! (tosu)", "osu!"},
        {"EA F1 (UDP telemetry)", "ea f"},
        {"Game detection", "game detection"},
        {"2048", ""},
        {"\xC3\x84RGER 3", "\xC3\xA4rger"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_plugin_game_key(c.name), c.key) << c.name;
}

TEST(UiFindPluginForGame, PrefixesEitherWayInCatalogueOrder) {
    const std::vector<PluginPtr> plugins = build_plugin_list();
    // A missing name yields a message in place of an id, so the comparison fails and shows which
    // plugin is absent.
    const auto id_named = [&](const std::string& name) {
        for (const auto& plugin : plugins)
            if (plugin->name() == name) return plugin->id();
        return std::string("(no plugin named " + name + ")");
    };
    struct Case {
        const char* game;
        std::optional<std::string> id;
    };
    // The game is trimmed and compared without case; a plugin matches when its key or the game is
    // a prefix of the other, and the first in catalogue order wins, as "D" picks Dead by Daylight;
    // a blank game matches nothing.
    const Case cases[] = {
        {"Counter-Strike 2", id_named("Counter-Strike 2")},
        {"  COUNTER-STRIKE  ", id_named("Counter-Strike 2")},
        {"Dota 2 Reborn beta", id_named("Dota 2")},
        {"D", id_named("Dead by Daylight (window reader)")},
        {"Path of Exile 2", id_named("Path of Exile 1 / 2")},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"Stardew Valley", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_find_plugin_for_game(plugins, c.game), c.id) << c.game;
}

TEST(UiEventStyle, EveryRowAndTheRest) {
    const SkinPalette p = ui_palette_for_skin("Neon");
    struct Case {
        const char* type;
        UiEventStyle style;
    };
    // Types match exactly and with case, so "Kill", "win " and any unlisted type fall to info,
    // EVENT and muted.
    const Case cases[] = {
        {"win", {"trophy", "WIN", p.warn}},          {"round.win", {"trophy", "WIN", p.warn}},
        {"match.win", {"trophy", "WIN", p.warn}},    {"kill", {"crosshair", "KILL", p.error}},
        {"multikill", {"crosshair", "KILL", p.error}}, {"death", {"skull", "DEATH", p.error}},
        {"loss", {"skull", "DEATH", p.error}},       {"clip", {"clapperboard", "CLIP", p.accent2}},
        {"obs.replay", {"clapperboard", "CLIP", p.accent2}}, {"game.start", {"play", "START", p.accent2}},
        {"match.start", {"play", "START", p.accent2}}, {"round.start", {"play", "START", p.accent2}},
        {"level.up", {"star", "UNLOCK", p.ok}},      {"achievement", {"star", "UNLOCK", p.ok}},
        {"highlight", {"star", "UNLOCK", p.ok}},     {"game.end", {"flag", "END", p.muted}},
        {"match.end", {"flag", "END", p.muted}},     {"recap", {"sparkles", "AI", p.ok}},
        {"ai.answer", {"sparkles", "AI", p.ok}},     {"chat.scare", {"info", "EVENT", p.muted}},
        {"Kill", {"info", "EVENT", p.muted}},        {"win ", {"info", "EVENT", p.muted}},
        {"", {"info", "EVENT", p.muted}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_event_style(c.type, p), c.style) << c.type;
}

TEST(UiMergedStats, TheFeedsMergeInKeyOrderAndValueTexts) {
    Bus bus = bus_new();
    // With no feeds the merge is an empty object.
    EXPECT_EQ(ui_merged_stats(bus), Json::object());
    bus_set_plugin_stats(bus, "cs2", Json{{"kills", 12}, {"map", "de_dust2"}, {"alive", true}});
    bus_set_plugin_stats(bus, "other", Json{{"kills", 99}, {"team", Json{{"ct", 8}}}});
    Json stats = ui_merged_stats(bus);
    std::vector<std::string> keys, texts;
    for (const auto& [key, value] : stats.items()) {
        keys.push_back(key);
        texts.push_back(ui_stat_value_text(value));
    }
    // Keys keep their order of first appearance, cs2's before other's, and for the duplicate kills
    // the cs2 value 12 is kept.
    EXPECT_EQ(keys, (std::vector<std::string>{"kills", "map", "alive", "team"}));
    // Strings show without quotes; every other value as compact JSON, null and arrays included.
    EXPECT_EQ(texts, (std::vector<std::string>{"12", "de_dust2", "true", "{\"ct\":8}"}));
    EXPECT_EQ(ui_stat_value_text(Json(nullptr)), "null");
    EXPECT_EQ(ui_stat_value_text(Json::array({1, "a"})), "[1,\"a\"]");
}

// The session's events are every event published since start, not the last 30 the bus keeps:
// game starts and ends and events without a title count too.
TEST(UiNowPlayingSummary, EveryEventOfTheSessionIsCounted) {
    Bus bus = bus_new();
    bus_set_game(bus, "Counter-Strike 2", "process");
    // Even i carries the title Ace, odd i an empty title, and both are published.
    for (int i = 0; i < 397; ++i) ASSERT_TRUE(bus_publish(bus, event_object("kill", i % 2 == 0 ? "Ace" : "")));
    bus_set_game(bus, "Dota 2", "process");
    const BusSnapshot snapshot = bus_snapshot(bus);
    ASSERT_EQ(snapshot.history.size(), 30u);
    // 400 = 397 kills plus the game events the two bus_set_game calls publish, while the history
    // keeps only 30.
    EXPECT_EQ(ui_now_playing_session_text(snapshot, 0), "400 events this session \xC2\xB7 0 live stats");
    // A refused publish leaves the count at 400; the stats count is taken straight from the second
    // argument.
    EXPECT_FALSE(bus_publish(bus, Json{{"type", 7}})) << "refused: no event";
    EXPECT_EQ(ui_now_playing_session_text(bus_snapshot(bus), 3), "400 events this session \xC2\xB7 3 live stats");
}

TEST(UiNowPlayingSummary, CountsAgreeWithTheirWords) {
    struct Case {
        uint64_t events;
        std::size_t stats;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0 events this session \xC2\xB7 0 live stats"},
        {1, 1, "1 event this session \xC2\xB7 1 live stat"},
        {2, 2, "2 events this session \xC2\xB7 2 live stats"},
    };
    // The nouns are singular at exactly 1 and plural otherwise, 0 included.
    for (const auto& c : cases) {
        BusSnapshot snapshot;
        snapshot.events_published = c.events;
        EXPECT_EQ(ui_now_playing_session_text(snapshot, c.stats), c.text);
    }
    // With no game the line reads Between games whatever the source count.
    EXPECT_EQ(ui_now_playing_status_text("", 3), "Between games");
    EXPECT_EQ(ui_now_playing_status_text("Dota 2", 0), "In game \xC2\xB7 0 sources live");
    EXPECT_EQ(ui_now_playing_status_text("Dota 2", 1), "In game \xC2\xB7 1 source live");
    EXPECT_EQ(ui_now_playing_status_text("Dota 2", 2), "In game \xC2\xB7 2 sources live");
}
