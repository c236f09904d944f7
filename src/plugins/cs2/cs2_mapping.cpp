/*
 * Turns one game-state post into the statistics object, the post's events and the next session
 * state. cs2_apply_payload returns the state unchanged for a post not about the local player.
 * Otherwise it reads the values once, picks the reference payload and carries headshot and damage
 * totals across rounds. It then hands the values and the summary text to cs2_events. The new state
 * keeps only those totals, the round bookkeeping and the whole payload under "last", where the
 * next post finds its reference.
 */
#include "plugins/cs2/cs2_mapping.h"

#include <algorithm>
#include <cmath>

#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

double state_number(const Json& state, std::string_view key) { return gv::number(json_find(state, key)); }

std::string map_label(const std::string& name) {
    // "de_dust2" becomes "dust2"; any other name is kept as it is.
    if (name.size() >= 3 && (name.rfind("de_", 0) == 0 || name.rfind("cs_", 0) == 0)) return name.substr(3);
    return name;
}

// A value on a boundary takes the higher label: 1500 is Force and 3800 is Full.
std::string buy_label(double equip_value) {
    if (equip_value < 1500) return "Eco";
    if (equip_value < 3800) return "Force";
    return "Full";
}

// The reference payload: the previous post, else the last post remembered in the state, when it is
// about the same player on the same map and the kill count has not gone down (a new match).
const Json* choose_reference(const Json* previous, const Json& payload, const Json& state, double kills) {
    const Json* candidate = nullptr;
    // The previous post wins over the stored one when both are about the local player.
    if (previous != nullptr && cs2_is_local_player(*previous))
        candidate = previous;
    else if (const Json* last = json_find(state, "last"); last != nullptr && cs2_is_local_player(*last))
        candidate = last;
    if (candidate == nullptr) return nullptr;
    if (!gv::same(gv::at(*candidate, {"map", "name"}), gv::at(payload, {"map", "name"}))) return nullptr;
    if (gv::value_text(gv::at(*candidate, {"player", "steamid"})) != gv::value_text(gv::at(payload, {"player", "steamid"})))
        return nullptr;
    if (kills < gv::number(gv::at(*candidate, {"player", "match_stats", "kills"}))) return nullptr;
    return candidate;
}

}  // namespace

Json cs2_new_session_state() { return Json::object(); }

bool cs2_is_local_player(const Json& payload) {
    return gv::present(gv::at(payload, {"player"})) && gv::present(gv::at(payload, {"provider"})) &&
           gv::present(gv::at(payload, {"player", "match_stats"})) &&
           gv::value_text(gv::at(payload, {"player", "steamid"})) == gv::value_text(gv::at(payload, {"provider", "steamid"}));
}

Cs2Values cs2_read_values(const Json& p) {
    Cs2Values v;
    v.kills = gv::number(gv::at(p, {"player", "match_stats", "kills"}));
    v.deaths = gv::number(gv::at(p, {"player", "match_stats", "deaths"}));
    v.assists = gv::number(gv::at(p, {"player", "match_stats", "assists"}));
    v.mvps = gv::number(gv::at(p, {"player", "match_stats", "mvps"}));
    v.team = gv::text_chars(gv::at(p, {"player", "team"}), 3);
    v.t_score = gv::number(gv::at(p, {"map", "team_t", "score"}));
    v.ct_score = gv::number(gv::at(p, {"map", "team_ct", "score"}));
    // Any team text other than "CT", empty included, is scored as the T side.
    v.own_score = v.team == "CT" ? v.ct_score : v.t_score;
    v.other_score = v.team == "CT" ? v.t_score : v.ct_score;
    v.map_name = gv::text_chars(gv::at(p, {"map", "name"}), 80);
    v.round_killhs = gv::number(gv::at(p, {"player", "state", "round_killhs"}));
    v.round_damage = gv::number(gv::at(p, {"player", "state", "round_totaldmg"}));
    v.equip_value = gv::number(gv::at(p, {"player", "state", "equip_value"}));
    v.round_kills = gv::number(gv::at(p, {"player", "state", "round_kills"}));
    v.map_round = gv::number(gv::at(p, {"map", "round"}));
    return v;
}

