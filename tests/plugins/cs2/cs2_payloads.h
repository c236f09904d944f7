/*
 * Builds JSON bodies shaped like Counter-Strike 2 game-state posts for tests. A test fills a
 * Cs2Post, whose defaults describe a live competitive round on de_dust2 from the CT side with no
 * score. cs2_payload lays those fields into the provider, map, round and player objects.
 * round.bomb, round.win_team and the auth token appear only when set, and knife_active decides
 * which of the two weapons is active.
 */
#pragma once
// Builds Counter-Strike 2 game-state payloads shaped like the game's own posts.
#include <string>

#include "util/json.h"

namespace quorrel::test {

// Counts are doubles, so tests can push them to the edge of the double range.
struct Cs2Post {
    double kills = 0, deaths = 0, assists = 0, mvps = 0;
    std::string team = "CT";
    double ct_score = 0, t_score = 0;
    std::string map = "de_dust2";
    std::string map_phase = "live";
    double map_round = 0;
    std::string round_phase = "live";
    // null leaves round.bomb out of the payload; the same holds for win_team.
    Json bomb = nullptr;
    Json win_team = nullptr;
    double round_kills = 0, round_killhs = 0, round_damage = 0, equip = 4000;
    bool knife_active = false;
    // The player and provider steamid are equal by default; a test may set them apart.
    std::string steamid = "76561198000000001";
    std::string provider_steamid = "76561198000000001";
};

// An empty token adds no "auth" object.
inline Json cs2_payload(const Cs2Post& p, const std::string& token = "") {
    Json round = {{"phase", p.round_phase}};
    if (!p.bomb.is_null()) round["bomb"] = p.bomb;
    if (!p.win_team.is_null()) round["win_team"] = p.win_team;
    // Health is fixed at 100 and the match score at 0; all other values come from p.
    Json payload = {
        {"provider", {{"name", "Counter-Strike: Global Offensive"}, {"appid", 730}, {"steamid", p.provider_steamid}}},
        {"map",
         {{"mode", "competitive"},
          {"name", p.map},
          {"phase", p.map_phase},
          {"round", p.map_round},
          {"team_ct", {{"score", p.ct_score}}},
          {"team_t", {{"score", p.t_score}}}}},
        {"round", round},
        {"player",
         {{"steamid", p.steamid},
          {"team", p.team},
          {"state",
           {{"health", 100},
            {"round_kills", p.round_kills},
            {"round_killhs", p.round_killhs},
            {"round_totaldmg", p.round_damage},
            {"equip_value", p.equip}}},
          {"weapons",
           {{"weapon_0", {{"name", "weapon_knife"}, {"type", "Knife"}, {"state", p.knife_active ? "active" : "holstered"}}},
            {"weapon_1",
             {{"name", "weapon_ak47"}, {"type", "Rifle"}, {"state", p.knife_active ? "holstered" : "active"}}}}},
          {"match_stats",
           {{"kills", p.kills}, {"assists", p.assists}, {"deaths", p.deaths}, {"mvps", p.mvps}, {"score", 0}}}}}};
    if (!token.empty()) payload["auth"] = {{"token", token}};
    return payload;
}

}  // namespace quorrel::test
