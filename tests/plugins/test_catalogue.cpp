/*
 * Checks the plugin catalogue against an expected table. `build_plugin_list` must return one
 * plugin per row, in the table's order, with the id, name, kind, platforms, consent, consent key
 * and window-title pattern the row gives. Each plugin must also have a non-empty description and
 * default settings that hold `enabled`. Further tests pin a few exact texts, keep "Windows" out of
 * every text, and run the title patterns against sample window titles. They also check that each
 * call of `default_settings` gives an object of its own.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>

#include "plugins/catalogue_info.h"

using namespace quorrel;

namespace {
// One expected plugin. The fields are compared one by one with the plugin at the same index in
// `build_plugin_list`.
struct Row {
    const char* id;
    const char* name;
    PluginKind kind;
    std::vector<std::string> platforms;
    const char* pattern;  // nullptr: none
    // Only whether `consent_text` has a value is compared here, not the text itself.
    bool consent;
    // Compared as-is with `consent_key()`; only "valorant" uses a key other than "allowed".
    const char* consent_key;
};

// The order matters. The test walks this table and the built list by the same index, so a new
// plugin needs a row at the same position as in the catalogue.
const std::vector<Row> kRows = {
    {"detect", "Game detection", PluginKind::Core, {}, nullptr, false, "allowed"},
    {"cs2", "Counter-Strike 2", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"dbd", "Dead by Daylight (window reader)", PluginKind::Game, {"windows", "linux"}, nullptr, true, "allowed"},
    {"dota2", "Dota 2", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"lol", "League of Legends", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"valorant", "VALORANT (live score)", PluginKind::Game, {}, nullptr, true, "allowedMatchService"},
    {"rocketleague", "Rocket League", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"f1", "EA F1 (UDP telemetry)", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"osu", "osu! (tosu)", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"beatsaber", "Beat Saber (HTTP Status)", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"automations", "Automations", PluginKind::Automation, {}, nullptr, false, "allowed"},
    {"chatbot", "Chat bot (Twitch)", PluginKind::Automation, {}, nullptr, false, "allowed"},
    {"ai", "AI helper", PluginKind::Ai, {}, nullptr, false, "allowed"},
    {"minecraft", "Minecraft (Java)", PluginKind::Game, {}, "(?i)minecraft", false, "allowed"},
    {"poe", "Path of Exile 1 / 2", PluginKind::Game, {"windows", "linux"}, "(?i)path of exile", false, "allowed"},
    {"elite", "Elite Dangerous", PluginKind::Game, {"windows", "linux"}, "(?i)elite dangerous", false, "allowed"},
    {"hearthstone", "Hearthstone", PluginKind::Game, {"windows", "linux"}, "(?i)hearthstone", false, "allowed"},
    {"eve", "EVE Online", PluginKind::Game, {"windows", "macos", "linux"}, "(?i)eve online", false, "allowed"},
    {"logrules", "Log rules (any game)", PluginKind::Game, {}, nullptr, false, "allowed"},
    {"memory", "Memory reader (offline games)", PluginKind::Game, {"windows", "linux"}, nullptr, false, "allowed"},
};
}  // namespace

TEST(Catalogue, TwentyPluginsInOrderWithTheirDescriptors) {
    auto plugins = build_plugin_list();
    // The size check comes first, so a plugin too many or too few fails here rather than as a run
    // of mismatched rows.
    ASSERT_EQ(plugins.size(), kRows.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < kRows.size(); ++i) {
        const auto& row = kRows[i];
        const auto& p = *plugins[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(p.id(), row.id);
        // `insert` returns false for an id already seen, which catches two plugins with the same
        // id.
        EXPECT_TRUE(seen.insert(p.id()).second);
        EXPECT_EQ(p.name(), row.name);
        EXPECT_EQ(p.kind(), row.kind);
        EXPECT_EQ(p.platforms(), row.platforms);
        EXPECT_EQ(p.consent_text().has_value(), row.consent);
        EXPECT_EQ(p.consent_key(), row.consent_key);
        EXPECT_FALSE(p.description().empty());
        // Patterns are compared by their source text through `pattern()`. An equivalent regex
        // written differently would still fail.
        auto pattern = p.window_title_pattern();
        if (row.pattern) {
            ASSERT_NE(pattern, nullptr);
            EXPECT_EQ(pattern->pattern(), row.pattern);
        } else {
            EXPECT_EQ(pattern, nullptr);
        }
        Json defaults = p.default_settings();
        ASSERT_TRUE(defaults.is_object());
        ASSERT_TRUE(defaults.contains("enabled"));
        // Only these two ids default to `enabled` true; every other plugin must default to false.
        bool on_by_default = p.id() == "detect" || p.id() == "automations";
        EXPECT_EQ(defaults["enabled"], on_by_default);
    }
}

TEST(Catalogue, ExactTextsOfSelectedDescriptors) {
    EXPECT_EQ(plugin_info("detect").description,
              "Finds the game from what OBS captures or the running programs. Add your own games in games.json in "
              "the config folder.");
    EXPECT_EQ(plugin_info("eve").description,
              "Damage dealt and received and kills from the newest Gamelog. Set logsDir if Documents moved (OneDrive).");
    EXPECT_EQ(plugin_info("logrules").description,
              "Turn lines of any game's log file into events and counters with your own regexes. Config: file or dir "
              "+ pattern, rules [{regex, type, title, stat}].");
    // Only the first 60 characters of the consent text are pinned here; its ending is checked
    // separately below.
    EXPECT_EQ(plugin_info("valorant").consent_text->substr(0, 60),
              "This plugin reads the Riot Client's connection file on this ");
    EXPECT_TRUE(plugin_info("valorant").consent_text->ends_with("so using them is your call. Allow it?"));
    EXPECT_TRUE(plugin_info("dbd").consent_text->ends_with("so using it is your call."));
}

TEST(Catalogue, TheWindowReaderSaysWhereThisBuildGetsItsPicture) {
    // On Linux the window reader's picture comes from the X server; no text credits another system
    // with what this build does.
    EXPECT_NE(plugin_info("dbd").description.find("It asks the X server for the window's picture"), std::string::npos);
    EXPECT_NE(plugin_info("dbd").consent_text->find("asks the X server for a picture of the Dead by Daylight window"),
              std::string::npos);
    // `find` is case-sensitive, so only the capitalised word "Windows" is ruled out in each
    // description and each consent text.
    for (const auto& info : plugin_infos()) {
        SCOPED_TRACE(info.id);
        EXPECT_EQ(info.description.find("Windows"), std::string::npos);
        if (info.consent_text) {
            EXPECT_EQ(info.consent_text->find("Windows"), std::string::npos);
        }
    }
}

TEST(Catalogue, PatternsMatchGameNamesCaseInsensitively) {
    auto plugins = build_plugin_list();
    // Returns an empty `PluginPtr` when no plugin has the id.
    auto find = [&](const std::string& id) {
        for (auto& p : plugins)
            if (p->id() == id) return p;
        return PluginPtr{};
    };
    // `PartialMatch` finds the pattern anywhere in the title, so "Path of Exile 2" and "MINECRAFT
    // 1.20" match through the case-insensitive `(?i)` flag.
    EXPECT_TRUE(RE2::PartialMatch("EVE Online", *find("eve")->window_title_pattern()));
    EXPECT_TRUE(RE2::PartialMatch("Path of Exile 2", *find("poe")->window_title_pattern()));
    EXPECT_TRUE(RE2::PartialMatch("MINECRAFT 1.20", *find("minecraft")->window_title_pattern()));
    EXPECT_FALSE(RE2::PartialMatch("Counter-Strike 2", *find("minecraft")->window_title_pattern()));
}

// Each call of `default_settings` must give a fresh object. Keys written into one copy, changed or
// added, must not show up in the next call's result.
TEST(Catalogue, DefaultSettingsAreIndependentObjects) {
    auto plugins = build_plugin_list();
    for (const auto& p : plugins) {
        Json a = p->default_settings();
        a["enabled"] = "changed";
        a["extra"] = 1;
        Json b = p->default_settings();
        EXPECT_NE(b["enabled"], "changed") << p->id();
        EXPECT_FALSE(b.contains("extra")) << p->id();
    }
}
