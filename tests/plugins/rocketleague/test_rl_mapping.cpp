// The Rocket League Stats API mapping: messages shaped as the game sends them (the real captures
// are replayed in test_rl_reader.cpp).
#include <gtest/gtest.h>

#include "plugins/rocketleague/rl_mapping.h"

namespace quorrel {
namespace {

using Lines = std::vector<std::string>;

// A Stats API player object with fixed statistics. A null team leaves out "TeamNum", which lets
// tests build a player without a team.
Json player(const std::string& name, const std::string& id, Json team = 0, double goals = 1) {
    Json p = {{"Name", name}, {"PrimaryId", id}, {"Goals", goals}, {"Assists", 0},
              {"Saves", 2},   {"Shots", 3},      {"Demos", 1},     {"Score", 250}};
    if (!team.is_null()) p["TeamNum"] = team;
    return p;
}

// "Me" is on team 0 with a Steam id, and "Them" is on team 1 with an Epic id.
const Json kMe = player("Me", "Steam|1|0", 0);
const Json kThem = player("Them", "Epic|2|0", 1);

// By default the teams' scores are 2 and 1.0, which gives the match text "2 - 1". A null `teams`
// leaves out "Teams". Players are listed with "Them" first, so "Me" sits at index 1.
Json update_state(const Json& target, Json teams = Json::array({{{"Score", 2}}, {{"Score", 1.0}}})) {
    Json game = {{"Target", target}};
    if (!teams.is_null()) game["Teams"] = teams;
    return {{"Event", "UpdateState"}, {"Data", {{"Game", game}, {"Players", Json::array({kThem, kMe})}}}};
}

Json msg(const Json& event, const Json& data = Json::object()) { return {{"Event", event}, {"Data", data}}; }

// The second target defaults to null for statfeed names that have only one player.
Json statfeed(const std::string& name, const Json& main, const Json& secondary = nullptr) {
    return msg("StatfeedEvent", {{"EventName", name}, {"MainTarget", main}, {"SecondaryTarget", secondary}});
}

// The events as "type title [text]".
Lines brief(const RlMapped& mapped) {
    Lines out;
    for (const Json& e : mapped.events) {
        std::string line = e["type"].get<std::string>() + " " + e["title"].get<std::string>();
        if (e.contains("text")) line += " [" + e["text"].get<std::string>() + "]";
        out.push_back(line);
    }
    return out;
}

// Memory that has followed the camera onto "Me".
RlMatchMemory following_me() {
    RlMatchMemory memory;
    rl_map_message(memory, update_state(Json{{"Name", "Me"}, {"PrimaryId", "Steam|1|0"}}));
    return memory;
}

// Every case starts from memory that follows "Me", so highlights, wins, kills and deaths appear
// only for "Me". A goal always gives "round.end" with the scorer's name. The speed is rounded, so
// 87.5 gives 88 and 100.2 gives 100, while a missing or text speed gives 0. "Data" sent as JSON
// text is parsed, and text that does not parse acts as empty data. A win or loss needs an integer
// "WinnerTeamNum". Statfeed names are compared with case.
TEST(RlMapping, EventsOfEachMessage) {
    struct Case {
        const char* name;
        Json message;
        Lines expected;
    };
    const std::vector<Case> cases{
        {"match created", msg("MatchCreated"), {"match.start Match started"}},
        {"match initialized", msg("MatchInitialized"), {"match.start Match started"}},
        {"kickoff", msg("RoundStarted"), {"round.start Kickoff"}},
        {"goal by me",
         msg("GoalScored", {{"Scorer", kMe}, {"GoalSpeed", 87.5}}),
         {"round.end Goal [Me]", "highlight Goal! [88 km/h]"}},
        {"goal by me, no speed",
         msg("GoalScored", {{"Scorer", kMe}}),
         {"round.end Goal [Me]", "highlight Goal! [0 km/h]"}},
        {"goal by me, speed text",
         msg("GoalScored", {{"Scorer", kMe}, {"GoalSpeed", "90"}}),
         {"round.end Goal [Me]", "highlight Goal! [0 km/h]"}},
        {"goal by them", msg("GoalScored", {{"Scorer", kThem}, {"GoalSpeed", 87.5}}), {"round.end Goal [Them]"}},
        {"data as JSON text",
         msg("GoalScored", json_dump(Json{{"Scorer", kMe}, {"GoalSpeed", 100.2}})),
         {"round.end Goal [Me]", "highlight Goal! [100 km/h]"}},
        {"data text not JSON", msg("GoalScored", "{\"Scorer\":"), {"round.end Goal []"}},
        {"won", msg("MatchEnded", {{"WinnerTeamNum", 0}}), {"match.end Match over", "win Victory"}},
        {"lost", msg("MatchEnded", {{"WinnerTeamNum", 1}}), {"match.end Match over", "loss Defeat"}},
        {"winner as a float", msg("MatchEnded", {{"WinnerTeamNum", 0.0}}), {"match.end Match over"}},
        {"winner as a text", msg("MatchEnded", {{"WinnerTeamNum", "0"}}), {"match.end Match over"}},
        {"demolished them", statfeed("Demolish", kMe, kThem), {"kill Demolition [Them]"}},
        {"demolished by them", statfeed("Demolish", kThem, kMe), {"death Demolished [Them]"}},
        {"demolished myself", statfeed("Demolish", kMe, kMe), {"kill Demolition [Me]"}},
        {"demolition of others", statfeed("Demolish", kThem, kThem), {}},
        {"MVP", statfeed("MVP", kMe), {"highlight MVP"}},
        {"save", statfeed("Save", kMe), {"highlight Save"}},
        {"assist", statfeed("Assist", kMe), {"assist Assist"}},
        {"epic save", statfeed("EpicSave", kMe), {"highlight Epic save"}},
        {"save by them", statfeed("Save", kThem), {}},
        {"save in lower case", statfeed("save", kMe), {}},
        {"other statfeed name", statfeed("Shot", kMe), {}},
        {"other message", msg("ClockUpdatedSeconds", {{"TimeSeconds", 299}}), {}},
        {"empty event name", msg(""), {}},
    };
    for (const auto& c : cases) {
        RlMatchMemory memory = following_me();
        RlMapped mapped = rl_map_message(memory, c.message);
        // Any message with a text "Event" counts as handled, even when it yields no event.
        EXPECT_TRUE(mapped.handled) << c.name;
        EXPECT_EQ(brief(mapped), c.expected) << c.name;
    }
}

// A message that is not an object, or whose "Event" is missing or not text, is not handled.
TEST(RlMapping, MessagesWithoutATextEventAreNotHandled) {
    for (const Json& message : {Json{{"Event", 5}, {"Data", Json::object()}}, Json{{"Data", Json::object()}},
                                Json::array(), Json("UpdateState")}) {
        RlMatchMemory memory = following_me();
        RlMapped mapped = rl_map_message(memory, message);
        EXPECT_FALSE(mapped.handled) << json_dump(message);
        EXPECT_TRUE(mapped.events.empty());
    }
}

// The statistics are the local player's six counts plus "Match" built from the team scores. The
// team comes from that player's "TeamNum".
TEST(RlMapping, UpdateStateFindsTheLocalPlayerAndTheMatchScore) {
    RlMatchMemory memory = following_me();
    ASSERT_TRUE(memory.last_stats);
    EXPECT_EQ(json_dump(*memory.last_stats),
              R"({"Goals":1,"Assists":0,"Saves":2,"Shots":3,"Demos":1,"Score":250,"Match":"2 - 1"})");
    EXPECT_EQ(memory.local_team, 0);

    // Without "Teams" the match text is empty.
    rl_map_message(memory, update_state(Json{{"Name", "Me"}}, nullptr));
    EXPECT_EQ((*memory.last_stats)["Match"], "");

    // A target without a name keeps the reference player: the statistics stay those of "Me".
    Json update = update_state(Json{{"Name", ""}});
    // Index 1 is "Me", so only the reference player's new goal count can show up here.
    update["Data"]["Players"][1]["Goals"] = 4;
    rl_map_message(memory, update);
    EXPECT_EQ((*memory.last_stats)["Goals"], 4);

    // A local player without "TeamNum" has no team, so a match end gives neither win nor loss.
    Json no_team = update_state(Json{{"Name", "Me"}});
    no_team["Data"]["Players"][1].erase("TeamNum");
    rl_map_message(memory, no_team);
    EXPECT_EQ(memory.local_team, -1);
    // With the team -1, neither 0 nor any other winner matches, so only "match.end" is left.
    EXPECT_EQ(brief(rl_map_message(memory, msg("MatchEnded", {{"WinnerTeamNum", 0}}))), Lines{"match.end Match over"});
}

// Fresh memory has no local player. A target with an empty name leaves it that way, so no
// statistics and no demolition event appear. A goal still gives "round.end", which does not depend
// on the local player.
TEST(RlMapping, NobodyIsLocalUntilTheCameraFollowsSomeone) {
    RlMatchMemory memory;
    EXPECT_EQ(brief(rl_map_message(memory, msg("MatchEnded", {{"WinnerTeamNum", 0}}))), Lines{"match.end Match over"});
    rl_map_message(memory, update_state(Json{{"Name", ""}}));
    EXPECT_TRUE(memory.reference.is_null());
    EXPECT_FALSE(memory.last_stats);
    EXPECT_EQ(brief(rl_map_message(memory, statfeed("Demolish", kMe, kThem))), Lines{});
    EXPECT_EQ(brief(rl_map_message(memory, msg("GoalScored", {{"Scorer", kMe}}))), Lines{"round.end Goal [Me]"});
}

// The "player_name" setting wins over the camera target ("Them"). It picks the player whose name
// matches exactly, and the reference then holds only that name. As a result, a later Save counts
// by name whatever the id, and "abc" does not count.
TEST(RlMapping, PlayerNameIsComparedExactly) {
    RlMatchMemory memory;
    memory.player_name = "Abc";
    Json players = Json::array({player("abc", "1"), player("Abc", "2", 1)});
    rl_map_message(memory, {{"Event", "UpdateState"}, {"Data", {{"Game", {{"Target", kThem}}}, {"Players", players}}}});
    EXPECT_EQ(memory.reference, (Json{{"Name", "Abc"}}));
    EXPECT_EQ(memory.local_team, 1);
    EXPECT_EQ(brief(rl_map_message(memory, statfeed("Save", player("abc", "1")))), Lines{});
    EXPECT_EQ(brief(rl_map_message(memory, statfeed("Save", player("Abc", "9")))), Lines{"highlight Save"});
}

// Two players are the same when their non-empty ids or their non-empty names are equal. Empty
// strings, objects without these keys, and null never match.
TEST(RlMapping, SamePlayer) {
    struct Case {
        Json a, b;
        bool same;
    };
    for (const auto& c : std::vector<Case>{
             {Json{{"PrimaryId", "X"}, {"Name", "A"}}, Json{{"PrimaryId", "X"}, {"Name", "B"}}, true},
             {Json{{"PrimaryId", "X"}, {"Name", "A"}}, Json{{"PrimaryId", "Y"}, {"Name", "A"}}, true},
             {Json{{"PrimaryId", "X"}, {"Name", "A"}}, Json{{"PrimaryId", "Y"}, {"Name", "B"}}, false},
             {Json{{"PrimaryId", ""}, {"Name", ""}}, Json{{"PrimaryId", ""}, {"Name", ""}}, false},
             {Json{{"Name", "A"}}, nullptr, false},
             {Json::object(), Json::object(), false},
             {Json{{"PrimaryId", 0}, {"Name", "A"}}, Json{{"PrimaryId", 0}, {"Name", "A"}}, true},
         })
        EXPECT_EQ(rl_same_player(c.a, c.b), c.same) << json_dump(c.a) << " " << json_dump(c.b);
}

// Each team's "Score" is written as text: 1.0 shows as "1" and 2.5 stays "2.5". A text score, a
// missing score or a non-object entry gives "0", and a non-array gives no texts.
TEST(RlMapping, ScoreTexts) {
    EXPECT_EQ(rl_score_text(Json::array({{{"Score", 2}}, {{"Score", 1.0}}})), (Lines{"2", "1"}));
    EXPECT_EQ(rl_score_text(Json::array({{{"Score", 2.5}}, {{"Score", "3"}}, Json::object(), 7})),
              (Lines{"2.5", "0", "0", "0"}));
    EXPECT_EQ(rl_score_text(Json::object()), Lines{});
}

}  // namespace
}  // namespace quorrel
