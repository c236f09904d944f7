// tosu state messages, one after another through the osu! mapping, which follows the screen, the
// map and the health between them.
#include "feed_messages.h"
#include "plugins/osu/osu_mapping.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OsuState state;
    fuzz::map_feed_messages("osu", data, size, [&](const Json& message) {
        fuzz::require(utf8_is_valid(osu_map_text(message)), "the map text is valid UTF-8");
        FeedUpdate update = osu_apply_message(state, message);
        fuzz::require(utf8_is_valid(state.previous_screen) && utf8_is_valid(state.map), "the state is valid UTF-8");
        return update;
    });
    return 0;
}
