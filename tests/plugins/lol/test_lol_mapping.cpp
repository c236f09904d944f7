// The League of Legends mapping by tables: who the local player is, which entries of the game's
// event list are new and what they become, and the statistics line; then the real captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/lol/lol_documents.h"
#include "plugins/lol/lol_mapping.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace lol_test;

// Wraps the object under activePlayer because lol_active_player_name reads the whole document; the
// spectator and not-an-object rows go through the same wrapping.
LolNameSet names_of(const Json& active) { return lol_active_player_name(Json{{"activePlayer", active}}); }

TEST(LolNames, CandidatesAreCutLowerCasedAndDeduplicated) {
    struct Case {
        const char* name;
        Json active;
        LolNameSet expected;
    };
    const std::vector<Case> cases = {
        {"riot id only gives the id and its game name", Json{{"riotId", "Abc#EUW"}}, {"abc#euw", "abc"}},
        {"all three", Json{{"riotId", "Ahri Main#EUW"}, {"riotIdGameName", "Ahri Main"}, {"summonerName", "Old"}},
         {"ahri main#euw", "ahri main", "old"}},
        {"old format: summoner name only", Json{{"summonerName", "LugnutsK"}}, {"lugnutsk"}},
        {"a riot id without a tag is also the game name", Json{{"riotId", "Solo"}, {"summonerName", "solo"}},
         {"solo"}},
        {"empty game name falls back to the riot id", Json{{"riotId", "X#1"}, {"riotIdGameName", ""}}, {"x#1", "x"}},
        {"full Unicode lower-casing", Json{{"riotId", "İSTANBUL#TR"}, {"summonerName", "ÉLODIE"}},
         {"i\xCC\x87stanbul#tr", "i\xCC\x87stanbul", "élodie"}},
        {"names that are not texts", Json{{"riotId", 5}, {"riotIdGameName", nullptr}, {"summonerName", Json::array()}},
         {}},
        {"spectator mode", Json{{"error", "Spectator mode doesn't currently support this feature"}}, {}},
        {"not an object", Json("nobody"), {}},
    };
    // Each failing check carries its row name, since the loop itself shows no row.
    for (const auto& c : cases) EXPECT_EQ(names_of(c.active), c.expected) << c.name;

    // A 100-character name comes back as 80 lower-case characters, so names are cut to 80
    // characters as well as lower-cased.
    LolNameSet cut = names_of(Json{{"summonerName", std::string(100, 'A')}});
    EXPECT_EQ(cut, LolNameSet{std::string(80, 'a')});

    // Calling the pusher directly: the empty string adds nothing, and "Name" and "NAME" collapse
    // to one lower-cased entry.
    LolNameSet pushed;
    lol_push_name_candidates("", "Name", "NAME", pushed);
    EXPECT_EQ(pushed, LolNameSet{"name"});
}

// The name set that the default LolDoc's active player yields; the event tests use it as the local
// player.
const LolNameSet kMe = {"ahri main#euw", "ahri main"};

