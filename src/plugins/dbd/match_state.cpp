/*
 * Folds each picture's perk-slot reading into a match state and turns state changes into events.
 * dbd_update_match_state decides when a match starts and ends and keeps the best match per slot.
 * The hook and state readers pass through a two-picture agreement held in the pending fields.
 * dbd_diff_events then compares the state before and after a picture, so the caller must keep the
 * previous state for that call.
 */
#include "plugins/dbd/match_state.h"

#include <algorithm>

#include "bus/bus.h"

namespace quorrel {

namespace {

// Puts the separator only between parts; an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Tells whether the whole build is known, that is, whether each of the four best slots has a
// template.
bool all_matched(const PerkSlots& slots) {
    return std::all_of(slots.begin(), slots.end(), [](const PerkSlotMatch& s) { return s.matched; });
}

}  // namespace

const char* dbd_survivor_state_name(SurvivorState state) {
    switch (state) {
        case SurvivorState::Healthy: return "Healthy";
        case SurvivorState::Hurt: return "Hurt";
        case SurvivorState::Down: return "Down";
        case SurvivorState::Hooked: return "Hooked";
        case SurvivorState::Dead: return "Dead";
    }
    // Reached only for a value outside the enumerators, which then reads as Healthy.
    return "Healthy";
}

DbdMatchState dbd_clear_match(const DbdMatchState& state) {
    DbdMatchState cleared;
    cleared.matches = state.matches;
    return cleared;
}

// The copy in update.state is edited in place through next, so an early return hands back the
// input unchanged.
MatchUpdate dbd_update_match_state(const DbdMatchState& state, const PerkSlots& slots) {
    MatchUpdate update;
    update.state = state;
    DbdMatchState& next = update.state;
    const std::vector<int> confident = dbd_confident_slots(slots);
    if (!next.in_match) {
        // Outside a match one confident slot is not enough to start; such a picture changes
        // nothing, missing_count included.
        if (confident.size() < 2) return update;
        // Clearing first drops best slots, hook counts and pending readings left from earlier,
        // keeping only the matches count.
        next = dbd_clear_match(next);
        next.in_match = true;
        update.events.push_back(event_object("match.start", "Match started"));
    }
    if (confident.empty()) {
        // Any confident slot sets the count back to zero; only a picture with none counts towards
        // the end.
        ++next.missing_count;
    } else {
        next.missing_count = 0;
        for (int number : confident) {
            const PerkSlotMatch& seen = slots[static_cast<std::size_t>(number - 1)];
            PerkSlotMatch& best = next.best_slots[static_cast<std::size_t>(number - 1)];
            // Slot number n indexes element n - 1; a slot's best is replaced only by a higher
            // score, so a later weaker match to another perk does not overwrite it.
            if (!best.matched || seen.score > best.score) best = seen;
        }
    }
    // The end resets everything and adds one to matches; in_match is then false, so perks_gone
    // below is false on this picture. Example: nineteen empty pictures leave missing_count at 19,
    // and the twentieth ends the match.
    if (next.missing_count >= kMatchEndMissing) {
        const std::uint32_t matches = next.matches + 1;
        next = DbdMatchState{};
        next.matches = matches;
        update.events.push_back(event_object("match.end", "Match over"));
    }
    // True from the second picture in a row without a confident slot; the reader uses it to try
    // reading the end scoreboard.
    update.perks_gone = next.in_match && next.missing_count >= 2;
    return update;
}

void dbd_apply_hook_reading(DbdMatchState& state, const HookCounts& reading) {
    // Example: pending [1,0,0,0] and reading [1,0,0,0] raise survivor 1 to at least 1; a following
    // [0,0,0,0] is not applied and only becomes pending. Taking the maximum means that even an
    // agreed reading cannot lower a count.
    if (state.pending_hook_reading && *state.pending_hook_reading == reading) {
        for (std::size_t i = 0; i < reading.size(); ++i) {
            state.hook_counts[i] = std::max(state.hook_counts[i], reading[i]);
        }
    }
    state.pending_hook_reading = reading;
}

void dbd_apply_state_reading(DbdMatchState& state, const SurvivorStates& reading) {
    // Unlike hooks, an agreed reading replaces the states whole, so a state can go back, such as
    // Hurt to Healthy.
    if (state.pending_survivor_states && *state.pending_survivor_states == reading) state.survivor_states = reading;
    state.pending_survivor_states = reading;
}

std::vector<Json> dbd_diff_events(const std::vector<PerkTemplate>& templates, const DbdMatchState& previous,
                                  const DbdMatchState& next) {
    std::vector<Json> events;
    if (!next.in_match) return events;
    // Hook messages are phrased from the killer's side when the best slots give the Killer role.
    const bool killer_wording = dbd_role_from_slots(next.best_slots, templates) == DbdRole::Killer;

    int total = 0;
    for (std::uint8_t count : next.hook_counts) total += count;
    for (std::size_t i = 0; i < next.hook_counts.size(); ++i) {
        const std::uint8_t now = next.hook_counts[i];
        // On the picture that starts a match, previous comes from outside it, so any nonzero count
        // is new; otherwise only a rise counts. total is the sum after this picture, e.g.
        // [2,1,0,0] gives 3.
        const bool grew = previous.in_match ? now > previous.hook_counts[i] : now != 0;
        if (!grew) continue;
        const std::string number = std::to_string(i + 1);
        events.push_back(event_object(
            "objective", killer_wording ? "Hooked survivor " + number : "Survivor " + number + " hooked",
            std::string(now == 1 ? "First hook" : "Second hook") + " · " + std::to_string(total) + " of 8 this match"));
    }

    // State events need a states reading on both sides, so the first accepted reading makes none;
    // only changes into Down or Dead produce an event.
    if (previous.survivor_states && next.survivor_states) {
        for (std::size_t i = 0; i < next.survivor_states->size(); ++i) {
            const SurvivorState now = (*next.survivor_states)[i];
            if (now == (*previous.survivor_states)[i]) continue;
            const std::string number = std::to_string(i + 1);
            if (now == SurvivorState::Down)
                events.push_back(event_object("objective", "Survivor " + number + " is down"));
            if (now == SurvivorState::Dead)
                events.push_back(event_object("objective", "Survivor " + number + " is dead"));
        }
    }

    // Fires once, on the picture where the fourth slot is first matched, or on a start picture if
    // all four already are.
    if (all_matched(next.best_slots) && (!previous.in_match || !all_matched(previous.best_slots))) {
        events.push_back(event_object("build", "Build", join(dbd_slot_perk_names(next.best_slots, templates), " · ")));
    }
    return events;
}

}  // namespace quorrel
