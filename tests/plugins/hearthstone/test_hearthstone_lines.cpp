// Hearthstone's Power.log lines: which are recognised, and what a game's lines do to the counts,
// the streak, the events and the statistics.
#include <gtest/gtest.h>

#include "plugins/hearthstone/hearthstone_lines.h"
#include "plugins/tail/log_plugin_fixture.h"

namespace quorrel {
namespace {

using log_plugin_test::update_text;

// Builds a DebugPrintPower line with a fixed timestamp; the cases below show that other timestamps
// and blanks around the text are also accepted.
std::string power(const std::string& text) { return "D 16:54:53.5335830 GameState.DebugPrintPower() - " + text; }
std::string game(const std::string& text) { return "D 16:54:53.5335830 GameState.DebugPrintGame() - " + text; }
std::string create_game() { return power("CREATE_GAME"); }
// For example, player_line(2, "Eyeronic#11298") gives "... DebugPrintGame() - PlayerID=2,
// PlayerName=Eyeronic#11298".
std::string player_line(int id, const std::string& name) {
    return game("PlayerID=" + std::to_string(id) + ", PlayerName=" + name);
}
// The entity ID stays 89 in every case; only the CardID varies, and it decides the class or the
// rejection.
std::string hero(const std::string& card) { return power("FULL_ENTITY - Creating ID=89 CardID=" + card); }
// The value is followed by a blank, so the expected texts below show the value cut off before it.
std::string play_state(const std::string& entity, const std::string& value) {
    return power("TAG_CHANGE Entity=" + entity + " tag=PLAYSTATE value=" + value + " ");
}
// Only STATE=COMPLETE of GameEntity ends a game; RUNNING and NEXT_STEP lines are not recognised.
std::string complete() { return power("TAG_CHANGE Entity=GameEntity tag=STATE value=COMPLETE "); }

// Turns the optional variant into text, so a mismatch prints readably. Any alternative not matched
// above falls to "complete", so a new alternative needs its own branch here.
std::string describe(const std::optional<HearthstoneLine>& line) {
    if (!line) return "none";
    if (std::holds_alternative<HearthstoneNewGame>(*line)) return "new game";
    if (auto* p = std::get_if<HearthstonePlayer>(&*line)) return "player " + std::to_string(p->id) + " " + p->name;
    if (auto* h = std::get_if<HearthstoneHero>(&*line)) return "hero " + h->hero_class;
    if (auto* s = std::get_if<HearthstonePlayState>(&*line)) return "play state " + s->entity + " " + s->value;
    return "complete";
}

// Each case pairs a raw line with the text `describe` gives for its classification, so one table
// covers every line kind and every rejection.
TEST(HearthstoneLines, Classification) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Some edge cases: the PlayerID must fit in 32 bits (4294967295 passes, 4294967296 does not),
    // and an empty ID or name is refused. A play-state entity may itself contain " tag=PLAYSTATE
    // value=WON", and the entity then runs up to the last such marker, so the value is LOST.
    const Case cases[] = {
        {create_game(), "new game"},
        {"D 22:01:48.4703795 GameState.DebugPrintPower() -     CREATE_GAME  ", "new game"},
        {power("CREATE_GAME x"), "none"},
        {"D 22:01:48 GameState.DebugPrintPower() - CREATE_GAMES", "none"},
        {player_line(2, "Eyeronic#11298"), "player 2 Eyeronic#11298"},
        {player_line(1, "UNKNOWN HUMAN PLAYER"), "player 1 UNKNOWN HUMAN PLAYER"},
        {game("PlayerID=4294967295, PlayerName=Max#1"), "player 4294967295 Max#1"},
        {game("PlayerID=4294967296, PlayerName=Max#1"), "none"},  // beyond 32 bits
        {game("PlayerID=, PlayerName=Max#1"), "none"},
        {game("PlayerID=1, PlayerName="), "none"},
        // The heroes' two digits, any suffix; hero powers (suffix beginning or ending in "bp") are not heroes.
        {hero("HERO_08"), "hero Mage"},
        {hero("HERO_01"), "hero Warrior"},
        {hero("HERO_02"), "hero Shaman"},
        {hero("HERO_03"), "hero Rogue"},
        {hero("HERO_04"), "hero Paladin"},
        {hero("HERO_05"), "hero Hunter"},
        {hero("HERO_06ah"), "hero Druid"},
        {hero("HERO_07e"), "hero Warlock"},
        {hero("HERO_09"), "hero Priest"},
        {hero("HERO_10"), "hero Demon Hunter"},
        {hero("HERO_11"), "hero Death Knight"},
        {hero("HERO_12"), "hero Hero"},
        {hero("HERO_00"), "hero Hero"},
        {hero("HERO_07bp"), "none"},
        {hero("HERO_07bp2"), "none"},
        {hero("HERO_07ebp"), "none"},
        {hero("HERO_06ahbp"), "none"},
        {hero("HERO_07b"), "hero Warlock"},
        {hero("HERO_07pbx"), "hero Warlock"},
        {hero("HERO_7"), "none"},
        {hero("HERO_071"), "none"},
        {hero("HERO_07E"), "none"},  // the suffix is lower case
        {hero("HERO_07 ") + " ", "hero Warlock"},
        {power("SHOW_ENTITY - Updating Entity=89 CardID=HERO_08"), "none"},
        // Play states of any entity; only the three results.
        {play_state("Kaibu#11431", "WON"), "play state Kaibu#11431 WON"},
        {play_state("Eyeronic#11298", "LOST"), "play state Eyeronic#11298 LOST"},
        {play_state("Epix", "TIED"), "play state Epix TIED"},
        {play_state("Eyeronic#11298", "CONCEDED"), "none"},
        {play_state("2", "PLAYING"), "none"},
        {play_state("A tag=PLAYSTATE value=WON B", "LOST"), "play state A tag=PLAYSTATE value=WON B LOST"},
        {complete(), "complete"},
        {power("TAG_CHANGE Entity=GameEntity tag=STATE value=RUNNING "), "none"},
        {power("TAG_CHANGE Entity=GameEntity tag=NEXT_STEP value=FINAL_GAMEOVER "), "none"},
        {"", "none"},
    };
    // Streaming the raw line names the failing case in the gtest output.
    for (const auto& c : cases) EXPECT_EQ(describe(hearthstone_classify_line(c.line)), c.expected) << c.line;
}

// Runs lines through one state and gives every line's update in text form.
std::vector<std::string> run(HearthstoneState& state, const std::vector<std::string>& lines) {
    // One applied line can give several updates (an event, then the statistics), so they are
    // flattened in order; a line that gives none adds nothing.
    std::vector<std::string> out;
    for (const auto& line : lines)
        for (auto& part : update_text(hearthstone_apply_line(state, line))) out.push_back(std::move(part));
    return out;
}

// Ann is player 1 and the opponent is hidden. Ann's Mage comes first, then the hero power
// HERO_08bp, which is ignored, then the Warrior. Bob's opposite result does not count because Bob
// is never the player, and Ann's play state comes last, right before COMPLETE.
std::vector<std::string> one_game(const std::string& result, const std::string& me = "Ann#1234") {
    return {create_game(),
            player_line(1, me),
            player_line(2, "UNKNOWN HUMAN PLAYER"),
            hero("HERO_08"),
            hero("HERO_08bp"),
            hero("HERO_01"),
            play_state("Bob", result == "WON" ? "LOST" : "WON"),
            play_state(me, result),
            complete()};
}

TEST(HearthstoneLines, OneFullGame) {
    // An empty setting means the player is taken from player lines; "UNKNOWN HUMAN PLAYER" does
    // not replace Ann#1234, as the check on state.player shows.
    HearthstoneState state = hearthstone_state_new("");
    const std::vector<std::string> expected = {
        R"({"type":"match.start","source":"hearthstone","title":"Game started"})",
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // the new game
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // the player line naming Ann
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // the hidden opponent
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // Mage (the hero power gives nothing)
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // Warrior
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // Bob's play state
        R"(stats {"Wins":0,"Losses":0,"Streak":0})",  // Ann's
        R"({"type":"win","source":"hearthstone","title":"Victory","text":"Mage vs Warrior"})",
        R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"WON"})",
        R"(stats {"Wins":1,"Losses":0,"Streak":1,"Last game":"Mage vs Warrior"})",
    };
    EXPECT_EQ(run(state, one_game("WON")), expected);
    EXPECT_EQ(state.player, "Ann#1234");

    // A second COMPLETE of the same game counts nothing and publishes nothing.
    EXPECT_EQ(run(state, {complete()}),
              std::vector<std::string>{R"(stats {"Wins":1,"Losses":0,"Streak":1,"Last game":"Mage vs Warrior"})"});
}

