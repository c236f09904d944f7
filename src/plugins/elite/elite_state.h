#pragma once
// What the Elite Dangerous plugin knows about the commander, and how a journal update or a
// Status.json balance changes it. Three threads reach the state (the start's replay, the journal
// worker and the Status.json poller), always under its own lock; the bus is called while that lock
// is held, so an event and the statistics always match the state after the same line.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/elite/elite_journal.h"
#include "plugins/plugin.h"

namespace quorrel {

struct EliteState {
    std::optional<double> credits;
    std::string system;
    std::string combat_rank;
    uint32_t jumps = 0;  // jumps seen while this run follows the journal
};

// The state and its lock, shared by the plugin's threads.
struct EliteShared {
    std::mutex mutex;
    EliteState state;
};

// {"System" (when known), "Credits" (when known), "Jumps", "Combat rank" (when known)}
Json elite_stats(const EliteState& state);

// Applies an update's credits, system and rank. With a context (the live journal, not the replay
// at start) it also counts a jump and publishes the update's event on the context's bus. The caller
// holds the state's lock.
void elite_publish(EliteState& state, const EliteJournalUpdate& update, const PluginContext* context);

// The "Balance" number of a Status.json text; none when the text is not one JSON value or holds no
// numeric balance (the game rewrites the file often, and a half-written one is common).
std::optional<double> elite_status_balance(std::string_view text);

// One poll: takes the balance into the state and sets the statistics, only when it changed.
// True when it did.
bool elite_apply_balance(EliteShared& shared, double balance, const Bus& bus, const std::string& plugin_id);

}  // namespace quorrel
