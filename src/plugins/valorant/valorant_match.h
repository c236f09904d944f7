#pragma once
// What successive VALORANT presences mean: the statistics lines, the match events (start, each
// round's result, match point, half time, the result) and the session totals. The presence tells
// only the loop state, queue, map and the two round scores, so a table of queues says how many
// rounds win a match, when sides swap and whether a team must win by two. Pure functions.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/valorant/valorant_presence.h"
#include "util/json.h"

namespace quorrel {

struct ValorantMode {
    std::string name;             // display name; empty for a queue not in the table
    uint32_t rounds_to_win = 13;  // 0: not played in rounds (deathmatch and the like)
    uint32_t half_round = 0;      // sides swap after this many rounds in all
    bool win_by_two = false;      // overtime is won by two rounds
};

ValorantMode valorant_mode_info(std::string_view queue);

// Whether the scores end the match under the mode: the higher one reaches the rounds to win (a
// mode without rounds never decides) and, when the mode is won by two, leads by at least two.
bool valorant_decided(uint32_t ally, uint32_t enemy, const ValorantMode& mode);
// The same for a presence under its own queue's mode.
bool valorant_presence_decided(const ValorantPresence& presence);

// "State", "Mode", "Round", "Score", "Map", "Rank": the lines that apply, in that order.
Json valorant_status_lines(const ValorantPresence& presence);

// The event objects that the change from `previous` to `current` implies, in order.
std::vector<Json> valorant_events(const ValorantPresence& previous, const ValorantPresence& current);

// Sums over the match results read since the worker started, and the session's wins and losses.
struct ValorantSessionTotals {
    uint64_t score = 0;
    uint64_t rounds_played = 0;
    uint64_t headshots = 0;
    uint64_t shots = 0;
    uint64_t kills = 0;
    uint64_t deaths = 0;
    uint64_t assists = 0;
    uint32_t wins = 0;
    uint32_t losses = 0;
};

// Counts a win or a loss when `previous` was undecided and `current` is decided (each under its
// own queue's mode).
void valorant_count_result(const ValorantPresence& previous, const ValorantPresence& current,
                           ValorantSessionTotals& totals);

// "Session K / D / A", "Session K/D", "Session combat score", "Session headshots",
// "Session record": the lines that apply, in that order.
std::vector<std::pair<std::string, Json>> valorant_session_stats(const ValorantSessionTotals& totals);

}  // namespace quorrel
