/*
 * Runs the reader one picture at a time over a DbdReaderState that persists between calls.
 * dbd_reader_picture reads the perk bar, updates the match state and reads hook marks and survivor
 * states when the interface is at scale 0. It then collects events, and once the perks are gone at
 * the end of a match it tries text recognition of the scoreboard, merging partial rows across
 * pictures. dbd_reader_failed_capture counts pictures that could not be taken and clears the match
 * once enough fail. dbd_build_stats gives the labelled values shown for a state.
 */
#include "plugins/dbd/reader.h"

#include <algorithm>

#include "bus/bus.h"
#include "plugins/dbd/hud_readers.h"

namespace quorrel {

namespace {

// Every picture this often is a search picture: outside a match the perk bar is then looked for
// at every scale, in case the player changed the interface scale.
constexpr std::uint64_t kSearchEvery = 5;

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The statistics as the bus takes them: an object, or nothing to remove them.
Json stats_object(const std::vector<PerkTemplate>& templates, const DbdMatchState& state, const std::string& summary,
                  bool read_at_scale_zero) {
    return dbd_stat_values_to_json(dbd_build_stats(templates, state, summary, read_at_scale_zero));
}

}  // namespace

// Evaluated on the state before the picture. Reading starts on the first picture without perks;
// after five such pictures, and with no rows held, only odd counts read. Example: missing 6 gives
// false and missing 7 gives true.
bool dbd_scoreboard_read_allowed(const DbdMatchState& state, bool rows_held) {
    const std::uint32_t missing = state.missing_count;
    return state.in_match && missing >= 1 && (missing <= 5 || rows_held || missing % 2 == 1);
}

DbdPictureOutcome dbd_reader_picture(DbdReaderState& reader, const std::vector<PerkTemplate>& templates,
                                     const WindowPicture& picture, const Recogniser& recognise,
                                     const std::function<void(const std::string&)>& log_error) {
    // A picture arrived, so the count of failed captures starts over.
    reader.failures = 0;
    // A reference to reader.state, which is replaced only at the end, so it stays the state before
    // this picture throughout.
    const DbdMatchState& old_state = reader.state;
    const bool scoreboard_allowed = dbd_scoreboard_read_allowed(old_state, !reader.held_rows.empty());

    // Search pictures are pictures 0, 5, 10 and so on of the count.
    const PerkBarReading reading = dbd_read_perk_bar(templates, picture, reader.scale_index, old_state.in_match,
                                                     reader.picture_count % kSearchEvery == 0);
    // The scale found, even one found by a search, is kept for the following pictures.
    reader.scale_index = reading.scale_index;

    MatchUpdate update = dbd_update_match_state(old_state, reading.slots);
    std::vector<Json> events = std::move(update.events);
    DbdMatchState next = std::move(update.state);
    if (!old_state.in_match && next.in_match) {
        // Rows held from a match that ended without its scoreboard belong to that match.
        reader.held_rows.clear();
        reader.reads = 0;
    }

    const DbdRole role = dbd_role_from_slots(next.best_slots, templates);
    // Hooks and states are read only at scale 0, on pictures where perks are seen (missing_count
    // 0) and the role is known. The readings still need two such pictures in a row to agree before
    // they count.
    if (reading.scale_index == 0 && next.in_match && next.missing_count == 0 && role != DbdRole::None) {
        dbd_apply_hook_reading(next, dbd_read_hook_marks(picture, role));
        if (role == DbdRole::Killer) dbd_apply_state_reading(next, dbd_read_survivor_states(picture));
    }

    // Compares against old_state, so the hook, state and build events describe this picture's
    // change.
    for (Json& event : dbd_diff_events(templates, old_state, next)) events.push_back(std::move(event));

    // Together with perks_gone, the first attempt comes on the second picture in a row without
    // perks (old count 1, new count 2). On the picture that ends the match by missing count,
    // perks_gone is false, so no attempt is made.
    if (scoreboard_allowed && update.perks_gone) {
        Result<std::vector<OcrWord>> words = recognise(picture);
        if (!words) {
            log_error("text recognition failed: " + words.error());
        } else {
            // held_rows and reads carry a partial scoreboard across pictures until a merge is
            // complete.
            const MergedScoreboard merged =
                dbd_merge_scoreboard(reader.held_rows, reader.reads, dbd_scoreboard_from_words(*words, picture.width));
            if (!merged.rows.empty()) ++reader.reads;
            if (merged.complete) {
                reader.last_summary =
                    dbd_match_summary_text(merged.rows, dbd_role_from_slots(next.best_slots, templates));
                events.push_back(event_object("match.end", "Match over", reader.last_summary));
                // A complete scoreboard ends the match here, clearing and counting it before the
                // missing count would.
                next = dbd_clear_match(next);
                ++next.matches;
                reader.held_rows.clear();
                reader.reads = 0;
            } else {
                // An incomplete merge keeps its rows for the next attempt; the start of a new
                // match clears them.
                reader.held_rows = merged.rows;
            }
        }
    }

    DbdPictureOutcome outcome;
    outcome.status = next.in_match
                         ? "in a match, " +
                               std::to_string(std::count_if(next.best_slots.begin(), next.best_slots.end(),
                                                            [](const PerkSlotMatch& s) { return s.matched; })) +
                               " of 4 perks read"
                         : "watching for a match";
    // Stats are built only when an event arose or the state changed, with hook and state lines
    // only for readings at scale 0.
    if (!events.empty() || next != old_state) {
        outcome.stats = stats_object(templates, next, reader.last_summary, reading.scale_index == 0);
    }
    outcome.events = std::move(events);
    reader.state = std::move(next);
    ++reader.picture_count;
    return outcome;
}

DbdPictureOutcome dbd_reader_failed_capture(DbdReaderState& reader, const std::vector<PerkTemplate>& templates) {
    DbdPictureOutcome outcome;
    outcome.status = "waiting for the game";
    ++reader.failures;
    // Compared with ==, so the reset happens once per run of failures, and the next picture sets
    // failures back to 0. Without a summary, an empty object removes the statistics.
    if (reader.failures == kResetFailures) {
        reader.state = dbd_clear_match(reader.state);
        outcome.stats = reader.last_summary.empty() ? Json::object()
                                                    : stats_object(templates, reader.state, reader.last_summary, false);
    }
    return outcome;
}

std::vector<std::pair<std::string, Json>> dbd_build_stats(const std::vector<PerkTemplate>& templates,
                                                          const DbdMatchState& state, const std::string& last_summary,
                                                          bool read_at_scale_zero) {
    std::vector<std::pair<std::string, Json>> values;
    const DbdRole role = dbd_role_from_slots(state.best_slots, templates);
    if (role != DbdRole::None) values.emplace_back("Role", role == DbdRole::Killer ? "Killer" : "Survivor");
    const std::vector<std::string> names = dbd_slot_perk_names(state.best_slots, templates);
    // Perk numbers count matched slots, not slot positions: with slots 1 and 3 matched, their
    // names appear as Perk 1 and Perk 2.
    for (std::size_t i = 0; i < names.size(); ++i) values.emplace_back("Perk " + std::to_string(i + 1), names[i]);
    if (read_at_scale_zero && state.in_match) {
        std::vector<std::string> counts;
        int total = 0;
        for (std::uint8_t count : state.hook_counts) {
            counts.push_back(std::to_string(count));
            total += count;
        }
        // Example: counts [2,1,0,0] give "2 · 1 · 0 · 0 (3)".
        values.emplace_back("Hooks", join(counts, " · ") + " (" + std::to_string(total) + ")");
        if (state.survivor_states) {
            std::vector<std::string> states;
            for (SurvivorState s : *state.survivor_states) states.emplace_back(dbd_survivor_state_name(s));
            values.emplace_back("Survivors", join(states, " · "));
        }
    }
    if (!last_summary.empty()) values.emplace_back("Last match", last_summary);
    // Matches comes last and is shown once any match has ended or any other value is present.
    if (state.matches > 0 || !values.empty()) values.emplace_back("Matches", state.matches);
    return values;
}

Json dbd_stat_values_to_json(const std::vector<std::pair<std::string, Json>>& values) {
    Json object = Json::object();
    for (const auto& [label, value] : values) object[label] = value;
    return object;
}

}  // namespace quorrel
