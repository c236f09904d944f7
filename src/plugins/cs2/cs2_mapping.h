#pragma once
// The Counter-Strike 2 game-state mapping. Each post about the local player gives the 13-key
// statistics object; compared with the reference payload (the last earlier post about the same
// player on the same map) it also gives the events of the post: kills, deaths, assists, a knife
// kill, the round highlight, bomb changes, round and match phases. Everything remembered between
// posts lives in the session state the receiver passes in.
#include <string>
#include <vector>

#include "plugins/official/gsi.h"

namespace quorrel {

// The empty object.
Json cs2_new_session_state();
// "player", "provider" and "player"."match_stats" present, and the player's steamid text equals
// the provider's: the post is about the person running the game, not someone being spectated.
bool cs2_is_local_player(const Json& payload);
GsiUpdate cs2_apply_payload(const Json* previous, const Json& payload, const Json& state);

// The numbers and texts of one post that the statistics and the events both use.
struct Cs2Values {
    double kills = 0, deaths = 0, assists = 0, mvps = 0;
    std::string team;
    double t_score = 0, ct_score = 0, own_score = 0, other_score = 0;
    std::string map_name;  // at most 80 characters, prefix kept
    double round_killhs = 0, round_damage = 0, equip_value = 0, round_kills = 0;
    double map_round = 0;
};

Cs2Values cs2_read_values(const Json& payload);

// The round-highlight bookkeeping that goes into the new session state.
struct Cs2RoundTrack {
    double r = 0, rk = 0, mvp0 = 0;
};

// Appends the events of one post (reference may be null: then only the bookkeeping runs) and
// returns the new "r", "rk" and "mvp0". `summary` is the text of the match.end, win and loss events:
// "{score} · {K/D/A} · HS {hs}% · ADR {adr}".
Cs2RoundTrack cs2_events(const Json& payload, const Json* reference, const Json& state, const Cs2Values& values,
                         const std::string& summary, std::vector<Json>& events);

}  // namespace quorrel
