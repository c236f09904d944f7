// Path of Exile's Client.txt lines: which are recognised, and what each does to the zone, act,
// level, deaths and whispers the statistics show.
#include <gtest/gtest.h>

#include "plugins/poe/poe_lines.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using log_plugin_test::update_text;

// Prefixes a message with an INFO Client tag; the recognised notices below all carry this tag.
std::string client(const std::string& message) {
    return "2024/05/01 20:15:03 1234567 cff94598 [INFO Client 1234] " + message;
}
// The DEBUG Client tag is the one the "Generating level" lines carry.
std::string debug(const std::string& message) {
    return "2024/05/01 20:15:03 1234567 b8b5d8c3 [DEBUG Client 1234] " + message;
}
// Builds the line that names an area level and code.
std::string area(const std::string& level, const std::string& code) {
    return debug("Generating level " + level + " area \"" + code + "\" with seed 3612371281");
}

// Flattens a parsed line into one string so each table row compares as text. Any alternative not
// named before the last return prints "whisper".
std::string describe(const std::optional<PoeLine>& line) {
    if (!line) return "none";
    auto number = [](std::optional<uint32_t> n) { return n ? std::to_string(*n) : std::string("none"); };
    if (auto* a = std::get_if<PoeAreaGenerated>(&*line))
        return "area " + a->area_code + " act " + number(a->act) + " level " + std::to_string(a->area_level);
    if (auto* z = std::get_if<PoeZoneEntered>(&*line)) return "entered " + z->zone;
    if (auto* l = std::get_if<PoeLevelUp>(&*line))
        return "level " + l->character + " | " + l->character_class + " | " + std::to_string(l->level);
    if (auto* s = std::get_if<PoeSlain>(&*line)) return "slain " + s->character;
    return "whisper";
}

// The act is the leading number of a "<n>_" area code: "1_1_town" gives 1, "10_2" gives 10 and
// "0_x" gives 0. "G2_3" gives 2 with its G prefix, while "123_1" and named areas give none.
TEST(PoeParseLine, RecognisedLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {area("1", "1_1_town"), "area 1_1_town act 1 level 1"},
        {area("16", "G2_3"), "area G2_3 act 2 level 16"},
        {area("67", "10_2"), "area 10_2 act 10 level 67"},
        {area("2", "0_x"), "area 0_x act 0 level 2"},
        {area("68", "MapWorldsStrand"), "area MapWorldsStrand act none level 68"},
        {area("1", "HideoutFelled"), "area HideoutFelled act none level 1"},
        {area("1", "123_1"), "area 123_1 act none level 1"},
        {area("4294967295", "1_1_1"), "area 1_1_1 act 1 level 4294967295"},
        {area("4294967296", "1_1_1"), "none"},  // the area level does not fit 32 bits
        {area("000012", "1_1_1"), "area 1_1_1 act 1 level 12"},
        {client(": You have entered Lioneye's Watch."), "entered Lioneye's Watch"},
        {client(": You have entered The Twilight Strand"), "entered The Twilight Strand"},
        {client(": Kalandra (Witch) is now level 12"), "level Kalandra | Witch | 12"},
        {client(": Kalandra (Witch) is now level 4294967296"), "none"},
        {client(": Kalandra has been slain."), "slain Kalandra"},
        {client(": Kalandra has been slain"), "slain Kalandra"},
        {client("@From Troll: wtb your wand"), "whisper"},
        {client("@To Troll: sold, sorry"), "none"},
        // Chat of other players never passes for a notice of the game.
        {client("#Troll: ] : You have entered FAKE ZONE"), "none"},
        {client("Troll: ] : You have entered FAKE ZONE"), "none"},
        {client("%Troll: ] : Kalandra (Witch) is now level 99"), "none"},
        {client("$Troll: Generating level 1 area \"1_1_1\""), "none"},
        {client("@From Troll: ] : Kalandra has been slain"), "whisper"},
        {client("&Troll: ] @From Ann: hi"), "none"},
        // Lines without the bracketed tag, and other notices.
        {": You have entered Lioneye's Watch.", "none"},
        {client(": AFK mode is now ON."), "none"},
        {client(""), "none"},
        {"", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(poe_parse_line(c.line)), c.expected) << c.line;
}