// The streak counts consecutive wins as positive and consecutive losses as negative; a win after
// losses restarts it at 1. A tie changes no count: it stays at -2, then WON gives 1.
TEST(HearthstoneLines, StreakAcrossGames) {
    HearthstoneState state = hearthstone_state_new("");
    struct Step {
        const char* result;
        const char* stats;
    };
    const Step steps[] = {
        {"WON", R"({"Wins":1,"Losses":0,"Streak":1,"Last game":"Mage vs Warrior"})"},
        {"WON", R"({"Wins":2,"Losses":0,"Streak":2,"Last game":"Mage vs Warrior"})"},
        {"LOST", R"({"Wins":2,"Losses":1,"Streak":-1,"Last game":"Mage vs Warrior"})"},
        {"LOST", R"({"Wins":2,"Losses":2,"Streak":-2,"Last game":"Mage vs Warrior"})"},
        {"TIED", R"({"Wins":2,"Losses":2,"Streak":-2,"Last game":"Mage vs Warrior"})"},
        {"WON", R"({"Wins":3,"Losses":2,"Streak":1,"Last game":"Mage vs Warrior"})"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.result);
        // Only the last two or three updates are checked: an optional win/loss event, match.end,
        // then the statistics.
        auto out = run(state, one_game(step.result));
        EXPECT_EQ(out.back(), std::string("stats ") + step.stats);
        std::string end = R"({"type":"match.end","source":"hearthstone","title":"Game end","text":")" +
                          std::string(step.result) + "\"}";
        // The match.end text is the result itself, TIED included.
        EXPECT_EQ(out[out.size() - 2], end);
        if (std::string(step.result) == "LOST") {
            EXPECT_EQ(out[out.size() - 3],
                      R"({"type":"loss","source":"hearthstone","title":"Defeat","text":"Mage vs Warrior"})");
        }
        // A tie publishes no win or loss event, so the update before match.end is the statistics
        // line; rfind with position 0 tests for the "stats " prefix.
        if (std::string(step.result) == "TIED") {
            EXPECT_EQ(out[out.size() - 3].rfind("stats ", 0), 0u);
        }
    }
}

