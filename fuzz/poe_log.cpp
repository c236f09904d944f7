// Path of Exile's Client.txt through the plugin's line step, with the "character" setting first.
// Lines that are not recognised change nothing and publish nothing.
#include "log_lines.h"
#include "plugins/poe/poe_lines.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::LogInput input = fuzz::log_input(data, size);
    PoeState state;
    state.character = input.setting;
    fuzz::run_log_lines(input.text, "poe", [&](std::string_view line) {
        const bool recognised = poe_parse_line(line).has_value();
        const PoeState before = state;
        LogLineUpdate update = poe_apply_line(state, line);
        if (!recognised) {
            fuzz::require(update.events.empty() && !update.stats, "other lines publish nothing");
            fuzz::require(state.zone == before.zone && state.act == before.act && state.level == before.level &&
                              state.deaths == before.deaths && state.whispers == before.whispers,
                          "other lines change nothing");
        }
        return update;
    });
    return 0;
}