// An entered zone gives an objective event, and every recognised line then gives fresh statistics.
// An unrecognised line gives nothing at all, as the level that overflows shows.
TEST(PoeApplyLine, StateEventsAndStatistics) {
    using Out = std::vector<std::string>;
    struct Step {
        std::string line;
        Out expected;
    };
    struct Case {
        std::string name;
        std::string character;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"zones and acts",
         "",
         {{client(": You have entered Lioneye's Watch."),
           {R"({"type":"objective","source":"poe","title":"Lioneye's Watch"})",
            R"(stats {"Zone":"Lioneye's Watch","Deaths":0,"Whispers":0})"}},
          {area("1", "1_1_town"), {R"(stats {"Zone":"Lioneye's Watch","Act":1,"Deaths":0,"Whispers":0})"}},
          {area("16", "G2_3"), {R"(stats {"Zone":"Lioneye's Watch","Act":2,"Deaths":0,"Whispers":0})"}},
          {area("67", "10_2"), {R"(stats {"Zone":"Lioneye's Watch","Act":10,"Deaths":0,"Whispers":0})"}},
          {area("68", "MapWorldsStrand"), {R"(stats {"Zone":"Lioneye's Watch","Deaths":0,"Whispers":0})"}},
          {area("2", "0_x"), {R"(stats {"Zone":"Lioneye's Watch","Deaths":0,"Whispers":0})"}},
          {area("4294967296", "1_1_1"), {}}}},
        {"level-ups, deaths and whispers",
         "",
         {{client(": Kalandra (Witch) is now level 12"),
           {R"({"type":"level.up","source":"poe","title":"Kalandra is now level 12","text":"Witch"})",
            R"(stats {"Zone":"","Level":12,"Deaths":0,"Whispers":0})"}},
          {client(": Kalandra has been slain."),
           {R"({"type":"death","source":"poe","title":"Kalandra has been slain"})",
            R"(stats {"Zone":"","Level":12,"Deaths":1,"Whispers":0})"}},
          {client("@From Troll: wtb your wand"), {R"(stats {"Zone":"","Level":12,"Deaths":1,"Whispers":1})"}},
          {client(": Kalandra (Witch) is now level 4294967296"), {}}}},
        {"the character filter",
         "Kalandra",
         {{client(": Marcus (Duelist) is now level 30"), {R"(stats {"Zone":"","Deaths":0,"Whispers":0})"}},
          {client(": Marcus has been slain."), {R"(stats {"Zone":"","Deaths":0,"Whispers":0})"}},
          {client(": kalandra has been slain."), {R"(stats {"Zone":"","Deaths":0,"Whispers":0})"}},
          {client(": Kalandra (Witch) is now level 31"),
           {R"({"type":"level.up","source":"poe","title":"Kalandra is now level 31","text":"Witch"})",
            R"(stats {"Zone":"","Level":31,"Deaths":0,"Whispers":0})"}}}},
        {"chat cannot move the zone or count a death",
         "",
         {{client("#Troll: ] : You have entered FAKE ZONE"), {}},
          {client("@From Troll: ] : Kalandra has been slain"), {R"(stats {"Zone":"","Deaths":0,"Whispers":1})"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PoeState state;
        state.character = c.character;
        for (const auto& step : c.steps)
            EXPECT_EQ(update_text(poe_apply_line(state, step.line)), step.expected) << step.line;
    }
}

// Act and Level appear only when they are set and not zero; Zone, Deaths and Whispers always
// appear, in that key order.
TEST(PoeStats, ActAndLevelOnlyWhenKnownAndNotZero) {
    PoeState state;
    EXPECT_EQ(json_dump(poe_stats(state)), R"({"Zone":"","Deaths":0,"Whispers":0})");
    state.act = 0;
    state.level = 0;
    EXPECT_EQ(json_dump(poe_stats(state)), R"({"Zone":"","Deaths":0,"Whispers":0})");
    // The fields are given in order: zone, act, level, deaths, whispers, character.
    state = PoeState{"Aspirants' Plaza", 3u, 44u, 5, 6, ""};
    EXPECT_EQ(json_dump(poe_stats(state)), R"({"Zone":"Aspirants' Plaza","Act":3,"Level":44,"Deaths":5,"Whispers":6})");
}

}  // namespace
}  // namespace quorrel