// The setup lines run silently; only the updates of each case's final line are compared, which
// isolates what COMPLETE does after a given history.
TEST(HearthstoneLines, GamesThatCountNothingOrLess) {
    struct Case {
        const char* name;
        std::string setting;
        std::vector<std::string> lines;
        std::vector<std::string> last;  // the updates of the final line
    };
    const std::string none_counted = R"(stats {"Wins":0,"Losses":0,"Streak":0})";
    // The match.end sent when no counted result is known for the player.
    const std::string end_empty = R"({"type":"match.end","source":"hearthstone","title":"Game end","text":""})";
    // Points of note: a name without '#' never becomes the player, so the end text is empty. "Last
    // game" is still set from two heroes even when nothing is counted. A later BattleTag (player
    // 2's Bob#2) replaces Ann#1. CREATE_GAME clears the previous heroes and result.
    const Case cases[] = {
        {"COMPLETE without a new game since the start",
         "",
         {player_line(1, "Ann#1"), play_state("Ann#1", "WON"), complete()},
         {none_counted}},
        {"no player known: only the end, with an empty text",
         "",
         {create_game(), player_line(1, "Ann"), hero("HERO_08"), hero("HERO_01"), play_state("Ann", "WON"), complete()},
         {end_empty, R"(stats {"Wins":0,"Losses":0,"Streak":0,"Last game":"Mage vs Warrior"})"}},
        {"the opponent's play state only",
         "",
         {create_game(), player_line(1, "Ann#1"), play_state("Bob#2", "WON"), complete()},
         {end_empty, none_counted}},
        {"the last play state before COMPLETE counts",
         "",
         {create_game(), player_line(1, "Ann#1"), play_state("Ann#1", "WON"), play_state("Ann#1", "LOST"), complete()},
         {R"({"type":"loss","source":"hearthstone","title":"Defeat","text":""})",
          R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"LOST"})",
          R"(stats {"Wins":0,"Losses":1,"Streak":-1})"}},
        {"the entity must match exactly",
         "",
         {create_game(), player_line(1, "Ann#1"), play_state("ann#1", "WON"), play_state("Ann#1 ", "WON"), complete()},
         {end_empty, none_counted}},
        {"the setting wins over player lines",
         "Bob",
         {create_game(), player_line(1, "Ann#1"), play_state("Ann#1", "WON"), play_state("Bob", "LOST"), complete()},
         {R"({"type":"loss","source":"hearthstone","title":"Defeat","text":""})",
          R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"LOST"})",
          R"(stats {"Wins":0,"Losses":1,"Streak":-1})"}},
        {"a later BattleTag replaces the player",
         "",
         {create_game(), player_line(1, "Ann#1"), player_line(2, "Bob#2"), play_state("Ann#1", "LOST"),
          play_state("Bob#2", "WON"), complete()},
         {R"({"type":"win","source":"hearthstone","title":"Victory","text":""})",
          R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"WON"})",
          R"(stats {"Wins":1,"Losses":0,"Streak":1})"}},
        {"one hero: no last game",
         "",
         {create_game(), player_line(1, "Ann#1"), hero("HERO_12"), play_state("Ann#1", "WON"), complete()},
         {R"({"type":"win","source":"hearthstone","title":"Victory","text":""})",
          R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"WON"})",
          R"(stats {"Wins":1,"Losses":0,"Streak":1})"}},
        {"a third hero is not recorded",
         "",
         {create_game(), player_line(1, "Ann#1"), hero("HERO_12"), hero("HERO_02"), hero("HERO_03"),
          play_state("Ann#1", "WON"), complete()},
         {R"({"type":"win","source":"hearthstone","title":"Victory","text":"Hero vs Shaman"})",
          R"({"type":"match.end","source":"hearthstone","title":"Game end","text":"WON"})",
          R"(stats {"Wins":1,"Losses":0,"Streak":1,"Last game":"Hero vs Shaman"})"}},
        {"a new game forgets the heroes and result of the last",
         "",
         {create_game(), player_line(1, "Ann#1"), hero("HERO_01"), play_state("Ann#1", "WON"), create_game(),
          hero("HERO_02"), hero("HERO_03"), complete()},
         {end_empty, R"(stats {"Wins":0,"Losses":0,"Streak":0,"Last game":"Shaman vs Rogue"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty setting names the player and overrides player lines, as the "Bob" case
        // shows.
        HearthstoneState state = hearthstone_state_new(c.setting);
        // The (void) drops the setup lines' updates on purpose; the bound i + 1 < size stops
        // before the last line, which run applies below.
        for (size_t i = 0; i + 1 < c.lines.size(); ++i) (void)hearthstone_apply_line(state, c.lines[i]);
        EXPECT_EQ(run(state, {c.lines.back()}), c.last);
    }
}

// Unlike recognised lines, which each republish the statistics, unrecognised lines yield no update
// at all, including an oversized PlayerID and a PLAYING state.
TEST(HearthstoneLines, IgnoredLinesDoNotSetTheStatistics) {
    HearthstoneState state = hearthstone_state_new("");
    for (const auto& line : {hero("HERO_07bp"), hero("HERO_07ebp"), game("PlayerID=99999999999, PlayerName=A#1"),
                             power("TAG_CHANGE Entity=2 tag=PLAYSTATE value=PLAYING "), std::string("garbage")})
        EXPECT_TRUE(run(state, {line}).empty()) << line;
}

}  // namespace
}  // namespace quorrel
