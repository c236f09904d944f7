/*
 * Checks cs2_apply_payload's statistics, session state and events against synthetic payloads that
 * cs2_payload builds from Cs2Post fields. Most tests pass no previous payload and a fresh
 * cs2_new_session_state. The accumulation tests chain calls, feeding each one the previous payload
 * and the state returned by the call before.
 */
#include <gtest/gtest.h>

#include "plugins/cs2/cs2_mapping.h"
#include "plugins/cs2/cs2_payloads.h"

namespace quorrel {
namespace {

using test::Cs2Post;
using test::cs2_payload;

// Runs one post on its own. If no statistics come back, an empty object is returned so the table
// lookup still runs.
Json stats_of(const Cs2Post& p) {
    auto update = cs2_apply_payload(nullptr, cs2_payload(p), cs2_new_session_state());
    EXPECT_TRUE(update.stats);
    return update.stats.value_or(Json::object());
}

TEST(Cs2Statistics, FirstPostKeysAndState) {
    Cs2Post p{.kills = 10, .deaths = 4, .assists = 2, .mvps = 1, .ct_score = 9, .t_score = 4, .map_round = 13, .round_damage = 60};
    auto update = cs2_apply_payload(nullptr, cs2_payload(p), cs2_new_session_state());
    EXPECT_TRUE(update.events.empty());
    ASSERT_TRUE(update.stats);
    // The text comparison pins the key order too. ADR 4 is 60 damage over 14 rounds (map_round 13
    // plus the live one), rounded. K/D 2.5 is 10 / 4.
    EXPECT_EQ(json_dump(*update.stats),
              R"({"Kills":10,"Deaths":4,"Assists":2,"MVPs":1,"K/D":2.5,"Round wins":9,"Map":"dust2","Score":"9 - 4",)"
              R"("K/D/A":"10/4/2","HS %":0,"ADR":4,"Side":"CT","Buy":"Full"})");
    ASSERT_TRUE(update.state);
    EXPECT_EQ((*update.state)["hs"], 0);
    EXPECT_EQ((*update.state)["dmg"], 0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : update.state->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"hs", "dmg", "rhs", "rdmg", "r", "rk", "mvp0", "last"}));
}

TEST(Cs2Statistics, Table) {
    struct Case {
        const char* name;
        Cs2Post post;
        const char* key;
        Json expected;
    };
    // K/D is kills over deaths to two places, or the kills alone when there are no deaths. Score
    // puts the player's side first, and any team other than CT, even an empty one, counts as T.
    // One leading de_ or cs_ is cut from Map. Buy is Eco below 1500, Force up to 3799 and Full
    // from 3800. ADR divides by map_round + 1 in a live round (460 / 6 rounded to 77) and by
    // map_round once the round or map is over (240 / 24 = 10).
    const Case cases[] = {
        {"kd 10/3", Cs2Post{.kills = 10, .deaths = 3}, "K/D", 3.33},
        {"kd 7/0", Cs2Post{.kills = 7}, "K/D", 7},
        {"kd 0/0", Cs2Post{}, "K/D", 0},
        {"hs without kills", Cs2Post{}, "HS %", 0},
        {"ct side", Cs2Post{.ct_score = 9, .t_score = 4}, "Score", "9 - 4"},
        {"t side", Cs2Post{.team = "T", .ct_score = 9, .t_score = 4}, "Score", "4 - 9"},
        {"t round wins", Cs2Post{.team = "T", .ct_score = 9, .t_score = 4}, "Round wins", 4},
        {"missing team is T", Cs2Post{.team = "", .ct_score = 9, .t_score = 4}, "Round wins", 4},
        {"cs_ prefix", Cs2Post{.map = "cs_office"}, "Map", "office"},
        {"other prefix", Cs2Post{.map = "ar_baggage"}, "Map", "ar_baggage"},
        {"one prefix only", Cs2Post{.map = "de_cs_x"}, "Map", "cs_x"},
        {"exactly de_", Cs2Post{.map = "de_"}, "Map", ""},
        {"eco", Cs2Post{.equip = 1499}, "Buy", "Eco"},
        {"force", Cs2Post{.equip = 1500}, "Buy", "Force"},
        {"force top", Cs2Post{.equip = 3799}, "Buy", "Force"},
        {"full", Cs2Post{.equip = 3800}, "Buy", "Full"},
        {"adr live round", Cs2Post{.map_round = 5, .round_damage = 460}, "ADR", 77},
        {"adr gameover", Cs2Post{.map_phase = "gameover", .map_round = 24, .round_damage = 240}, "ADR", 10},
        {"adr round over", Cs2Post{.map_round = 2, .round_phase = "over", .round_damage = 100}, "ADR", 50},
    };
    for (const auto& c : cases) EXPECT_EQ(stats_of(c.post)[c.key], c.expected) << c.name;
}

