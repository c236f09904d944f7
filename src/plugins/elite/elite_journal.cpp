/*
 * Reads one Elite Dangerous journal line: the line is parsed, its "event" kind is read, and an
 * EliteJournalUpdate is filled with only the fields that kind touches, with one event for most
 * kinds. Members are read through member(), which returns a shared null for any missing key, and
 * through number() and text(), which give nothing for the wrong JSON kind. An unexpected shape
 * therefore leads to absent fields or fallback text rather than an exception. Credit formatting,
 * rank lookup and reward sums are the helpers that the kinds share.
 */
#include "plugins/elite/elite_journal.h"

#include <cmath>
#include <cstdio>

namespace quorrel {

namespace {

// A missing member reads as null, so every row treats "absent" and "null" alike.
const Json& member(const Json& entry, std::string_view key) {
    // A function-local static, so a reference can be returned for a missing member; it lives for
    // the whole program.
    static const Json null_value;
    const Json* found = json_find(entry, key);
    return found != nullptr ? *found : null_value;
}

std::optional<double> number(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<std::string> text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// A rank number counts only as a plain non-negative integer within the table; a float such as 2.0
// or a negative number names none.
std::optional<std::string> combat_rank(const Json& value) {
    // Only unsigned integers pass: 3 gives "Competent", while 9 or more gives none.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto rank = value.get<uint64_t>();
    if (rank >= elite_combat_ranks.size()) return std::nullopt;
    return std::string(elite_combat_ranks[rank]);
}

EliteEvent make_event(std::string type, std::string title, std::optional<std::string> event_text) {
    return EliteEvent{std::move(title), std::move(event_text), std::move(type)};
}

std::string mission_text(const Json& entry) {
    std::vector<std::string> parts;
    std::optional<std::string> name = text(member(entry, "LocalisedName"));
    if (!name) name = text(member(entry, "Name"));
    // An empty name and a reward of 0 are left out; a name with 12000 gives "Name - 12,000 CR",
    // and neither gives empty text.
    if (name && !name->empty()) parts.push_back(*name);
    if (auto reward = number(member(entry, "Reward")); reward && *reward != 0)
        parts.push_back(elite_format_credits(*reward));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " - ") + part;
    return joined;
}

std::string bounty_text(const Json& entry) {
    // TotalReward when it is a number, else Reward, else the sum of the Rewards array. The sum is
    // 0 without one, so amount is always set and the text is at least "0 CR".
    std::optional<double> amount = elite_reward_field(number(member(entry, "TotalReward")), entry);
    if (!amount) {
        const Json& rewards = member(entry, "Rewards");
        amount = elite_reward_total(rewards.is_array() ? &rewards : nullptr);
    }
    return elite_format_credits(*amount);
}

std::string promotion_text(const Json& entry) {
    std::string joined;
    for (const auto& part : elite_promotion_parts(entry)) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

}  // namespace

std::optional<Json> elite_parse_json_text(std::string_view line) {
    // The JSON library skips a byte-order mark without a word; the game never writes one, so a
    // line that starts with it is not a journal entry.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    return json_parse(line);
}

std::optional<EliteJournalUpdate> elite_parse_journal_line(std::string_view line) {
    std::optional<Json> parsed = elite_parse_json_text(line);
    if (!parsed) return std::nullopt;
    const Json& entry = *parsed;
    std::optional<std::string> kind = text(member(entry, "event"));
    if (!kind) return std::nullopt;

    EliteJournalUpdate update;
    // LoadGame sets only the balance and has no event; its credits are absent when Credits is not
    // a number.
    if (*kind == "LoadGame") {
        update.credits = number(member(entry, "Credits"));
    } else if (*kind == "Location") {
        update.system = elite_star_system(entry);
    } else if (*kind == "FSDJump") {
        update.system = elite_star_system(entry);
        // Only FSDJump marks a jump; Location sets the system without it.
        update.jumped = true;
        update.event =
            make_event("objective", "Jumped to " + elite_display_helper(member(entry, "StarSystem")), std::nullopt);
    } else if (*kind == "Docked") {
        // The station name goes in the title ("undefined" when missing), and the star system in
        // the text when it is a string.
        update.event = make_event("objective", "Docked at " + elite_display_helper(member(entry, "StationName")),
                                  text(member(entry, "StarSystem")));
    } else if (*kind == "Died") {
        update.event = make_event("death", "Ship destroyed", text(member(entry, "KillerName")));
    } else if (*kind == "Bounty") {
        update.event = make_event("kill", "Bounty collected", bounty_text(entry));
    } else if (*kind == "MissionCompleted") {
        update.event = make_event("objective", "Mission completed", mission_text(entry));
    } else if (*kind == "Promotion") {
        update.combat_rank = combat_rank(member(entry, "Combat"));
        update.event = make_event("level.up", "Promotion", promotion_text(entry));
    } else if (*kind == "Rank") {
        // A Rank entry whose Combat is not a valid rank gives an update with every field empty,
        // whereas an unknown kind gives none.
        update.combat_rank = combat_rank(member(entry, "Combat"));
    } else {
        return std::nullopt;
    }
    return update;
}

std::string elite_display_helper(const Json& value) {
    if (value.is_null()) return "undefined";
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

std::optional<std::string> elite_star_system(const Json& entry) {
    std::optional<std::string> system = text(member(entry, "StarSystem"));
    if (!system || system->empty()) return std::nullopt;
    return system;
}

std::string elite_format_credits(double credits) {
    // The whole amount is written by printf, never through an integer: balances beyond 64 bits,
    // infinities and NaN still give text instead of undefined behaviour.
    const double magnitude = std::fabs(credits);
    // A call with a null buffer returns the length needed; the second call writes exactly that
    // many characters, plus the terminator at the string's own end.
    const int length = std::snprintf(nullptr, 0, "%.0f", magnitude);
    std::string written(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::snprintf(written.data(), written.size() + 1, "%.0f", magnitude);

    std::string out;
    // The sign is written separately because only the magnitude was printed; -0.0 is not below 0
    // and gets no sign.
    if (credits < 0) out.push_back('-');
    // Commas go in only for plain digits, so text such as "inf" or "nan" stays as printed. For
    // "1234567" (7 digits), commas fall before positions 1 and 4, where 6 and 3 digits remain:
    // "1,234,567".
    const bool digits = !written.empty() && written.find_first_not_of("0123456789") == std::string::npos;
    for (size_t i = 0; i < written.size(); ++i) {
        const size_t following = written.size() - i;
        if (digits && i > 0 && following % 3 == 0) out.push_back(',');
        out.push_back(written[i]);
    }
    return out + " CR";
}

std::vector<std::string> elite_promotion_parts(const Json& entry) {
    static const char* const kRanks[] = {"CQC", "Trade", "Combat", "Explore", "Soldier", "Exobiologist"};
    std::vector<std::string> parts;
    if (!entry.is_object()) return parts;
    // The entry's member order is kept; members that are not ranks, such as "event" or
    // "timestamp", are skipped.
    for (const auto& [key, value] : entry.items()) {
        for (const char* rank : kRanks) {
            if (key != rank) continue;
            parts.push_back(key + " " + elite_display_helper(value));
            break;
        }
    }
    return parts;
}

std::optional<double> elite_reward_field(std::optional<double> total_reward, const Json& entry) {
    if (total_reward) return total_reward;
    return number(member(entry, "Reward"));
}

double elite_reward_total(const Json* rewards) {
    double sum = 0;
    if (rewards == nullptr || !rewards->is_array()) return sum;
    for (const auto& element : *rewards)
        if (auto reward = number(member(element, "Reward"))) sum += *reward;
    return sum;
}

}  // namespace quorrel
