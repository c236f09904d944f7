// The osu! message mapping: tosu state messages shaped as its second-generation feed sends them.
#include <gtest/gtest.h>

#include "plugins/osu/osu_mapping.h"
#include "plugins/official/feed_update_text.h"

namespace quorrel {
namespace {

using Lines = std::vector<std::string>;

// Members passed as null are left out of the beatmap, so the cases can tell a missing member from
// an empty or mistyped one.
Json map(const Json& artist, const Json& title, const Json& version) {
    Json beatmap = Json::object();
    if (!artist.is_null()) beatmap["artist"] = artist;
    if (!title.is_null()) beatmap["title"] = title;
    if (!version.is_null()) beatmap["version"] = version;
    return beatmap;
}

// The max combo is always combo + 5 and the miss count (hits "0") is 2, so the expected statistics
// can be written out in full. Accuracy is left out when null.
Json play(double health = 1, Json accuracy = 98.5, double pp = 100, double combo = 10) {
    Json p = {{"healthBar", {{"normal", health}}},
              {"combo", {{"current", combo}, {"max", combo + 5}}},
              {"hits", {{"0", 2}}},
              {"pp", {{"current", pp}}},
              {"mods", {{"name", "HDHR"}}}};
    if (!accuracy.is_null()) p["accuracy"] = accuracy;
    return p;
}

// The rank is added under resultsScreen only when it is not null; a message with no rank tests the
// health-based ending.
Json message(const std::string& screen, const Json& beatmap = map("A", "B", "Hard"), const Json& play_part = play(),
             const Json& rank = nullptr) {
    Json m = {{"state", {{"name", screen}, {"number", 2}}}, {"beatmap", beatmap}, {"play", play_part}};
    if (!rank.is_null()) m["resultsScreen"] = {{"rank", rank}};
    return m;
}

// Artist and title drop out when they are empty or not text. The version drops out when it is
// null, "", false or 0, but 5 and an array still give empty brackets. A beatmap that is not an
// object gives "".
TEST(OsuMapText, PartsLeftOutWhenEmpty) {
    struct Case {
        Json beatmap;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{
             {map("A", "B", "Hard"), "A - B [Hard]"},
             {map("", "B", nullptr), "B"},
             {map("", "", "Hard"), " [Hard]"},
             {map("A", nullptr, ""), "A"},
             {map("A", "B", false), "A - B"},
             {map("A", "B", 0), "A - B"},
             {map("A", "B", 5), "A - B []"},
             {map("A", "B", Json::array()), "A - B []"},
             {map(7, "B", nullptr), "B"},
             {Json("not an object"), ""},
             {map(std::string(70, 'a'), "", nullptr), std::string(60, 'a')},
             // Cut in characters, not bytes.
             {map(std::string(41, 'x'), "", std::string(39, 'e') + "\xC3\xA9\xC3\xA9"),
              (std::string(41, 'x') + " [" + std::string(39, 'e') + "\xC3\xA9]")},
         }) {
        // osu_map_text reads the whole message, so the beatmap is wrapped under "beatmap".
        EXPECT_EQ(osu_map_text(Json{{"beatmap", c.beatmap}}), c.text) << json_dump(c.beatmap);
    }
}

// Accuracy gets at most two decimals, trailing zeros dropped and a "%" added: 98.7654 gives
// "98.77%", 100 gives "100%". Null or text accuracy reads as "0%". PP is rounded to a whole
// number: 123.5 to 124, 2.5 to 3, 1.49 to 1, 0.4 to 0.
TEST(OsuMapping, StatisticsOfAPlay) {
    struct Case {
        Json accuracy;
        double pp;
        const char* accuracy_text;
        const char* pp_number;
    };
    for (const auto& c : std::vector<Case>{{98.7654, 123.5, "98.77%", "124"},
                                           {100, 0.4, "100%", "0"},
                                           {97.5, 12, "97.5%", "12"},
                                           {nullptr, 1.49, "0%", "1"},
                                           {"99", 2.5, "0%", "3"}}) {
        OsuState state;
        FeedUpdate update =
            osu_apply_message(state, message("play", map("A", "B", "Hard"), play(1, c.accuracy, c.pp, 250)));
        ASSERT_EQ(update.change, StatsChange::Set);
        // The expected JSON fixes the key order: Map, Accuracy, Combo, Max combo, Misses, PP,
        // Mods.
        EXPECT_EQ(json_dump(update.stats), std::string(R"({"Map":"A - B [Hard]","Accuracy":")") + c.accuracy_text +
                                               R"(","Combo":250,"Max combo":255,"Misses":2,"PP":)" + c.pp_number +
                                               R"(,"Mods":"HDHR"})")
            << json_dump(c.accuracy);
    }
}

// Leaving play for resultScreen gives match.end, then a win or a loss. It fails on rank F, or with
// no rank and health 0; health 0.4 with SS still passes. Ranks are cut to 3 characters, and an
// object rank shows its name. SS, XH, X and the cut "SSH" add a highlight, SH does not. Going to
// the menu with health 0 gives only a loss; with health left it gives only "clear". "clear" always
// comes last.
TEST(OsuMapping, PlayStartsOnceAndEndsByTheScreenItChangesTo) {
    struct Case {
        const char* name;
        double health;  // of the last "play" message
        Json next;      // the message after the play
        Lines expected;
    };
    const std::vector<Case> cases{
        {"passed with SS",
         0.4,
         message("resultScreen", map("", "", nullptr), Json(), "SS"),
         {"match.end Passed [A - B [Hard]]", "win Passed [SS]", "highlight SS rank [A - B [Hard]]", "clear"}},
        {"rank XH",
         0.4,
         message("resultScreen", map("", "", nullptr), Json(), "XH"),
         {"match.end Passed [A - B [Hard]]", "win Passed [XH]", "highlight SS rank [A - B [Hard]]", "clear"}},
        {"rank X",
         1,
         message("resultScreen", Json(), Json(), "X"),
         {"match.end Passed [A - B [Hard]]", "win Passed [X]", "highlight SS rank [A - B [Hard]]", "clear"}},
        {"rank SH",
         1,
         message("resultScreen", Json(), Json(), "SH"),
         {"match.end Passed [A - B [Hard]]", "win Passed [SH]", "clear"}},
        {"rank F",
         0.7,
         message("resultScreen", Json(), Json(), "F"),
         {"match.end Failed [A - B [Hard]]", "loss Failed [F]", "clear"}},
        {"rank object",
         1,
         message("resultScreen", Json(), Json(), Json{{"name", "A"}, {"id", 3}}),
         {"match.end Passed [A - B [Hard]]", "win Passed [A]", "clear"}},
        {"rank object with a null name",
         1,
         message("resultScreen", Json(), Json(), Json{{"name", nullptr}}),
         {"match.end Passed [A - B [Hard]]", "win Passed", "clear"}},
        {"rank cut to 3 characters",
         1,
         message("resultScreen", Json(), Json(), "SSHX"),
         {"match.end Passed [A - B [Hard]]", "win Passed [SSH]", "highlight SS rank [A - B [Hard]]", "clear"}},
        {"no rank, health 0",
         0,
         message("resultScreen", Json(), Json()),
         {"match.end Failed [A - B [Hard]]", "loss Failed", "clear"}},
        {"left to the menu with health 0",
         0,
         message("menu", Json(), Json(), "SS"),
         {"loss Failed [A - B [Hard]]", "clear"}},
        {"quit to the menu", 0.5, message("menu", Json(), Json(), "F"), {"clear"}},
    };
    for (const auto& c : cases) {
        OsuState state;
        // The menu message comes first, so the following play message is a change of screen.
        osu_apply_message(state, message("menu"));
        Lines start = brief(osu_apply_message(state, message("play", map("A", "B", "Hard"), play(1))));
        ASSERT_GE(start.size(), 1u);
        EXPECT_EQ(start[0], "match.start Play started [A - B [Hard]]") << c.name;
        // A second play message announces nothing; its health is what counts at the end.
        Lines second = brief(osu_apply_message(state, message("play", map("A", "B", "Hard"), play(c.health))));
        ASSERT_EQ(second.size(), 1u) << c.name;
        // rfind from position 0 checks that the one line starts with "stats ".
        EXPECT_EQ(second[0].rfind("stats ", 0), 0u) << c.name;
        EXPECT_EQ(brief(osu_apply_message(state, c.next)), c.expected) << c.name;
    }
}

// With no earlier screen at all, the first play message still starts a play, and its statistics
// make the second line.
TEST(OsuMapping, FirstPlayMessageAnnouncesAPlayAlreadyRunning) {
    OsuState state;
    Lines lines = brief(osu_apply_message(state, message("play", map("", "B", nullptr))));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "match.start Play started [B]");
}

TEST(OsuMapping, MissingMembersTakeTheirDefaults) {
    OsuState state;
    // Health missing reads as 1: the play is not failed.
    osu_apply_message(state, Json{{"state", {{"name", "play"}}}});
    EXPECT_EQ(state.health, 1);
    // A bare resultScreen passes with health 1, and its empty map text gives "[]" in match.end.
    EXPECT_EQ(brief(osu_apply_message(state, Json{{"state", {{"name", "resultScreen"}}}})),
              (Lines{"match.end Passed []", "win Passed", "clear"}));
    // A screen name that is not a text counts as the empty screen.
    osu_apply_message(state, message("play"));
    // The screen number 5 counts as "", so play is left for a screen that is not resultScreen;
    // with health 1 only "clear" follows.
    EXPECT_EQ(brief(osu_apply_message(state, Json{{"state", {{"name", 5}}}})), Lines{"clear"});
    EXPECT_EQ(state.previous_screen, "");
}

}  // namespace
}  // namespace quorrel