TEST(Cs2Statistics, MissingEquipmentIsEco) {
    Json p = cs2_payload(Cs2Post{});
    p["player"]["state"].erase("equip_value");
    auto update = cs2_apply_payload(nullptr, p, cs2_new_session_state());
    EXPECT_EQ((*update.stats)["Buy"], "Eco");
}

TEST(Cs2Statistics, HeadshotsAndDamageAccumulateOverRounds) {
    Cs2Post a;
    a.kills = 1;
    a.round_killhs = 1;
    a.round_damage = 100;
    Json state = cs2_new_session_state();
    Json pa = cs2_payload(a);
    auto first = cs2_apply_payload(nullptr, pa, state);
    // Next round: counters fall back; the finished round's damage is added once.
    Cs2Post b = a;
    b.kills = 4;
    b.map_round = 1;
    b.round_killhs = 0;
    b.round_damage = 0;
    Json pb = cs2_payload(b);
    // After the first post hs and dmg are 0. Moving to map_round 1 adds that round's 100 damage to
    // dmg, while hs stays 0.
    auto second = cs2_apply_payload(&pa, pb, *first.state);
    EXPECT_EQ((*second.state)["dmg"], 100);
    EXPECT_EQ((*second.state)["hs"], 0);
    Cs2Post c = b;
    c.round_killhs = 3;  // more headshots than... kills rose by three
    c.round_damage = 150;
    Json pc = cs2_payload(c);
    // Round headshots going from 0 to 3 add three to hs, so HS % is 3 of 4 kills, 75.
    auto third = cs2_apply_payload(&pb, pc, *second.state);
    EXPECT_EQ((*third.state)["hs"], 3);
    EXPECT_EQ((*third.stats)["HS %"], 75);
    EXPECT_EQ((*third.stats)["ADR"], 125);  // (150 + 100) / 2
    // A headshot total above the kills is capped at 100 %.
    Json s = *third.state;
    s["hs"] = 6;
    // pc is both previous and current, so nothing changes between posts. hs 6 over 4 kills would
    // be 150 % and is shown as 100.
    auto capped = cs2_apply_payload(&pc, pc, s);
    EXPECT_EQ((*capped.stats)["HS %"], 100);
}

TEST(Cs2Statistics, SpectatingChangesNothing) {
    Cs2Post p;
    p.steamid = "76561198000000002";
    Json state = {{"hs", 3}};
    // A post whose player has another steamid gives no events or statistics and hands back the
    // given state as it was, even one holding only hs.
    auto update = cs2_apply_payload(nullptr, cs2_payload(p), state);
    EXPECT_TRUE(update.events.empty());
    EXPECT_FALSE(update.stats);
    EXPECT_EQ(update.state, std::optional<Json>(state));
}

TEST(Cs2Statistics, EmptyMatchStatsStillCounts) {
    Json p = cs2_payload(Cs2Post{});
    p["player"]["match_stats"] = Json::object();
    auto update = cs2_apply_payload(nullptr, p, cs2_new_session_state());
    ASSERT_TRUE(update.stats);
    EXPECT_EQ((*update.stats)["Kills"], 0);
}

TEST(Cs2Statistics, FewerKillsStartOver) {
    Cs2Post a;
    a.kills = 12;
    a.round_killhs = 2;
    Json pa = cs2_payload(a);
    auto first = cs2_apply_payload(nullptr, pa, cs2_new_session_state());
    Json s = *first.state;
    s["hs"] = 9;
    Cs2Post b;
    b.kills = 1;
    b.deaths = 3;
    // Kills falling from 12 to 1 mean a new start: no events, and hs and dmg go back to 0 although
    // the given state held hs 9.
    auto second = cs2_apply_payload(&pa, cs2_payload(b), s);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ((*second.state)["hs"], 0);
    EXPECT_EQ((*second.state)["dmg"], 0);
}

TEST(Cs2Statistics, AfterASilenceTheLastPostIsTheReference) {
    Cs2Post a;
    a.kills = 3;
    Json pa = cs2_payload(a);
    auto first = cs2_apply_payload(nullptr, pa, cs2_new_session_state());
    Cs2Post b = a;
    b.kills = 5;
    // The receiver forgot the previous payload; the state still holds "last".
    auto second = cs2_apply_payload(nullptr, cs2_payload(b), *first.state);
    ASSERT_EQ(second.events.size(), 2u);
    EXPECT_EQ(second.events[0]["type"], "kill");
}

}  // namespace
}  // namespace quorrel
