#pragma once
// Rocket League's Stats API messages turned into match events and the local player's statistics.
// Each message names its kind ("Event") and carries its data ("Data", an object or a text holding
// one). The game does not say which player is the user: the player is recognised by the name the
// user set, else by the camera's target (the car the game follows while the user plays).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace quorrel {

// What the mapping remembers between messages, for the worker's whole life (across matches and
// reconnections).
struct RlMatchMemory {
    std::string player_name;         // the "playerName" setting, at most 80 characters; empty: follow the target
    std::optional<Json> last_stats;  // from the last "UpdateState" that found the local player
    Json reference = nullptr;        // the player object that stands for the local player
    int64_t local_team = -1;         // the local player's team; -1: unknown
};

struct RlMapped {
    bool handled = false;      // false when the message had no text "Event": nothing else happens
    std::vector<Json> events;  // event objects, in publishing order
};

// Whether two player objects denote the same player: the same filled "PrimaryId", else the same
// filled "Name".
bool rl_same_player(const Json& a, const Json& b);
// Whether a player object is the local player.
bool rl_is_local_player(const std::string& player_name, const RlMatchMemory& memory, const Json& player);
// One text per team entry: its "Score" as the shortest decimal text (0 when missing or not a number).
std::vector<std::string> rl_score_text(const Json& teams);

// Maps one message; updates the memory. Never fails.
RlMapped rl_map_message(RlMatchMemory& memory, const Json& message);

}  // namespace quorrel
