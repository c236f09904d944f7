// EVE Online's Gamelogs through the plugin's line step (the plugin has no setting: the whole input
// is log text). The sums never go down (they stop at the largest value instead of wrapping round),
// a line adds to at most one of them, and a line without its markup holds no tag any more.
#include <re2/re2.h>

#include "log_lines.h"
#include "plugins/eve/eve_lines.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const re2::RE2 tag(R"(<[^>]*>)", re2::RE2::Quiet);
    EveTotals totals;
    fuzz::run_log_lines(utf8_sanitize(fuzz::input_text(data, size)), "eve", [&](std::string_view line) {
        fuzz::require(!re2::RE2::PartialMatch(eve_strip_tags(line), tag), "no markup is left");
        const EveTotals before = totals;
        LogLineUpdate update = eve_apply_line(totals, line);
        fuzz::require(totals.damage_dealt >= before.damage_dealt && totals.damage_received >= before.damage_received &&
                          totals.kills >= before.kills,
                      "sums never go down");
        const int changed = (totals.damage_dealt != before.damage_dealt) +
                            (totals.damage_received != before.damage_received) + (totals.kills != before.kills);
        fuzz::require(changed <= 1, "a line adds to one sum at most");
        fuzz::require(update.stats.has_value() || update.events.empty(), "an event comes with the statistics");
        return update;
    });
    return 0;
}
