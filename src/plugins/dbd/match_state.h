#pragma once
// Whether the player is in a Dead by Daylight match, the best perks read in it, the survivors'
// hook marks and (on the killer's interface) their states, and the events that changes make.
//
// A match starts on the first picture with two confident perk slots and ends on the twentieth
// picture in a row without any (or when the end scoreboard has been read). Hook and state readings
// are accepted only when two pictures in a row agree, and hook counts never fall during a match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/dbd/perk_bar.h"
#include "util/json.h"

namespace quorrel {

enum class SurvivorState : std::uint8_t { Healthy = 0, Hurt = 1, Down = 2, Hooked = 3, Dead = 4 };

// "Healthy", "Hurt", "Down", "Hooked", "Dead".
const char* dbd_survivor_state_name(SurvivorState state);

using HookCounts = std::array<std::uint8_t, 4>;
using SurvivorStates = std::array<SurvivorState, 4>;

struct DbdMatchState {
    PerkSlots best_slots{};
    std::optional<SurvivorStates> survivor_states;
    std::optional<SurvivorStates> pending_survivor_states;
    std::uint32_t missing_count = 0;
    std::uint32_t matches = 0;
    HookCounts hook_counts{};
    bool in_match = false;
    std::optional<HookCounts> pending_hook_reading;

    friend bool operator==(const DbdMatchState&, const DbdMatchState&) = default;
};

// Pictures in a row without a confident slot that end a match (a minute at the reader's pace).
inline constexpr std::uint32_t kMatchEndMissing = 20;

struct MatchUpdate {
    std::vector<Json> events;
    bool perks_gone = false;  // in a match, and the perks have been missing for two pictures
    DbdMatchState state;
};

MatchUpdate dbd_update_match_state(const DbdMatchState& state, const PerkSlots& slots);

// Everything of the match cleared (not in a match), the matches count kept.
DbdMatchState dbd_clear_match(const DbdMatchState& state);

// A hook reading accepted when the pending one equals it (counts only grow); it becomes the
// pending one in every case.
void dbd_apply_hook_reading(DbdMatchState& state, const HookCounts& reading);
// The same for a reading of the survivors' states (killer only), without the growth rule.
void dbd_apply_state_reading(DbdMatchState& state, const SurvivorStates& reading);

// The hook, state and build events between two pictures, only while the new state is in a match.
std::vector<Json> dbd_diff_events(const std::vector<PerkTemplate>& templates, const DbdMatchState& previous,
                                  const DbdMatchState& next);

}  // namespace quorrel
