/*
 * Reads one Gamelog line with three RE2 patterns that are compiled once. Markup is stripped first.
 * The line is then tried as a combat entry and, only if that fails, as a bounty. A hit updates the
 * running totals and returns fresh statistics.
 */
#include "plugins/eve/eve_lines.h"

#include <re2/re2.h>

#include <charconv>
#include <limits>

namespace quorrel {

namespace {

struct EvePatterns {
    re2::RE2 tag{R"(<[^>]*>)", re2::RE2::Quiet};
    // Captures the amount digits and "to" or "from". "to" adds to damage dealt, and "from" adds to
    // damage received.
    re2::RE2 combat{R"(\(combat\)\s+(\d+)\s+(to|from)\s)", re2::RE2::Quiet};
    re2::RE2 bounty{R"(\(bounty\)\s)", re2::RE2::Quiet};
};

const EvePatterns& patterns() {
    // A function-local static: the patterns are compiled on the first call, and that
    // initialisation is thread-safe under the language rules.
    static const EvePatterns compiled;
    return compiled;
}

void add_saturating(uint64_t& sum, uint64_t amount) {
    // The test amount > max - sum cannot overflow itself. For example, sum = max - 5 and amount =
    // 10 gives max.
    sum = amount > std::numeric_limits<uint64_t>::max() - sum ? std::numeric_limits<uint64_t>::max() : sum + amount;
}

}  // namespace

Json eve_stats(const EveTotals& totals) {
    Json stats = Json::object();
    stats["Damage dealt"] = totals.damage_dealt;
    stats["Damage received"] = totals.damage_received;
    stats["Kills"] = totals.kills;
    return stats;
}

std::string eve_strip_tags(std::string_view line) {
    std::string text(line);
    re2::RE2::GlobalReplace(&text, patterns().tag, "");
    return text;
}

LogLineUpdate eve_apply_line(EveTotals& totals, std::string_view line) {
    const EvePatterns& p = patterns();
    LogLineUpdate update;
    std::string text = eve_strip_tags(line);
    std::string digits;
    std::string direction;
    if (re2::RE2::PartialMatch(text, p.combat, &digits, &direction)) {
        uint64_t amount = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
        // from_chars reports result_out_of_range for an amount beyond 64 bits, and the update then
        // goes back empty, with no statistics.
        if (error != std::errc() || end != digits.data() + digits.size()) return update;
        add_saturating(direction == "to" ? totals.damage_dealt : totals.damage_received, amount);
    } else if (re2::RE2::PartialMatch(text, p.bounty)) {
        add_saturating(totals.kills, 1);
        update.events.push_back(log_event("kill", "eve", "Kill"));
    } else {
        return update;
    }
    update.stats = eve_stats(totals);
    return update;
}

}  // namespace quorrel