GsiUpdate cs2_apply_payload(const Json* previous, const Json& payload, const Json& state) {
    GsiUpdate update;
    if (!cs2_is_local_player(payload)) {
        update.state = state;
        return update;
    }
    Cs2Values v = cs2_read_values(payload);
    const Json* reference = choose_reference(previous, payload, state, v.kills);

    double hs = 0, dmg = 0;
    // hs and dmg are totals over rounds; without a reference they restart at zero.
    if (reference != nullptr) {
        double rhs = state_number(state, "rhs");
        double rdmg = state_number(state, "rdmg");
        // rhs is the previous post's round headshot count. A rise adds the difference; a drop
        // means a new round, so the whole new count is added. For example, hs 4, rhs 1 and a post
        // with 2 gives 5.
        hs = state_number(state, "hs") + (v.round_killhs >= rhs ? v.round_killhs - rhs : v.round_killhs);
        // A drop in round damage means a round ended, so the previous post's round damage is
        // banked: rdmg 87 and a post with 0 adds 87.
        dmg = state_number(state, "dmg") + (v.round_damage < rdmg ? rdmg : 0);
    }
    bool round_closed = gv::value_text(gv::at(payload, {"map", "phase"})) == "gameover" ||
                        gv::value_text(gv::at(payload, {"round", "phase"})) == "over";
    // A live round counts itself, so map.round 9 divides by 10 while the round is live and by 9
    // once it is over or the map has ended.
    double played = round_closed ? v.map_round : v.map_round + 1;

    // The numbers behind the statistics, kept as numbers: a game-over summary is written from them,
    // never read back from the statistics object, where a number that overflowed is null.
    const double hs_percent = v.kills > 0 ? std::round(std::min(hs, v.kills) * 100 / v.kills) : 0;
    const double adr = std::round((v.round_damage + dmg) / std::max(played, 1.0));
    const std::string score = gv::number_text(v.own_score) + " - " + gv::number_text(v.other_score);
    const std::string kda = gv::number_text(v.kills) + "/" + gv::number_text(v.deaths) + "/" + gv::number_text(v.assists);

    Json stats = Json::object();
    stats["Kills"] = gv::number_json(v.kills);
    stats["Deaths"] = gv::number_json(v.deaths);
    stats["Assists"] = gv::number_json(v.assists);
    stats["MVPs"] = gv::number_json(v.mvps);
    // Rounded half up to two decimals: 17 kills and 6 deaths give 2.83. With no deaths the kill
    // count is used.
    stats["K/D"] = gv::number_json(v.deaths != 0 ? std::floor(v.kills / v.deaths * 100 + 0.5) / 100 : v.kills);
    stats["Round wins"] = gv::number_json(v.own_score);
    stats["Map"] = map_label(v.map_name);
    stats["Score"] = score;
    stats["K/D/A"] = kda;
    stats["HS %"] = gv::number_json(hs_percent);
    stats["ADR"] = gv::number_json(adr);
    stats["Side"] = v.team;
    stats["Buy"] = buy_label(v.equip_value);

    // For example "13 - 9 · 20/15/4 · HS 45% · ADR 88".
    const std::string summary =
        score + " · " + kda + " · HS " + gv::number_text(hs_percent) + "% · ADR " + gv::number_text(adr);
    Cs2RoundTrack track = cs2_events(payload, reference, state, v, summary, update.events);

    // The old state is replaced, not merged: only these keys reach the next post.
    Json next = Json::object();
    next["hs"] = gv::number_json(hs);
    next["dmg"] = gv::number_json(dmg);
    next["rhs"] = gv::number_json(v.round_killhs);
    next["rdmg"] = gv::number_json(v.round_damage);
    next["r"] = gv::number_json(track.r);
    next["rk"] = gv::number_json(track.rk);
    next["mvp0"] = gv::number_json(track.mvp0);
    next["last"] = payload;
    update.stats = std::move(stats);
    update.state = std::move(next);
    return update;
}

}  // namespace quorrel
