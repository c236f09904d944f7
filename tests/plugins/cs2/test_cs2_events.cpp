/*
 * Checks which events cs2_apply_payload derives from consecutive Counter-Strike 2 posts.
 * Cs2Session feeds payloads in order, passing the previous payload (null for the first) with the
 * session state, and keeps any new state an update returns. describe flattens each event to
 * "type:title", plus "|text" and "|data" when present. The tests cover changes between two posts,
 * highlights after a round ends, the game-over summary and result, overflowing numbers, and a
 * first post, which yields nothing.
 */
#include <gtest/gtest.h>

#include "plugins/cs2/cs2_mapping.h"
#include "plugins/cs2/cs2_payloads.h"

namespace quorrel {
namespace {

using test::Cs2Post;
using test::cs2_payload;

// Feeds posts in order through the mapping, as the receiver does, and keeps every event.
class Cs2Session {
public:
    // The payload always becomes the next previous, but the state is replaced only when the update
    // carries one.
    GsiUpdate post(const Cs2Post& p) { return post(cs2_payload(p)); }
    GsiUpdate post(const Json& payload) {
        auto update = cs2_apply_payload(m_previous ? &*m_previous : nullptr, payload, m_state);
        if (update.state) m_state = *update.state;
        m_previous = payload;
        return update;
    }

private:
    std::optional<Json> m_previous;
    Json m_state = cs2_new_session_state();
};

std::vector<std::string> describe(const GsiUpdate& update) {
    std::vector<std::string> out;
    for (const auto& e : update.events) {
        std::string line = e["type"].get<std::string>() + ":" + e["title"].get<std::string>();
        if (e.contains("text")) line += "|" + e["text"].get<std::string>();
        if (e.contains("data")) line += "|" + json_dump(e["data"]);
        out.push_back(line);
    }
    return out;
}

TEST(Cs2Events, ChangesBetweenTwoPosts) {
    struct Case {
        const char* name;
        Cs2Post before, after;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two kills", Cs2Post{.kills = 10}, Cs2Post{.kills = 12}, {"kill:Kill", "kill:Kill"}},
        {"nine kills give five", Cs2Post{}, Cs2Post{.kills = 9},
         {"kill:Kill", "kill:Kill", "kill:Kill", "kill:Kill", "kill:Kill"}},
        {"knife kill after the other events", Cs2Post{},
         Cs2Post{.kills = 1, .deaths = 1, .assists = 1, .knife_active = true},
         {"kill:Kill", "death:Death", "assist:Assist", "highlight:Knife kill"}},
        {"knife not active", Cs2Post{}, Cs2Post{.kills = 1}, {"kill:Kill"}},
        {"bomb planted", Cs2Post{}, Cs2Post{.bomb = "planted"}, {"bomb:Bomb planted"}},
        {"bomb defused", Cs2Post{.bomb = "planted"}, Cs2Post{.bomb = "defused"}, {"bomb:Bomb defused"}},
        {"bomb exploded", Cs2Post{.bomb = "planted"}, Cs2Post{.bomb = "exploded"}, {"bomb:Bomb exploded"}},
        {"bomb stays planted", Cs2Post{.bomb = "planted"}, Cs2Post{.bomb = "planted"}, {}},
        {"bomb carried", Cs2Post{}, Cs2Post{.bomb = "carried"}, {}},
        {"round start", Cs2Post{.map_round = 3, .round_phase = "freezetime"}, Cs2Post{.map_round = 3},
         {"round.start:Round 4"}},
        {"round won", Cs2Post{.team = "T"}, Cs2Post{.team = "T", .round_phase = "over", .win_team = "T"},
         {R"(round.end:Round won|{"won":true,"winTeam":"T"})"}},
        {"round lost", Cs2Post{}, Cs2Post{.round_phase = "over", .win_team = "T"},
         {R"(round.end:Round lost|{"won":false,"winTeam":"T"})"}},
        {"match start", Cs2Post{.map_phase = "warmup"}, Cs2Post{}, {"match.start:de_dust2"}},
        {"live to live", Cs2Post{}, Cs2Post{}, {}},
    };
    for (const auto& c : cases) {
        // A fresh session per case, so the first post only sets the previous payload.
        Cs2Session session;
        session.post(c.before);
        EXPECT_EQ(describe(session.post(c.after)), c.expected) << c.name;
    }
}

// A missing map phase before does not count as warmup, so no match start follows.
TEST(Cs2Events, MatchStartNeedsWarmupBefore) {
    Cs2Session session;
    Json before = cs2_payload(Cs2Post{});
    before["map"].erase("phase");
    session.post(before);
    EXPECT_TRUE(session.post(Cs2Post{}).events.empty());
}

// One round with `kills` kills (and an MVP award when `mvp`), then the next round's first post.
std::vector<std::string> round_then_next(int kills, bool mvp) {
    // The highlight is reported on the freeze-time post after the round ends, from that round's
    // kills and the MVP award. 3, 4 and 5 kills are named, while 6, or 2 without MVP, give
    // nothing, and MVP alone still counts.
    Cs2Session session;
    Cs2Post p;
    p.map_round = 4;
    session.post(p);
    p.kills = kills;
    p.round_kills = kills;
    // round_kills stays at kills through the over post and resets only on freeze time.
    session.post(p);
    // Round over: the round number already moved on, the award arrives.
    p.round_phase = "over";
    p.win_team = "CT";
    p.map_round = 5;
    if (mvp) p.mvps = 1;
    session.post(p);
    // The next round's freeze time.
    p.round_phase = "freezetime";
    p.win_team = nullptr;
    p.round_kills = 0;
    return describe(session.post(p));
}

TEST(Cs2Events, RoundHighlights) {
    EXPECT_EQ(round_then_next(4, true), (std::vector<std::string>{"highlight:Quad kill + MVP|4 kills this round · Round MVP"}));
    EXPECT_EQ(round_then_next(2, true), (std::vector<std::string>{"highlight:MVP|Round MVP"}));
    EXPECT_EQ(round_then_next(3, false), (std::vector<std::string>{"highlight:Triple kill|3 kills this round"}));
    EXPECT_EQ(round_then_next(5, false), (std::vector<std::string>{"highlight:ACE|5 kills this round"}));
    EXPECT_TRUE(round_then_next(6, false).empty());
    EXPECT_TRUE(round_then_next(2, false).empty());
}

// On a game-over post the events keep the order kills, highlight, round end, match end, result;
// here the highlight comes on the game-over post itself. The summary puts the player's team score
// first, then kills/deaths/assists, headshot rate and damage per round. Repeating the post gives
// nothing, so each event fires once.
TEST(Cs2Events, GameOverGivesHighlightMatchEndAndResultOnce) {
    Cs2Session session;
    Cs2Post p{.kills = 20, .deaths = 10, .assists = 4, .ct_score = 12, .t_score = 12, .map_round = 23, .round_damage = 0};
    session.post(p);
    p.kills = 23;
    p.round_kills = 3;
    p.ct_score = 13;
    p.map_phase = "gameover";
    p.round_phase = "over";
    p.win_team = "CT";
    p.map_round = 24;
    auto update = session.post(p);
    std::string summary = "13 - 12 · 23/10/4 · HS 0% · ADR 0";
    EXPECT_EQ(describe(update), (std::vector<std::string>{
                                    "kill:Kill", "kill:Kill", "kill:Kill",
                                    "highlight:Triple kill|3 kills this round",
                                    R"(round.end:Round won|{"won":true,"winTeam":"CT"})",
                                    "match.end:de_dust2|" + summary,
                                    "win:Victory|" + summary,
                                }));
    EXPECT_TRUE(session.post(p).events.empty());
}

// A live post on the T side at the given score, then the same post with the game over.
std::vector<std::string> game_over_on_t_side(double ct_score, double t_score) {
    // The second post differs only in the map phase.
    Cs2Session session;
    Cs2Post p{.team = "T", .ct_score = ct_score, .t_score = t_score};
    session.post(p);
    p.map_phase = "gameover";
    return describe(session.post(p));
}

// rfind at position 0 is a prefix check. A tie gives match.end with no win or loss.
TEST(Cs2Events, DrawGivesMatchEndOnly) {
    auto events = game_over_on_t_side(12, 12);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("match.end:de_dust2|12 - 12", 0), 0u);
}

// On the T side the score reads 7 - 13, own team first, and the loss follows match.end.
TEST(Cs2Events, DefeatForTheLosingSide) {
    auto events = game_over_on_t_side(13, 7);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].rfind("loss:Defeat|7 - 13", 0), 0u);
}

