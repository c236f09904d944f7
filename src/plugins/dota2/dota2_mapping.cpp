/*
 * Turns Dota 2 game-state posts into statistics and events. dota2_apply_payload gives an empty
 * update outside a match, and statistics with a reset session state but no events for the first
 * post of a match. Otherwise it emits events from the difference with the previous accepted post.
 * The session state carries the id of the match whose end was already announced, so a post-game
 * phase seen again gives the result only once.
 */
#include "plugins/dota2/dota2_mapping.h"

#include <algorithm>
#include <cmath>

#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

std::string match_id(const Json& payload) { return gv::text_chars(gv::at(payload, {"map", "matchid"}), 40); }

double player_number(const Json& payload, std::string_view key) { return gv::number(gv::at(payload, {"player", key})); }

// Every in-match post gets the same nine keys, read from the post alone, whether or not events
// follow.
Json statistics(const Json& payload) {
    Json stats = Json::object();
    stats["Kills"] = gv::number_json(player_number(payload, "kills"));
    stats["Deaths"] = gv::number_json(player_number(payload, "deaths"));
    stats["Assists"] = gv::number_json(player_number(payload, "assists"));
    stats["Last hits"] = gv::number_json(player_number(payload, "last_hits"));
    stats["Denies"] = gv::number_json(player_number(payload, "denies"));
    stats["GPM"] = gv::number_json(player_number(payload, "gpm"));
    stats["XPM"] = gv::number_json(player_number(payload, "xpm"));
    stats["Level"] = gv::number_json(gv::number(gv::at(payload, {"hero", "level"})));
    stats["Net worth"] = gv::number_json(player_number(payload, "net_worth"));
    return stats;
}

// One event per unit of increase, at most five.
void push_repeated(std::vector<Json>& events, double now, double before, const char* type, const char* title) {
    // The rise is clamped to 0..5, then rounded up: kills from 3 to 5 give two events, a drop
    // gives none, a jump of 8 gives five, and 0.5 gives one.
    double rise = std::ceil(std::clamp(now - before, 0.0, 5.0));
    for (int i = 0; i < static_cast<int>(rise); ++i) events.push_back(event_object(type, title));
}

}  // namespace

Json dota2_new_session_state() { return Json{{"finished", ""}}; }

bool dota2_in_match(const Json& payload) {
    return gv::present(gv::at(payload, {"map"})) && gv::present(gv::at(payload, {"player"})) &&
           gv::is_number(gv::at(payload, {"player", "kills"}));
}

GsiUpdate dota2_apply_payload(const Json* previous, const Json& payload, const Json& state) {
    GsiUpdate update;
    if (!dota2_in_match(payload)) return update;
    std::string id = match_id(payload);
    update.stats = statistics(payload);
    // A first post, a previous post outside a match, or a new match id starts the session over
    // without events, so counts carried over from another match never turn into kills or deaths.
    if (previous == nullptr || !dota2_in_match(*previous) || match_id(*previous) != id) {
        update.state = dota2_new_session_state();
        return update;
    }
    const Json& prev = *previous;
    auto& events = update.events;
    push_repeated(events, player_number(payload, "kills"), player_number(prev, "kills"), "kill", "Kill");
    push_repeated(events, player_number(payload, "deaths"), player_number(prev, "deaths"), "death", "Death");
    push_repeated(events, player_number(payload, "assists"), player_number(prev, "assists"), "assist", "Assist");

    const Json* old_level = gv::at(prev, {"hero", "level"});
    double level = gv::number(gv::at(payload, {"hero", "level"}));
    // The earlier level must be a positive number, so a first level reading after 0 or a missing
    // level is not announced.
    if (gv::is_number(old_level) && gv::number(old_level) > 0 && level > gv::number(old_level))
        events.push_back(event_object("level.up", "Level " + gv::number_text(level),
                                      gv::text_chars(gv::at(payload, {"hero", "name"}), 80)));

    const Json* streak_value = gv::at(payload, {"player", "kill_streak"});
    if (gv::is_number(streak_value) && std::isfinite(streak_value->get<double>())) {
        double streak = streak_value->get<double>();
        // Streaks count from 3 and only when they rise: going from 2 to 3 gives "3 kill streak",
        // and staying at 3 gives nothing.
        if (streak >= 3 && streak > player_number(prev, "kill_streak"))
            events.push_back(event_object("highlight", gv::number_text(streak) + " kill streak"));
    }

    const Json* phase = gv::at(payload, {"map", "game_state"});
    // Phase events fire only when game_state differs from the previous post's and is a text.
    if (!gv::same(phase, gv::at(prev, {"map", "game_state"})) && phase != nullptr && phase->is_string()) {
        const std::string& name = phase->get_ref<const std::string&>();
        if (name == "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS") {
            events.push_back(event_object("match.start", "Match started"));
        } else if (name == "DOTA_GAMERULES_STATE_POST_GAME") {
            const Json* finished = json_find(state, "finished");
            // The state's "finished" holds the id of the match whose end was announced, so a
            // repeated post-game change for this match is skipped.
            bool announced = finished != nullptr && finished->is_string() && finished->get<std::string>() == id;
            if (!announced) {
                update.state = Json{{"finished", id}};
                events.push_back(event_object("match.end", "Match over"));
                std::string winner = gv::text_chars(gv::at(payload, {"map", "win_team"}), 8);
                std::string team = gv::text_chars(gv::at(payload, {"player", "team_name"}), 8);
                // A result needs a set win_team other than "none" and a known team: equal means
                // Victory, anything else Defeat.
                if (!winner.empty() && winner != "none" && !team.empty())
                    events.push_back(winner == team ? event_object("win", "Victory") : event_object("loss", "Defeat"));
            }
        }
    }
    return update;
}

}  // namespace quorrel
