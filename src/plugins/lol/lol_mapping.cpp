/*
 * Turns one parsed allgamedata document into bus events and a statistics object.
 * lol_active_player_name builds the lower-cased name set from "activePlayer". lol_new_events keeps
 * the event-list entries whose usable EventID is above the last one handled and passes each to
 * map_entry, which chooses an event by the entry's name and by whether one of the names is the
 * killer, the victim or an assister. lol_stats finds the player's "allPlayers" entry through the
 * same name set. No state is kept here: the caller passes the last EventID in and stores the one
 * returned.
 */
#include "plugins/lol/lol_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "bus/bus.h"
#include "plugins/official/game_values.h"
#include "text/unicode.h"

namespace quorrel {

namespace gv = game_values;

namespace {

// gv::text_chars cuts the value to kLolNameChars characters, the same limit the name candidates
// are held to.
std::string name_field(const Json& object, std::string_view key) {
    return gv::text_chars(json_find(object, key), kLolNameChars);
}

// The value is lower-cased the same way the set was built, so "Faker" matches a set holding
// "faker"; a missing or non-string value, or an empty set, never matches.
bool name_in_set(const Json* value, const LolNameSet& names) {
    if (value == nullptr || !value->is_string() || names.empty()) return false;
    return names.contains(to_lower_full(value->get_ref<const std::string&>()));
}

// A whole-number EventID that fits a signed 64-bit integer; anything else is no ID.
std::optional<int64_t> event_id(const Json& entry) {
    const Json* id = json_find(entry, "EventID");
    if (id == nullptr) return std::nullopt;
    // Unsigned values are handled apart because one above INT64_MAX would not fit the signed read.
    if (id->is_number_integer() && !id->is_number_unsigned()) return id->get<int64_t>();
    if (id->is_number_unsigned()) {
        uint64_t u = id->get<uint64_t>();
        // For example, 9223372036854775808 as an unsigned value is no ID, while
        // 9223372036854775807 is kept.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    // A float counts only when it is whole: 12.0 gives 12, 12.5 gives no ID. -2^63 is exact as a
    // double and is accepted.
    if (id->is_number_float()) {
        double d = id->get<double>();
        // 2^63 is the first double above the range.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

// The streak is truncated, so 3.7 reads as "Triple kill"; a non-number, non-finite value, 1 or
// anything above 5 gives no title, and the caller then adds nothing.
const char* multikill_title(const Json* streak) {
    if (streak == nullptr || !streak->is_number()) return nullptr;
    double d = streak->get<double>();
    if (!std::isfinite(d)) return nullptr;
    double whole = std::trunc(d);
    if (whole == 2) return "Double kill";
    if (whole == 3) return "Triple kill";
    if (whole == 4) return "Quadra kill";
    if (whole == 5) return "Penta kill";
    return nullptr;
}

// `killer` means KillerName is one of the names, `assist` that any element of Assisters is; an
// entry without a string EventName adds nothing.
void map_entry(const Json& entry, const LolNameSet& names, std::vector<Json>& out) {
    const Json* name = json_find(entry, "EventName");
    if (name == nullptr || !name->is_string()) return;
    const std::string& event = name->get_ref<const std::string&>();

    bool killer = name_in_set(json_find(entry, "KillerName"), names);
    bool assist = false;
    if (const Json* assisters = json_find(entry, "Assisters"); assisters != nullptr && assisters->is_array()) {
        for (const Json& a : *assisters)
            if (name_in_set(&a, names)) assist = true;
    }
    auto text_of = [&](std::string_view key) { return gv::text_chars(json_find(entry, key), kLolNameChars); };

    // Match start and end are emitted whoever is named. GameEnd always adds a second event: "win"
    // only for the exact string "Win", and any other, missing or non-string Result reads as
    // "loss".
    if (event == "GameStart") {
        out.push_back(event_object("match.start", "Game started"));
    } else if (event == "GameEnd") {
        out.push_back(event_object("match.end", "Game over"));
        const Json* result = json_find(entry, "Result");
        if (result != nullptr && result->is_string() && result->get_ref<const std::string&>() == "Win") {
            out.push_back(event_object("win", "Victory"));
        } else {
            out.push_back(event_object("loss", "Defeat"));
        }
    } else if (event == "Multikill") {
        // A multikill counts only when the local player is the killer.
        if (const char* title = multikill_title(json_find(entry, "KillStreak")); killer && title != nullptr)
            out.push_back(event_object("highlight", title));
    } else if (event == "ChampionKill") {
        // The order decides overlapping cases: a player who is the killer gets "kill" even if also
        // named as victim, and a victim gets "death" even if listed among the assisters. The third
        // argument names the other side of the fight.
        if (killer) {
            out.push_back(event_object("kill", "Kill", text_of("VictimName")));
        } else if (name_in_set(json_find(entry, "VictimName"), names)) {
            out.push_back(event_object("death", "Death", text_of("KillerName")));
        } else if (assist) {
            out.push_back(event_object("assist", "Assist", text_of("VictimName")));
        }
    } else if (killer || assist) {
        if (event == "DragonKill") {
            out.push_back(event_object("objective", "Dragon", text_of("DragonType")));
        } else if (event == "BaronKill") {
            out.push_back(event_object("objective", "Baron"));
        } else if (event == "HeraldKill") {
            out.push_back(event_object("objective", "Rift Herald"));
        } else if (event == "HordeKill") {
            out.push_back(event_object("objective", "Voidgrub"));
        } else if (event == "AtakhanKill") {
            out.push_back(event_object("objective", "Atakhan"));
        } else if (event == "TurretKilled") {
            out.push_back(event_object("objective", "Turret"));
        } else if (event == "InhibKilled") {
            out.push_back(event_object("objective", "Inhibitor"));
        }
    }
}

// The local player's entry of "allPlayers": the first whose Riot ID, summoner name or game name
// (tried in that order, strings only) is one of the names.
const Json* find_local_player(const Json& document, const LolNameSet& names) {
    const Json* players = json_find(document, "allPlayers");
    // An empty name set returns nullptr at once, so lol_stats then reads every player field from
    // an empty object.
    if (players == nullptr || !players->is_array() || names.empty()) return nullptr;
    for (const Json& player : *players) {
        // All three keys are tried on one player before the next, so an earlier player matching by
        // game name wins over a later one matching by Riot ID.
        for (std::string_view key : {"riotId", "summonerName", "riotIdGameName"})
            if (name_in_set(json_find(player, key), names)) return &player;
    }
    return nullptr;
}

// The floor of a number as whole seconds, kept between 0 and the largest 64-bit value.
int64_t whole_seconds(double value) {
    // For example 125.9 floors to 125.
    double f = std::floor(value);
    if (!(f > 0)) return 0;  // NaN and negative times read as 0
    // A double at or above 2^63 would overflow the cast, so it clamps to INT64_MAX.
    if (f >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(f);
}

}  // namespace

void lol_push_name_candidates(const std::string& riot_id, const std::string& game_name, const std::string& summoner,
                              LolNameSet& names) {
    // Empty candidates are skipped and duplicates collapse in the set, so an activePlayer with no
    // names yields an empty set that matches nothing.
    for (const std::string* candidate : {&riot_id, &game_name, &summoner})
        if (!candidate->empty()) names.insert(to_lower_full(*candidate));
}

LolNameSet lol_active_player_name(const Json& document) {
    // An absent or non-object "activePlayer" is read as this empty object, so each field below
    // reads as missing.
    static const Json empty = Json::object();
    const Json* active = json_find(document, "activePlayer");
    const Json& player = active != nullptr && active->is_object() ? *active : empty;
    std::string riot_id = name_field(player, "riotId");
    std::string game_name = name_field(player, "riotIdGameName");
    // Without riotIdGameName, the game name is the Riot ID up to '#': "Name#EUW" gives "Name";
    // with no '#', find returns npos and substr keeps the whole ID.
    if (game_name.empty()) game_name = riot_id.substr(0, riot_id.find('#'));
    std::string summoner = name_field(player, "summonerName");
    LolNameSet names;
    lol_push_name_candidates(riot_id, game_name, summoner, names);
    return names;
}

LolNewEvents lol_new_events(const Json& events, const LolNameSet& names, int64_t last_event_id) {
    // Entries are paired with their IDs once, in list order; a non-array list or an entry without
    // a usable EventID drops out here.
    std::vector<std::pair<int64_t, const Json*>> selected;
    if (events.is_array()) {
        for (const Json& entry : events)
            if (auto id = event_id(entry)) selected.emplace_back(*id, &entry);
    }
    // `largest` stays -1 when no entry has an ID.
    int64_t largest = -1;
    for (const auto& [id, entry] : selected) largest = std::max(largest, id);
    // A list whose largest ID is below last_event_id is taken as started over. Example: last 40,
    // IDs 0..5, largest 5, threshold -1, all six mapped, result 5. With IDs 38..42 the threshold
    // stays 40, so only 41 and 42 are mapped, result 42. Negative IDs never pass -1.
    int64_t threshold = largest < last_event_id ? -1 : last_event_id;

    LolNewEvents result;
    for (const auto& [id, entry] : selected)
        if (id > threshold) map_entry(*entry, names, result.events);
    // An unchanged list (largest equal to last_event_id) keeps the same value. An empty list after
    // a positive last_event_id returns -1, so the next list is reported whole.
    result.last_event_id = std::max(threshold, largest);
    return result;
}

Json lol_stats(const Json& document) {
    LolNameSet names = lol_active_player_name(document);
    const Json* player = find_local_player(document, names);
    static const Json none = Json::object();
    // Without a local player entry, Champion, KDA and CS come from an empty object.
    const Json& entry = player != nullptr ? *player : none;

    // Each score is read at entry["scores"][key].
    auto score = [&](std::string_view key) { return gv::number(gv::at(entry, {"scores", key})); };
    std::string kda = gv::number_text(score("kills")) + "/" + gv::number_text(score("deaths")) + "/" +
                      gv::number_text(score("assists"));

    // Whole seconds split into minutes and zero-padded seconds: 754.6 floors to 754 and prints
    // "12:34". Minutes are not wrapped into hours, and the 48-byte buffer holds even INT64_MAX's
    // minute count.
    int64_t seconds = whole_seconds(gv::number(gv::at(document, {"gameData", "gameTime"})));
    char time[48];
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));

    Json stats = Json::object();
    stats["Champion"] = gv::text_chars(json_find(entry, "championName"), kLolNameChars);
    stats["KDA"] = kda;
    stats["CS"] = gv::number_json(score("creepScore"));
    stats["Level"] = gv::number_json(gv::number(gv::at(document, {"activePlayer", "level"})));
    // Gold is floored (1234.9 shows as 1234); the level is taken as it comes.
    stats["Gold"] = gv::number_json(std::floor(gv::number(gv::at(document, {"activePlayer", "currentGold"}))));
    stats["Time"] = std::string(time);
    return stats;
}

}  // namespace quorrel
