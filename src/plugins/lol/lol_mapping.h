#pragma once
// League of Legends: what one reply of the game's Live Client Data API ("allgamedata") means for
// the stream. Pure functions, so tables of documents test every rule without a game: who the local
// player is, which entries of the game's event list are new and what they become on the bus, and
// the statistics line. Every member of the document may be missing or of another type; each read
// has a fixed fallback.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/json.h"

namespace quorrel {

// Lower-cased names under which the local player appears in the game's data.
using LolNameSet = std::unordered_set<std::string>;

inline constexpr std::size_t kLolNameChars = 80;

// Adds each non-empty candidate (Riot ID, game name, summoner name; each already cut to 80
// characters), lower-cased with full Unicode lower-casing.
void lol_push_name_candidates(const std::string& riot_id, const std::string& game_name, const std::string& summoner,
                              LolNameSet& names);

// The name set of the document's "activePlayer".
LolNameSet lol_active_player_name(const Json& document);

struct LolNewEvents {
    std::vector<Json> events;    // bus event objects, in list order
    int64_t last_event_id = -1;  // the largest EventID handled so far
};

// The event objects of the entries of `events` (the document's "events" "Events") whose EventID is
// above `last_event_id`; all of them when the list has started over (its largest EventID is below
// `last_event_id`). Entries without a whole-number EventID are skipped for good.
LolNewEvents lol_new_events(const Json& events, const LolNameSet& names, int64_t last_event_id);

// The statistics object: "Champion", "KDA", "CS", "Level", "Gold", "Time", in that order.
Json lol_stats(const Json& document);

}  // namespace quorrel
