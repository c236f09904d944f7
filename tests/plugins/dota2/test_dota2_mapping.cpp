/*
 * Tests dota2_apply_payload, which takes the previous Dota 2 post (or null for the first one), the
 * new post and the session state, and returns a GsiUpdate holding events, optional statistics and
 * an optional new state. payload builds a post from the few fields a Post lets cases vary, and
 * titles flattens events into "type:title" strings for comparison. The change cases first apply
 * the earlier post to a fresh state, then pass the state that call returned along with the later
 * post. The state records a finished match id, so a match's result is announced once. Captured
 * posts from the samples folder cover spectating and the main menu.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plugins/dota2/dota2_mapping.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// The defaults describe a live match on radiant at level 1 with no kills. level, streak and
// matchid are Json so that cases can set them to null.
struct Post {
    double kills = 0, deaths = 0, assists = 0;
    Json level = 1;
    Json streak = 0;
    std::string state = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";
    Json matchid = "7000000001";
    std::string win_team = "none";
    std::string team = "radiant";
};

// The fixed values (40 last hits, 3 denies, gpm 512.0, xpm 600, net worth 9000) appear unchanged
// in the statistics checks.
Json payload(const Post& p) {
    return Json{{"provider", {{"name", "Dota 2"}, {"appid", 570}}},
                {"map",
                 {{"name", "start"}, {"matchid", p.matchid}, {"game_state", p.state}, {"win_team", p.win_team}}},
                {"player",
                 {{"kills", p.kills},
                  {"deaths", p.deaths},
                  {"assists", p.assists},
                  {"last_hits", 40},
                  {"denies", 3},
                  {"kill_streak", p.streak},
                  {"team_name", p.team},
                  {"gpm", 512.0},
                  {"xpm", 600},
                  {"net_worth", 9000}}},
                {"hero", {{"name", "npc_dota_hero_oracle"}, {"level", p.level}}}};
}

std::vector<std::string> titles(const GsiUpdate& update) {
    std::vector<std::string> out;
    for (const auto& e : update.events) out.push_back(e["type"].get<std::string>() + ":" + e["title"].get<std::string>());
    return out;
}

TEST(Dota2Mapping, FirstPostGivesStatisticsOnly) {
    Post p;
    p.kills = 4;
    auto update = dota2_apply_payload(nullptr, payload(p), dota2_new_session_state());
    EXPECT_TRUE(update.events.empty());
    ASSERT_TRUE(update.stats);
    // gpm 512.0 is written as 512, and the statistics keys follow this fixed order rather than the
    // payload's order.
    EXPECT_EQ(json_dump(*update.stats),
              R"({"Kills":4,"Deaths":0,"Assists":0,"Last hits":40,"Denies":3,"GPM":512,"XPM":600,"Level":1,"Net worth":9000})");
    ASSERT_TRUE(update.state);
    // The first post leaves the session state as it was when new; no match has finished yet.
    EXPECT_EQ(*update.state, dota2_new_session_state());
}

TEST(Dota2Mapping, ChangesBetweenTwoPosts) {
    struct Case {
        const char* name;
        Post before, after;
        std::vector<std::string> expected;
    };
    Post base;
    // Copies base and applies one change, so each case differs from the defaults only where it
    // says.
    auto with = [&](auto change) {
        Post p = base;
        change(p);
        return p;
    };
    // A rise from 2 to 9 kills gives five kill events, not seven, and a fall gives none. Each
    // death and each assist gives one event. A level rise gives a single event named after the new
    // level. A streak gives a highlight only when it grows, as 2 to 3 and 3 to 4 show. A new match
    // id gives no events even when kills rise.
    const Case cases[] = {
        {"kills 2 to 9 give five", with([](Post& p) { p.kills = 2; }), with([](Post& p) { p.kills = 9; }),
         {"kill:Kill", "kill:Kill", "kill:Kill", "kill:Kill", "kill:Kill"}},
        {"kills going down give none", with([](Post& p) { p.kills = 5; }), with([](Post& p) { p.kills = 3; }), {}},
        {"death and assist", base, with([](Post& p) { p.deaths = 1; p.assists = 2; }),
         {"death:Death", "assist:Assist", "assist:Assist"}},
        {"level 1 to 3 gives one", base, with([](Post& p) { p.level = 3; }), {"level.up:Level 3"}},
        {"no previous level gives none", with([](Post& p) { p.level = nullptr; }), with([](Post& p) { p.level = 3; }), {}},
        {"streak 2 to 3", with([](Post& p) { p.streak = 2; }), with([](Post& p) { p.streak = 3; }),
         {"highlight:3 kill streak"}},
        {"streak 3 to 3", with([](Post& p) { p.streak = 3; }), with([](Post& p) { p.streak = 3; }), {}},
        {"streak 3 to 4", with([](Post& p) { p.streak = 3; }), with([](Post& p) { p.streak = 4; }),
         {"highlight:4 kill streak"}},
        {"match start", with([](Post& p) { p.state = "DOTA_GAMERULES_STATE_PRE_GAME"; }), base,
         {"match.start:Match started"}},
        {"victory", base,
         with([](Post& p) { p.state = "DOTA_GAMERULES_STATE_POST_GAME"; p.win_team = "radiant"; }),
         {"match.end:Match over", "win:Victory"}},
        {"defeat", base, with([](Post& p) { p.state = "DOTA_GAMERULES_STATE_POST_GAME"; p.win_team = "dire"; }),
         {"match.end:Match over", "loss:Defeat"}},
        {"win team none", base, with([](Post& p) { p.state = "DOTA_GAMERULES_STATE_POST_GAME"; }),
         {"match.end:Match over"}},
        {"other match id resets", base, with([](Post& p) { p.kills = 3; p.matchid = "7000000002"; }), {}},
    };
    for (const auto& c : cases) {
        // The state from the first post goes into the second call, as in a running session.
        auto first = dota2_apply_payload(nullptr, payload(c.before), dota2_new_session_state());
        Json previous = payload(c.before);
        auto update = dota2_apply_payload(&previous, payload(c.after), *first.state);
        EXPECT_EQ(titles(update), c.expected) << c.name;
    }
}

TEST(Dota2Mapping, MatchEndOncePerMatch) {
    Post live;
    Post over = live;
    over.state = "DOTA_GAMERULES_STATE_POST_GAME";
    over.win_team = "radiant";
    Json state = dota2_new_session_state();
    Json a = payload(live), b = payload(over);
    auto first = dota2_apply_payload(&a, b, state);
    EXPECT_EQ(titles(first), (std::vector<std::string>{"match.end:Match over", "win:Victory"}));
    ASSERT_TRUE(first.state);
    // After the result, the state's "finished" holds the match id, and later post-game posts give
    // no events whether the previous post was live or post-game.
    EXPECT_EQ((*first.state)["finished"], "7000000001");
    // The phase flickers back and forth: the result is not announced again for this match.
    auto again = dota2_apply_payload(&a, b, *first.state);
    EXPECT_TRUE(again.events.empty());
    auto same = dota2_apply_payload(&b, b, *first.state);
    EXPECT_TRUE(same.events.empty());
}

TEST(Dota2Mapping, MissingMatchIdNeverEnds) {
    Post live;
    live.matchid = nullptr;
    Post over = live;
    over.state = "DOTA_GAMERULES_STATE_POST_GAME";
    over.win_team = "radiant";
    Json a = payload(live), b = payload(over);
    // With a null match id there is nothing to record as finished, and no end or result is
    // emitted.
    EXPECT_TRUE(dota2_apply_payload(&a, b, dota2_new_session_state()).events.empty());
}

TEST(Dota2Mapping, OutOfMatchPostsChangeNothing) {
    Json no_kills = payload(Post{});
    no_kills["player"].erase("kills");
    Json empty_map = payload(Post{});
    empty_map["map"] = "";
    for (const Json& p : {no_kills, empty_map}) {
        Json previous = payload(Post{});
        // A post with no player kills, or with a map that is a string instead of an object, counts
        // as out of match: no events, and stats and state are left unset.
        auto update = dota2_apply_payload(&previous, p, dota2_new_session_state());
        EXPECT_TRUE(update.events.empty());
        EXPECT_FALSE(update.stats);
        EXPECT_FALSE(update.state);
    }
}

std::optional<Json> sample(const std::string& name) {
    // Binary mode passes the file's bytes to json_parse unchanged. A file that cannot be opened
    // gives nullopt.
    std::ifstream in(std::string(quorrel::build_paths::samples_dir) + "/dota2/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return json_parse(text.str());
}

TEST(Dota2Mapping, RealPayloads) {
    auto playing = sample("mrbean355_playing_pregame.json");
    auto spectating = sample("mrbean355_spectating_in_progress.json");
    auto menu = sample("mrbean355_menu_empty.json");
    // Missing sample files fail the test rather than skipping it.
    ASSERT_TRUE(playing && spectating && menu) << "samples missing from tests/samples";

    auto update = dota2_apply_payload(nullptr, *playing, dota2_new_session_state());
    ASSERT_TRUE(update.stats);
    EXPECT_EQ((*update.stats)["Level"], 1);
    EXPECT_EQ((*update.stats)["Kills"], 0);
    // A net worth absent from the post shows as 0 in the statistics.
    EXPECT_EQ((*update.stats)["Net worth"], 0);  // absent in this capture
    // The same post again: nothing changed, no events.
    EXPECT_TRUE(dota2_apply_payload(&*playing, *playing, *update.state).events.empty());

    // A spectator's payload lists players by team: it is not the user's own match.
    auto watched = dota2_apply_payload(&*playing, *spectating, *update.state);
    // The spectating post comes after the user's own post with the same state and still gives no
    // events.
    EXPECT_TRUE(watched.events.empty());
    // The main menu has an empty player: out of match, statistics kept as they are.
    auto in_menu = dota2_apply_payload(&*playing, *menu, *update.state);
    EXPECT_TRUE(in_menu.events.empty());
    // stats stays unset, so the statistics shown before are kept.
    EXPECT_FALSE(in_menu.stats);
}

}  // namespace
}  // namespace quorrel