TEST(LolEvents, EachEventNameBecomesItsBusEvent) {
    struct Case {
        const char* name;
        Json entry;
        std::vector<Seen> expected;
    };
    const Json none = Json::array();
    // A GameEnd whose Result is not exactly "Win" counts as a loss. KillStreak must be a number
    // from 2 to 5, and 4.9 still gives a quadra. The player may appear by game name or full riot
    // id, in any case. A kill's text is the victim, a death's is the killer, and dragons carry
    // their type or "". Objectives count only when the player killed or assisted.
    const std::vector<Case> cases = {
        {"game start", lol_event(0, "GameStart"), {{"match.start", "Game started", std::nullopt}}},
        {"game won", lol_event(0, "GameEnd", {{"Result", "Win"}}),
         {{"match.end", "Game over", std::nullopt}, {"win", "Victory", std::nullopt}}},
        {"game lost", lol_event(0, "GameEnd", {{"Result", "Lose"}}),
         {{"match.end", "Game over", std::nullopt}, {"loss", "Defeat", std::nullopt}}},
        {"game end without a result", lol_event(0, "GameEnd"),
         {{"match.end", "Game over", std::nullopt}, {"loss", "Defeat", std::nullopt}}},
        {"result in another case", lol_event(0, "GameEnd", {{"Result", "win"}}),
         {{"match.end", "Game over", std::nullopt}, {"loss", "Defeat", std::nullopt}}},
        {"double kill", lol_event(0, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", 2}}),
         {{"highlight", "Double kill", std::nullopt}}},
        {"triple kill", lol_event(0, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", 3}}),
         {{"highlight", "Triple kill", std::nullopt}}},
        {"quadra kill", lol_event(0, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", 4.9}}),
         {{"highlight", "Quadra kill", std::nullopt}}},
        {"penta kill", lol_event(0, "Multikill", {{"KillerName", "ahri main#EUW"}, {"KillStreak", 5}}),
         {{"highlight", "Penta kill", std::nullopt}}},
        {"streak of six", lol_event(0, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", 6}}), {}},
        {"streak as text", lol_event(0, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", "2"}}), {}},
        {"another player's multikill", lol_event(0, "Multikill", {{"KillerName", "Garen"}, {"KillStreak", 2}}), {}},
        {"kill, name in another case", lol_event(0, "ChampionKill", {{"KillerName", "AHRI MAIN#EUW"}, {"VictimName", "Garen"}, {"Assisters", none}}),
         {{"kill", "Kill", "Garen"}}},
        {"kill of a victim without a name", lol_event(0, "ChampionKill", {{"KillerName", "Ahri Main"}}),
         {{"kill", "Kill", ""}}},
        {"death", lol_event(0, "ChampionKill", {{"KillerName", "Garen"}, {"VictimName", "Ahri Main"}}),
         {{"death", "Death", "Garen"}}},
        {"assist", lol_event(0, "ChampionKill", {{"KillerName", "Lux"}, {"VictimName", "Garen"}, {"Assisters", Json::array({"Zed", "Ahri Main#euw"})}}),
         {{"assist", "Assist", "Garen"}}},
        {"someone else's kill", lol_event(0, "ChampionKill", {{"KillerName", "Lux"}, {"VictimName", "Garen"}, {"Assisters", Json::array({"Zed", 7})}}),
         {}},
        {"dragon by the player", lol_event(0, "DragonKill", {{"KillerName", "Ahri Main"}, {"DragonType", "Fire"}}),
         {{"objective", "Dragon", "Fire"}}},
        {"dragon with an assist", lol_event(0, "DragonKill", {{"KillerName", "Lux"}, {"Assisters", Json::array({"ahri main"})}}),
         {{"objective", "Dragon", ""}}},
        {"baron by a team-mate alone", lol_event(0, "BaronKill", {{"KillerName", "Lux"}, {"Assisters", none}}), {}},
        {"baron with an assist", lol_event(0, "BaronKill", {{"KillerName", "Lux"}, {"Assisters", Json::array({"Ahri Main"})}}),
         {{"objective", "Baron", std::nullopt}}},
        {"herald", lol_event(0, "HeraldKill", {{"KillerName", "Ahri Main"}}), {{"objective", "Rift Herald", std::nullopt}}},
        {"voidgrub", lol_event(0, "HordeKill", {{"KillerName", "Ahri Main"}}), {{"objective", "Voidgrub", std::nullopt}}},
        {"atakhan", lol_event(0, "AtakhanKill", {{"KillerName", "Ahri Main"}}), {{"objective", "Atakhan", std::nullopt}}},
        {"turret", lol_event(0, "TurretKilled", {{"KillerName", "Ahri Main"}}), {{"objective", "Turret", std::nullopt}}},
        {"inhibitor", lol_event(0, "InhibKilled", {{"KillerName", "Ahri Main"}}), {{"objective", "Inhibitor", std::nullopt}}},
        {"turret by a minion", lol_event(0, "TurretKilled", {{"KillerName", "Minion_T200L2S13N0077"}, {"Assisters", none}}), {}},
        {"other event names", lol_event(0, "FirstBlood", {{"Recipient", "Ahri Main"}}), {}},
        {"event name in another case", lol_event(0, "gamestart"), {}},
        {"event name not a text", lol_event(0, "x", {{"EventName", 3}}), {}},
    };
    for (const auto& c : cases) {
        // With -1 as the last id, id 0 is new. Every row uses id 0, so the returned last id is 0
        // even when no bus event results.
        LolNewEvents result = lol_new_events(Json::array({c.entry}), kMe, -1);
        EXPECT_EQ(seen_all(result.events), c.expected) << c.name;
        EXPECT_EQ(result.last_event_id, 0) << c.name;
    }
    // An empty name set matches nobody.
    Json kill = lol_event(0, "ChampionKill", {{"KillerName", ""}, {"VictimName", ""}});
    // Both names are empty here, so an empty set must not treat the empty string as a match.
    EXPECT_TRUE(lol_new_events(Json::array({kill}), {}, -1).events.empty());
}

TEST(LolEvents, OnlyNewerWholeNumberIdsAreHandled) {
    auto list_of = [](std::vector<Json> ids) {
        Json list = Json::array();
        // Each victim is the dumped id, so the victims returned show which ids were handled and in
        // what order; 3.0 dumps as "3.0".
        for (auto& id : ids) list.push_back(lol_event(id, "ChampionKill", {{"KillerName", "Ahri Main"}, {"VictimName", json_dump(id)}}));
        return list;
    };
    struct Case {
        const char* name;
        Json list;
        int64_t last;
        std::vector<std::string> victims;
        int64_t new_last;
    };
    // Each id is compared with the last id passed in, not a running maximum: after 5, id 4 still
    // passes the given 3, and the new last is the largest handled id, 5. A last id above every
    // listed id is taken as a restarted list, so all entries replay. Fractional, non-number and
    // over-64-bit ids are skipped without stopping later entries. An empty, non-list or missing
    // list resets the last id to -1.
    const std::vector<Case> cases = {
        {"first poll handles all", list_of({0, 1, 2}), -1, {"0", "1", "2"}, 2},
        {"only those above the last", list_of({0, 1, 2, 3, 4}), 2, {"3", "4"}, 4},
        {"nothing new", list_of({0, 1, 2}), 2, {}, 2},
        {"a list that started over is replayed", list_of({0, 1, 2, 3}), 9, {"0", "1", "2", "3"}, 3},
        {"fractional ids are skipped for good", list_of({0, 1, 5.5, 2}), -1, {"0", "1", "2"}, 2},
        {"a whole float counts", list_of({0, 3.0}), 0, {"3.0"}, 3},
        {"ids that are no numbers", list_of({"4", nullptr, Json::array(), 1}), -1, {"1"}, 1},
        {"list order, not id order", list_of({5, 3, 4}), 3, {"5", "4"}, 5},
        {"too large for 64 bits", list_of({1e300, 18446744073709551615ull, 2}), -1, {"2"}, 2},
        {"empty list", Json::array(), 9, {}, -1},
        {"not a list", Json::object(), 9, {}, -1},
        {"missing", Json(), 4, {}, -1},
    };
    for (const auto& c : cases) {
        LolNewEvents result = lol_new_events(c.list, kMe, c.last);
        std::vector<std::string> victims;
        // Every entry is the player's kill, so each published event carries its victim as text.
        for (const auto& e : result.events) victims.push_back(e["text"].get<std::string>());
        EXPECT_EQ(victims, c.victims) << c.name;
        EXPECT_EQ(result.last_event_id, c.new_last) << c.name;
    }
}

TEST(LolStats, SixKeysInOrderWithTheirFallbacks) {
    // The default document gives the six keys in this order. The champion comes from the roster
    // entry matching the player, and KDA is kills/deaths/assists. Gold 1234.8 shows as 1234, and
    // time 725.9 s shows as 12:05 (12 minutes, 5.9 seconds floored).
    EXPECT_EQ(json_dump(lol_stats(lol_document({}))),
              R"({"Champion":"Ahri","KDA":"3/1/4","CS":57,"Level":6,"Gold":1234,"Time":"12:05"})");

    struct Case {
        const char* name;
        Json document;
        const char* expected;
    };
    LolDoc stranger;
    stranger.active = Json{{"riotId", "Nobody#EUW"}};
    LolDoc odd;
    odd.level = 6.5;
    odd.gold = 1e20;
    odd.time = 3600;
    LolDoc early;
    early.time = -3.5;
    early.gold = -0.5;
    Json bad_scores = lol_document({});
    // Wrong types fall back field by field: the text kills and null creepScore become 0, the
    // fractional deaths 2.5 is kept, the absent assists is 0, and a non-text championName gives an
    // empty champion.
    bad_scores["allPlayers"][1]["scores"] = Json{{"kills", "3"}, {"deaths", 2.5}, {"creepScore", nullptr}};
    bad_scores["allPlayers"][1]["championName"] = 7;
    // Level keeps its fraction, and 3600 s shows as 60:00 because minutes are not wrapped into
    // hours. A negative time clamps to 0:00, while gold is floored, so -0.5 becomes -1. Without an
    // object, every field takes its empty default.
    const std::vector<Case> cases = {
        {"player not found", lol_document(stranger),
         R"({"Champion":"","KDA":"0/0/0","CS":0,"Level":6,"Gold":1234,"Time":"12:05"})"},
        {"fractions and large values", lol_document(odd),
         R"({"Champion":"Ahri","KDA":"3/1/4","CS":57,"Level":6.5,"Gold":1e+20,"Time":"60:00"})"},
        {"a time and gold below zero", lol_document(early),
         R"({"Champion":"Ahri","KDA":"3/1/4","CS":57,"Level":6,"Gold":-1,"Time":"0:00"})"},
        {"values of other types", bad_scores,
         R"({"Champion":"","KDA":"0/2.5/0","CS":0,"Level":6,"Gold":1234,"Time":"12:05"})"},
        {"empty document", Json::object(), R"({"Champion":"","KDA":"0/0/0","CS":0,"Level":0,"Gold":0,"Time":"0:00"})"},
        {"not an object", Json::array({1}), R"({"Champion":"","KDA":"0/0/0","CS":0,"Level":0,"Gold":0,"Time":"0:00"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_dump(lol_stats(c.document)), c.expected) << c.name;
}

// Reads a captured reply from the samples folder. A file that does not parse fails the test but
// still yields a null Json for the checks that follow.
Json sample(const std::string& name) {
    std::ifstream in(std::filesystem::path(quorrel::build_paths::samples_dir) / "lol" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json_parse(text.str());
    EXPECT_TRUE(parsed) << name;
    return parsed.value_or(Json());
}

// Maps the whole event list as if nothing had been seen (last id -1), using the names the document
// itself gives for the active player.
std::vector<Seen> sample_events(const Json& document) {
    return seen_all(lol_new_events(document["events"]["Events"], lol_active_player_name(document), -1).events);
}

TEST(LolSamples, CapturedRepliesMapAsTheGameMeantThem) {
    Json practice = sample("mingweisamuel_11.21_allgamedata_practice_03.json");
    EXPECT_EQ(sample_events(practice), (std::vector<Seen>{{"match.start", "Game started", std::nullopt},
                                                          {"kill", "Kill", "Ryze Bot"},
                                                          {"match.end", "Game over", std::nullopt},
                                                          {"loss", "Defeat", std::nullopt}}));
    EXPECT_EQ(json_dump(lol_stats(practice)),
              R"({"Champion":"Akali","KDA":"1/0/0","CS":70,"Level":17,"Gold":40848,"Time":"60:05"})");

    Json ranked = sample("mingweisamuel_11.21_allgamedata_ranked_00.json");
    EXPECT_EQ(sample_events(ranked), (std::vector<Seen>{
                                         {"match.start", "Game started", std::nullopt},
                                         {"objective", "Dragon", "Air"},
                                         {"death", "Death", "kelnex"},
                                         {"assist", "Assist", "kelnex"},
                                         {"objective", "Dragon", "Fire"},
                                         {"assist", "Assist", "kelnex"},
                                         {"assist", "Assist", "Meroqie"},
                                         {"assist", "Assist", "hamedu"},
                                         {"death", "Death", "hamedu"},
                                         {"assist", "Assist", "kelnex"},
                                         {"assist", "Assist", "Ryan2958p"},
                                         {"death", "Death", "kelnex"},
                                         {"objective", "Dragon", "Earth"},
                                         {"objective", "Turret", std::nullopt},
                                         {"kill", "Kill", "baked mankey"},
                                         {"assist", "Assist", "baked mankey"},
                                         {"kill", "Kill", "hamedu"},
                                         {"assist", "Assist", "Ryan2958p"},
                                         {"kill", "Kill", "Meroqie"},
                                         {"highlight", "Double kill", std::nullopt},
                                         {"objective", "Inhibitor", std::nullopt},
                                     }));
    // The last id counts every handled whole-number entry, including those that produced no bus
    // event.
    EXPECT_EQ(lol_new_events(ranked["events"]["Events"], lol_active_player_name(ranked), -1).last_event_id, 87);
    EXPECT_EQ(json_dump(lol_stats(ranked)),
              R"({"Champion":"Zyra","KDA":"3/3/8","CS":30,"Level":13,"Gold":1605,"Time":"29:22"})");

    // A spectator has no active player: nobody's events but the game's own, and empty statistics.
    Json spectate = sample("mingweisamuel_11.21_allgamedata_spectate_ranked_00.json");
    EXPECT_EQ(sample_events(spectate), (std::vector<Seen>{{"match.start", "Game started", std::nullopt}}));
    // Time comes from gameData rather than the player, so it is kept at 9:48 while the player
    // fields stay empty.
    EXPECT_EQ(json_dump(lol_stats(spectate)),
              R"({"Champion":"","KDA":"0/0/0","CS":0,"Level":0,"Gold":0,"Time":"9:48"})");
}

}  // namespace
}  // namespace quorrel
