#pragma once
// EVE Online's Gamelogs, line by line: damage dealt and received from "(combat)" lines and kills
// from "(bounty)" lines. The client wraps parts of each line in markup (colour, font, bold and
// underline tags), which is removed before a line is read.
#include <cstdint>
#include <string_view>

#include "plugins/tail/line_update.h"

namespace quorrel {

// The sums of the plugin's life. They stop at the largest 64-bit value instead of wrapping round
// to a small number.
struct EveTotals {
    uint64_t damage_dealt = 0;
    uint64_t damage_received = 0;
    uint64_t kills = 0;
};

// {"Damage dealt", "Damage received", "Kills"}
Json eve_stats(const EveTotals& totals);

// The line without its markup.
std::string eve_strip_tags(std::string_view line);

// What one line does: a combat entry with an amount adds to one damage sum (and is never also a
// bounty), a bounty counts a kill and gives a "kill" event; both republish the statistics. Misses
// (no amount), amounts beyond 64 bits and every other line do nothing.
LogLineUpdate eve_apply_line(EveTotals& totals, std::string_view line);

}  // namespace quorrel
