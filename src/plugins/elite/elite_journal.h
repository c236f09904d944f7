#pragma once
// Elite Dangerous's journal, one line at a time. The game writes one JSON object per line, each
// with an "event" member naming its kind; a handful of kinds matter to a stream (where the
// commander is, the credit balance, the combat rank, deaths, bounties, dockings, jumps, missions
// and promotions) and every other line is skipped.
//
// Nothing here keeps state or fails: members of an unexpected JSON kind fall back to "undefined",
// no text, no rank or a reward of 0, and a line that is not one JSON object gives nothing.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quorrel {

struct EliteEvent {
    std::string title;
    std::optional<std::string> text;
    std::string type;  // "death", "kill", "objective" or "level.up"
};

// What one journal line changes.
struct EliteJournalUpdate {
    std::optional<double> credits;
    std::optional<std::string> system;  // never empty when present
    std::optional<EliteEvent> event;
    std::optional<std::string> combat_rank;  // one of elite_combat_ranks
    bool jumped = false;
};

// The combat rank names, indexed by the journal's rank number.
inline constexpr std::array<const char*, 9> elite_combat_ranks = {
    "Harmless", "Mostly Harmless", "Novice", "Competent", "Expert", "Master", "Dangerous", "Deadly", "Elite"};

// The journal's JSON value of one line or one Status.json: exactly one JSON value with white space
// around it allowed. A leading byte-order mark makes the text invalid, as it is for the game.
std::optional<Json> elite_parse_json_text(std::string_view text);

// What the line changes; none for a line that is not JSON, has no text "event" or is of a kind
// that does not matter.
std::optional<EliteJournalUpdate> elite_parse_journal_line(std::string_view line);

// null (a missing member) gives "undefined", a text itself, anything else its compact JSON.
std::string elite_display_helper(const Json& value);

// "StarSystem" when it is a non-empty text.
std::optional<std::string> elite_star_system(const Json& entry);

// Whole credits with thousands commas and " CR": 1234567 gives "1,234,567 CR", -5000 "-5,000 CR".
std::string elite_format_credits(double credits);

// "Combat 3", "Trade 2", ... for the rank members of a promotion, in the entry's member order.
std::vector<std::string> elite_promotion_parts(const Json& entry);

// "TotalReward" when `total_reward` holds it, else "Reward" when it is a number, else none.
std::optional<double> elite_reward_field(std::optional<double> total_reward, const Json& entry);

// The sum of the elements' "Reward" numbers (others add 0); 0 without an array.
double elite_reward_total(const Json* rewards);

}  // namespace quorrel
