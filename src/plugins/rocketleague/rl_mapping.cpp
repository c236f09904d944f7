/*
 * Maps Stats API messages onto event objects and the remembered local-player state. rl_map_message
 * takes "Data" as an object or as JSON text and branches on the "Event" string. It uses
 * rl_is_local_player to decide which goals, demolitions and statfeed entries belong to the user.
 * "UpdateState" refreshes the reference player, the last statistics and the team that "MatchEnded"
 * compares with the winner. member returns a shared null, so lookups chain through missing keys
 * and non-objects without checks.
 */
#include "plugins/rocketleague/rl_mapping.h"

#include <cmath>
#include <limits>

#include "bus/bus.h"
#include "plugins/official/game_values.h"

namespace quorrel {

namespace gv = game_values;

namespace {

// A lasting null, so member can return a reference even for a missing key.
const Json kNull = nullptr;

// A member of an object; null for anything missing (lookups into non-objects too).
const Json& member(const Json& value, std::string_view key) {
    const Json* found = json_find(value, key);
    return found != nullptr ? *found : kNull;
}

bool filled(const Json& value) { return gv::present(&value); }

std::string name_of(const Json& player) { return gv::text_chars(&member(player, "Name"), 80); }

// The caller passes only finite values. The upper literal rounds to 2^63 as a double, so every
// value that would overflow the cast is clamped first.
int64_t saturating_i64(double value) {
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // For example, 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int64_t>(value);  // toward zero
}

// An integer JSON number that fits 64 signed bits; a float, a text or nothing gives none.
std::optional<int64_t> whole_i64(const Json& value) {
    // Signed integers pass directly; 1.0 is a float and gives none.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    // An unsigned value above INT64_MAX, such as 2^64-1, gives none.
    if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(value.get<uint64_t>());
    return std::nullopt;
}

Json player_stats(const Json& player, const std::string& match) {
    Json stats = Json::object();
    for (const char* key : {"Goals", "Assists", "Saves", "Shots", "Demos", "Score"})
        stats[key] = gv::number_json(gv::number(&member(player, key)));
    stats["Match"] = match;
    return stats;
}

void update_state(RlMatchMemory& memory, const Json& data) {
    const Json& game = member(data, "Game");
    const Json& target = member(game, "Target");
    // With a name setting, the reference is a bare {"Name"} object, so matching compares names
    // only. Otherwise a target is adopted only when its name is filled, so a nameless target keeps
    // the earlier reference.
    if (!memory.player_name.empty())
        memory.reference = Json{{"Name", memory.player_name}};
    else if (filled(member(target, "Name")))
        memory.reference = target;

    const Json* local = nullptr;
    if (const Json& players = member(data, "Players"); players.is_array()) {
        for (const Json& entry : players) {
            // The first player that matches the reference is taken as the local player.
            if (rl_same_player(entry, memory.reference)) {
                local = &entry;
                break;
            }
        }
    }
    // When no player matches, the last statistics and the team stay as they were.
    if (local == nullptr) return;
    // Team scores joined as "2 - 1", for example.
    memory.last_stats = player_stats(*local, join_parts(rl_score_text(member(game, "Teams")), " - "));
    const Json& team = member(*local, "TeamNum");
    // A missing or non-numeric team gives -1, which makes "MatchEnded" skip the win and loss
    // events.
    memory.local_team = team.is_number() && std::isfinite(team.get<double>()) ? saturating_i64(team.get<double>()) : -1;
}

}  // namespace

bool rl_same_player(const Json& a, const Json& b) {
    // An unfilled object matches nothing, so a null reference never names a player.
    if (!filled(a) || !filled(b)) return false;
    const Json& id = member(a, "PrimaryId");
    // Different or missing ids fall through to comparing names.
    if (filled(id) && id == member(b, "PrimaryId")) return true;
    const Json& name = member(a, "Name");
    if (!filled(name)) return false;
    return name == member(b, "Name");
}

bool rl_is_local_player(const std::string& player_name, const RlMatchMemory& memory, const Json& player) {
    // With a name setting, a player's name cut to 80 characters must equal the setting exactly,
    // and the reference is not used.
    if (player_name.empty()) return rl_same_player(player, memory.reference);
    const Json& name = member(player, "Name");
    return name.is_string() && gv::text_chars(&name, 80) == player_name;
}

std::vector<std::string> rl_score_text(const Json& teams) {
    std::vector<std::string> texts;
    if (!teams.is_array()) return texts;
    for (const Json& team : teams) texts.push_back(gv::number_text(gv::number(&member(team, "Score"))));
    return texts;
}

RlMapped rl_map_message(RlMatchMemory& memory, const Json& message) {
    RlMapped out;
    Json parsed_data;
    const Json* data = &member(message, "Data");
    if (data->is_string()) {
        // A "Data" text that does not parse becomes null, so every lookup into it gives null.
        parsed_data = json_parse(data->get_ref<const std::string&>()).value_or(Json(nullptr));
        data = &parsed_data;
    }
    const Json& kind_value = member(message, "Event");
    // Without a text "Event", handled stays false and the memory is not touched.
    if (!kind_value.is_string()) return out;
    out.handled = true;
    const std::string& kind = kind_value.get_ref<const std::string&>();
    const std::string& me = memory.player_name;
    auto& events = out.events;

    if (kind == "MatchCreated" || kind == "MatchInitialized") {
        events.push_back(event_object("match.start", "Match started"));
    } else if (kind == "RoundStarted") {
        events.push_back(event_object("round.start", "Kickoff"));
    } else if (kind == "GoalScored") {
        const Json& scorer = member(*data, "Scorer");
        events.push_back(event_object("round.end", "Goal", name_of(scorer)));
        // Every goal gets a "round.end" event; only the local player's goal adds the speed
        // highlight.
        if (rl_is_local_player(me, memory, scorer)) {
            const Json& speed_value = member(*data, "GoalSpeed");
            double speed = 0;
            if (speed_value.is_number() && std::isfinite(speed_value.get<double>()))
                speed = std::floor(speed_value.get<double>() + 0.5);
            events.push_back(event_object("highlight", "Goal!", gv::number_text(speed) + " km/h"));
        }
    } else if (kind == "MatchEnded") {
        events.push_back(event_object("match.end", "Match over"));
        auto winner = whole_i64(member(*data, "WinnerTeamNum"));
        // The result is reported only when the winner is a whole number and the local team is
        // known.
        if (winner && memory.local_team >= 0) {
            if (*winner == memory.local_team)
                events.push_back(event_object("win", "Victory"));
            else
                events.push_back(event_object("loss", "Defeat"));
        }
    } else if (kind == "StatfeedEvent") {
        const Json& main = member(*data, "MainTarget");
        const Json& secondary = member(*data, "SecondaryTarget");
        // The statfeed name is cut to 30 characters before it is compared.
        const std::string name = gv::text_chars(&member(*data, "EventName"), 30);
        // The main target is the one who demolished, so the local player gets a "kill" as the main
        // target and a "death" as the secondary one.
        if (name == "Demolish") {
            if (rl_is_local_player(me, memory, main))
                events.push_back(event_object("kill", "Demolition", name_of(secondary)));
            else if (rl_is_local_player(me, memory, secondary))
                events.push_back(event_object("death", "Demolished", name_of(main)));
        } else if (rl_is_local_player(me, memory, main)) {
            // Statfeed names other than these produce no event.
            if (name == "MVP")
                events.push_back(event_object("highlight", "MVP"));
            else if (name == "Save")
                events.push_back(event_object("highlight", "Save"));
            else if (name == "Assist")
                events.push_back(event_object("assist", "Assist"));
            else if (name == "EpicSave")
                events.push_back(event_object("highlight", "Epic save"));
        }
    } else if (kind == "UpdateState") {
        // "UpdateState" emits no events but counts as handled, so the reader offers the refreshed
        // statistics.
        update_state(memory, *data);
    }
    return out;
}

}  // namespace quorrel
