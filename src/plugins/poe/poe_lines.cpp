/*
 * Turns each Client.txt line into one of the typed line kinds and folds it into the running state
 * that the statistics show. poe_parse_line cuts the message after the first "] " and picks a
 * parser by the message's prefix. Those parsers use patterns that are compiled once and shared.
 * poe_apply_line then updates the state, emits events and renders the state through poe_stats. A
 * line that is not recognised leaves both the state and the returned update empty.
 */
#include "plugins/poe/poe_lines.h"

#include <re2/re2.h>

#include <charconv>

namespace quorrel {

namespace {

// The patterns are anchored at the start of the message, which the caller has already cut at its
// kind's prefix: text further in (a player's chat naming "] : You have entered") never matches.
struct PoePatterns {
    // "Generating level 45 area "1_1_town"" captures "45" and the code "1_1_town".
    re2::RE2 area{R"re(^Generating level (\d+) area "([^"]+)")re", re2::RE2::Quiet};
    // An optional "G", one or two digits and an underscore: "G2_3" gives 2 and "10_2" gives 10,
    // while a code with no leading digits leaves the act unset.
    re2::RE2 act{R"(^G?(\d{1,2})_)", re2::RE2::Quiet};
    // The lazy capture lets the optional final period fall outside it, so ": You have entered The
    // Twilight Strand." captures "The Twilight Strand".
    re2::RE2 entered{R"(^: You have entered (.+?)\.?$)", re2::RE2::Quiet};
    // Captures the character, the class inside the parentheses and the level digits.
    re2::RE2 level{R"(^: (.+?) \(([^)]+)\) is now level (\d+))", re2::RE2::Quiet};
    re2::RE2 slain{R"(^: (.+?) has been slain\.?$)", re2::RE2::Quiet};
};

// The function-local static compiles every pattern once, on first use, and later calls share it.
const PoePatterns& patterns() {
    static const PoePatterns compiled;
    return compiled;
}

// The whole text as a decimal 32-bit number; none when it does not fit.
std::optional<uint32_t> parse_u32(const std::string& digits) {
    // Captured groups are pure digits, so from_chars sees no sign or blank; "4294967296" fails
    // with out-of-range.
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Text left over or an overflow gives none rather than a truncated value.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<PoeLine> parse_area(std::string_view message) {
    const PoePatterns& p = patterns();
    std::string level_digits;
    std::string code;
    // PartialMatch with a "^"-anchored pattern can only match at the start of the message.
    if (!re2::RE2::PartialMatch(message, p.area, &level_digits, &code)) return std::nullopt;
    auto level = parse_u32(level_digits);
    // A level too large for 32 bits drops the whole line, not just the level.
    if (!level) return std::nullopt;
    PoeAreaGenerated area{code, std::nullopt, *level};
    std::string act_digits;
    // One or two digits always fit, so a matched act is never none; a code "0_..." gives act 0,
    // which poe_stats hides.
    if (re2::RE2::PartialMatch(code, p.act, &act_digits)) area.act = parse_u32(act_digits);
    return area;
}

std::optional<PoeLine> parse_notice(std::string_view message) {
    const PoePatterns& p = patterns();
    std::string first;
    std::string second;
    std::string digits;
    // A line that reports entering a zone is tried first, so it is never read as a level-up or a
    // death.
    if (re2::RE2::PartialMatch(message, p.entered, &first)) return PoeZoneEntered{first};
    if (re2::RE2::PartialMatch(message, p.level, &first, &second, &digits)) {
        auto level = parse_u32(digits);
        // An overflowing level drops the line instead of falling through to the slain pattern.
        if (!level) return std::nullopt;
        return PoeLevelUp{first, second, *level};
    }
    if (re2::RE2::PartialMatch(message, p.slain, &first)) return PoeSlain{first};
    return std::nullopt;
}

}  // namespace

std::optional<PoeLine> poe_parse_line(std::string_view line) {
    // Only the first "] " ends the tag, so later "] " text stays part of the message.
    size_t tag_end = line.find("] ");
    if (tag_end == std::string_view::npos) return std::nullopt;
    std::string_view message = line.substr(tag_end + 2);
    // The whisper's sender and text are never kept.
    if (message.starts_with("@From ")) return PoeWhisper{};
    if (message.starts_with("Generating level ")) return parse_area(message);
    if (message.starts_with(": ")) return parse_notice(message);
    return std::nullopt;
}

Json poe_stats(const PoeState& state) {
    Json stats = Json::object();
    stats["Zone"] = state.zone;
    // An act or level of 0 is treated like an unknown one and left out.
    if (state.act && *state.act != 0) stats["Act"] = *state.act;
    if (state.level && *state.level != 0) stats["Level"] = *state.level;
    stats["Deaths"] = state.deaths;
    stats["Whispers"] = state.whispers;
    return stats;
}

LogLineUpdate poe_apply_line(PoeState& state, std::string_view line) {
    LogLineUpdate update;
    auto parsed = poe_parse_line(line);
    if (!parsed) return update;
    // An empty "character" setting counts every character's level-ups and deaths.
    auto counts = [&](const std::string& character) { return state.character.empty() || state.character == character; };

    if (auto* area = std::get_if<PoeAreaGenerated>(&*parsed)) {
        // An area without an act (a hideout, a map) clears the act.
        state.act = area->act;
    } else if (auto* entered = std::get_if<PoeZoneEntered>(&*parsed)) {
        // The event is built from the zone before the zone is moved into the state.
        update.events.push_back(log_event("objective", "poe", entered->zone));
        state.zone = std::move(entered->zone);
    } else if (auto* level = std::get_if<PoeLevelUp>(&*parsed)) {
        if (counts(level->character)) {
            state.level = level->level;
            update.events.push_back(log_event("level.up", "poe",
                                              level->character + " is now level " + std::to_string(level->level),
                                              level->character_class));
        }
    } else if (auto* slain = std::get_if<PoeSlain>(&*parsed)) {
        if (counts(slain->character)) {
            ++state.deaths;
            update.events.push_back(log_event("death", "poe", slain->character + " has been slain"));
        }
    } else {
        // PoeWhisper is the only alternative left, so every whisper line is counted.
        ++state.whispers;
    }
    update.stats = poe_stats(state);
    return update;
}

}  // namespace quorrel
