/*
 * Builds JSON documents shaped like the game's allgamedata reply, and reduces events to comparable
 * tuples. LolDoc holds the values a test varies. lol_document places them in a fixed roster of two
 * players, where the second riotId matches the default active player only case-insensitively.
 * seen_of accepts either parsed JSON or bus Events, so seen_all lets one expected vector check
 * both.
 */
#pragma once
// Builds allgamedata documents the way the game's Live Client Data API writes them, for the League
// of Legends tests.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel::lol_test {

struct LolDoc {
    // Tests replace this object to change who the local player is; lol_document adds level and
    // currentGold to a copy of it.
    Json active = Json{{"riotId", "Ahri Main#EUW"}, {"riotIdGameName", "Ahri Main"}, {"summonerName", ""}};
    double level = 6;
    double gold = 1234.8;
    double time = 725.9;
    Json events = Json::array();
};

inline Json lol_document(const LolDoc& d) {
    Json active = d.active;
    active["level"] = d.level;
    active["currentGold"] = d.gold;
    return Json{{"activePlayer", active},
                {"allPlayers", Json::array({Json{{"riotId", "Someone#NA1"}, {"championName", "Garen"},
                                                 {"scores", Json{{"kills", 9}, {"deaths", 9}, {"assists", 9},
                                                                 {"creepScore", 99}}}},
                                            Json{{"riotId", "ahri main#euw"}, {"championName", "Ahri"},
                                                 {"scores", Json{{"kills", 3}, {"deaths", 1}, {"assists", 4},
                                                                 {"creepScore", 57}}}}})},
                {"events", Json{{"Events", d.events}}},
                {"gameData", Json{{"gameTime", d.time}}}};
}

// Fields are copied after the fixed keys, so a field named EventName overrides the name; the
// mapping test uses this to give a non-text name.
inline Json lol_event(Json id, std::string name, Json fields = Json::object()) {
    Json entry = Json{{"EventID", std::move(id)}, {"EventName", std::move(name)}, {"EventTime", 1.5}};
    for (auto& [key, value] : fields.items()) entry[key] = value;
    return entry;
}

using Seen = std::tuple<std::string, std::string, std::optional<std::string>>;

inline Seen seen_of(const Json& object) {
    std::optional<std::string> text;
    // An absent text becomes nullopt, so it compares unequal to an empty string.
    if (object.contains("text")) text = object["text"].get<std::string>();
    return {object["type"].get<std::string>(), object["title"].get<std::string>(), text};
}

inline Seen seen_of(const Event& event) { return {event.type, event.title, event.text}; }

template <class List>
std::vector<Seen> seen_all(const List& list) {
    std::vector<Seen> out;
    for (const auto& item : list) out.push_back(seen_of(item));
    return out;
}

}  // namespace quorrel::lol_test
