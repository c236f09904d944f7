// The events of one Counter-Strike 2 post and the round-highlight bookkeeping. The best moment of a
// round (a multi-kill, the round MVP) is reported once, when the next round has begun or the match
// has ended, because only then is the round's kill count final and its MVP award known.
#include <algorithm>
#include <cmath>

#include "plugins/cs2/cs2_mapping.h"
#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

// Emits one event per unit the total rose since the reference, rounded up and capped at five: now
// 7 against before 4 gives three events, a drop or no change gives none, and a jump of 9 gives
// five.
void push_repeated(std::vector<Json>& events, double now, double before, const char* type, const char* title) {
    double count = std::ceil(std::clamp(now - before, 0.0, 5.0));
    for (int i = 0; i < static_cast<int>(count); ++i) events.push_back(event_object(type, title));
}

// True when any entry under player.weapons has state "active" and type "Knife"; a missing or
// non-object weapons value counts as no knife.
bool knife_active(const Json& payload) {
    const Json* weapons = gv::at(payload, {"player", "weapons"});
    if (weapons == nullptr || !weapons->is_object()) return false;
    for (const auto& [name, weapon] : weapons->items()) {
        if (json_get_string(weapon, "state") == std::optional<std::string>("active") &&
            json_get_string(weapon, "type") == std::optional<std::string>("Knife"))
            return true;
    }
    return false;
}

// Only a whole count of 3, 4 or 5 kills gets a name, and a gained MVP is added to it. For example,
// 4 kills with an MVP gives "Quad kill + MVP" and "4 kills this round · Round MVP". Two or six
// kills without an MVP give nothing.
std::optional<Json> round_highlight(double k, bool mvp_gained) {
    double whole = std::trunc(k);
    const char* name = whole == 3 ? "Triple kill" : whole == 4 ? "Quad kill" : whole == 5 ? "ACE" : nullptr;
    std::string kills_text = gv::number_text(k) + " kills this round";
    if (name != nullptr) {
        if (mvp_gained) return event_object("highlight", std::string(name) + " + MVP", kills_text + " · Round MVP");
        return event_object("highlight", name, kills_text);
    }
    if (mvp_gained) return event_object("highlight", "MVP", "Round MVP");
    return std::nullopt;
}

std::string phase_of(const Json& payload, std::string_view section) {
    return gv::value_text(gv::at(payload, {section, "phase"}));
}

}  // namespace

Cs2RoundTrack cs2_events(const Json& p, const Json* reference, const Json& s, const Cs2Values& v,
                         const std::string& summary, std::vector<Json>& events) {
    // With no reference, no event is emitted and tracking restarts at the current round, with its
    // kills and MVP count.
    if (reference == nullptr) return Cs2RoundTrack{v.map_round, v.round_kills, v.mvps};
    const Json& r = *reference;
    const double ref_kills = gv::number(gv::at(r, {"player", "match_stats", "kills"}));

    push_repeated(events, v.kills, ref_kills, "kill", "Kill");
    push_repeated(events, v.deaths, gv::number(gv::at(r, {"player", "match_stats", "deaths"})), "death", "Death");
    push_repeated(events, v.assists, gv::number(gv::at(r, {"player", "match_stats", "assists"})), "assist", "Assist");
    // Adds one knife highlight however many kills the post brings, judged by the weapon held when
    // the post arrives.
    if (ref_kills < v.kills && knife_active(p)) events.push_back(event_object("highlight", "Knife kill"));

    // Round highlight bookkeeping.
    const double s_r = gv::number(json_find(s, "r"));
    const double s_rk = gv::number(json_find(s, "rk"));
    const double s_mvp0 = gv::number(json_find(s, "mvp0"));
    // mvp0 is the MVP count saved when the tracked round began, so any rise since then is that
    // round's MVP.
    const bool mvp_gained = s_mvp0 < v.mvps;
    const std::string map_phase = phase_of(p, "map");
    const std::string round_phase = phase_of(p, "round");
    Cs2RoundTrack track;
    // Runs only on the post where the map first reaches gameover. The last round's kills may be in
    // the stored count or still in this post, so the larger is used, and rk drops to 0.
    if (map_phase == "gameover" && phase_of(r, "map") != "gameover") {
        if (auto highlight = round_highlight(std::max(s_rk, v.round_kills), mvp_gained)) events.push_back(*highlight);
        track = {v.map_round, 0, v.mvps};
    } else if (v.map_round != s_r && round_phase != "over" && map_phase != "gameover") {
        if (auto highlight = round_highlight(s_rk, mvp_gained)) events.push_back(*highlight);
        track = {v.map_round, v.round_kills, v.mvps};
    } else {
        // In the same round, keeps the highest round kill count seen and the MVP count from the
        // round's start.
        track = {s_r, std::max(s_rk, v.round_kills), s_mvp0};
    }

    const Json* bomb = gv::at(p, {"round", "bomb"});
    // Only a change to one of these three texts gives an event; any other bomb text gives none.
    if (!gv::same(bomb, gv::at(r, {"round", "bomb"})) && bomb != nullptr && bomb->is_string()) {
        const std::string& b = bomb->get_ref<const std::string&>();
        if (b == "exploded") events.push_back(event_object("bomb", "Bomb exploded"));
        if (b == "planted") events.push_back(event_object("bomb", "Bomb planted"));
        if (b == "defused") events.push_back(event_object("bomb", "Bomb defused"));
    }

    if (!gv::same(gv::at(p, {"round", "phase"}), gv::at(r, {"round", "phase"}))) {
        if (round_phase == "live" && gv::at(p, {"round", "phase"})->is_string()) {
            // A map round of 0 is titled "Round 1".
            events.push_back(event_object("round.start", "Round " + gv::number_text(v.map_round + 1)));
        } else if (round_phase == "over" && gv::at(p, {"round", "phase"})->is_string()) {
            // The winning team is cut to three characters, as the player's team is, before the two
            // are compared.
            std::string win = gv::text_chars(gv::at(p, {"round", "win_team"}), 3);
            bool won = win == v.team;
            Json event = event_object("round.end", won ? "Round won" : "Round lost");
            event["data"] = Json{{"won", won}, {"winTeam", win}};
            events.push_back(std::move(event));
        }
    }

    const Json* p_map_phase = gv::at(p, {"map", "phase"});
    if (!gv::same(p_map_phase, gv::at(r, {"map", "phase"})) && p_map_phase != nullptr && p_map_phase->is_string()) {
        // match.start needs the move from warmup to live; going live from any other phase gives no
        // event.
        if (map_phase == "live" && phase_of(r, "map") == "warmup" && gv::at(r, {"map", "phase"})->is_string()) {
            events.push_back(event_object("match.start", v.map_name));
        } else if (map_phase == "gameover") {
            events.push_back(event_object("match.end", v.map_name, summary));
            // A tie gives match.end only, with no win or loss event.
            if (v.t_score != v.ct_score) {
                bool victory = v.own_score > v.other_score;
                events.push_back(event_object(victory ? "win" : "loss", victory ? "Victory" : "Defeat", summary));
            }
        }
    }
    return track;
}

}  // namespace quorrel
