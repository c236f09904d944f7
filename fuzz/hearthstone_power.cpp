// Hearthstone's Power.log through the plugin's line step, with the "player" setting first. Whatever
// the lines hold, a play state is one of the three results, a game shows at most two heroes and
// the streak never claims more games than were counted.
#include <cstdlib>

#include "log_lines.h"
#include "plugins/hearthstone/hearthstone_lines.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::LogInput input = fuzz::log_input(data, size);
    HearthstoneState state = hearthstone_state_new(input.setting);
    fuzz::run_log_lines(input.text, "hearthstone", [&](std::string_view line) {
        const auto kind = hearthstone_classify_line(line);
        if (kind) {
            if (const auto* play = std::get_if<HearthstonePlayState>(&*kind))
                fuzz::require(play->value == "WON" || play->value == "LOST" || play->value == "TIED",
                              "a play state is WON, LOST or TIED");
            if (const auto* hero = std::get_if<HearthstoneHero>(&*kind))
                fuzz::require(!hero->hero_class.empty(), "a hero has a class");
        }
        LogLineUpdate update = hearthstone_apply_line(state, line);
        if (!kind) fuzz::require(update.events.empty() && !update.stats, "other lines publish nothing");
        fuzz::require(state.heroes.size() <= 2, "at most two heroes");
        const uint64_t streak = static_cast<uint64_t>(std::llabs(static_cast<long long>(state.streak)));
        fuzz::require(streak <= static_cast<uint64_t>(state.wins) + state.losses, "a streak counts games");
        return update;
    });
    return 0;
}