// Numbers at the edge of the double range make sums and percentages overflow: the statistic turns
// null, but the match still ends, with its result, and nothing throws.
TEST(Cs2Events, OverflowingNumbersStillEndTheMatch) {
    struct Case {
        const char* name;
        Cs2Post live, over;  // "over" is the game-over post; both at 13 - 7 on the CT side
        std::string summary;
    };
    const Case cases[] = {
        // Damage falls back from 1.7e308 to 1e308: the finished round's damage is added, ADR overflows.
        {"damage", Cs2Post{.round_damage = 1.7e308}, Cs2Post{.round_damage = 1e308}, "13 - 7 · 0/0/0 · HS 0% · ADR inf"},
        // Headshots rise by 7e307 with 1.7e308 kills: kills x 100 overflows the headshot rate.
        {"kills and headshots", Cs2Post{.kills = 1.7e308, .round_killhs = 1e308},
         Cs2Post{.kills = 1.7e308, .round_killhs = 1.7e308}, "13 - 7 · 1.7e+308/0/0 · HS inf% · ADR 0"},
    };
    for (const auto& c : cases) {
        Cs2Session session;
        // Copies, so the shared score and game-over phase can be set on both.
        Cs2Post live = c.live, over = c.over;
        live.ct_score = over.ct_score = 13;
        live.t_score = over.t_score = 7;
        over.map_phase = "gameover";
        session.post(live);
        GsiUpdate update;
        // update is declared outside, so the checked assignment's result is still there after
        // ASSERT_NO_THROW.
        ASSERT_NO_THROW(update = session.post(over)) << c.name;
        auto events = describe(update);
        ASSERT_GE(events.size(), 2u) << c.name;
        EXPECT_EQ(events[events.size() - 2], "match.end:de_dust2|" + c.summary) << c.name;
        EXPECT_EQ(events.back(), "win:Victory|" + c.summary) << c.name;
        // stats is still present after an overflow.
        ASSERT_TRUE(update.stats) << c.name;
    }
}

// With no previous post there is nothing to compare, so even game over with a planted bomb fires
// nothing.
TEST(Cs2Events, FirstPostAfterStartHasNoEvents) {
    Cs2Session session;
    Cs2Post p{.kills = 5, .map_phase = "gameover", .bomb = "planted"};
    EXPECT_TRUE(session.post(p).events.empty());
}

}  // namespace
}  // namespace quorrel
