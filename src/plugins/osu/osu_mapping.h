#pragma once
// tosu's live state messages (its second-generation WebSocket feed) turned into osu! play events
// and statistics. tosu sends the whole state many times a second; a play is recognised by the
// screen changing to and from "play", and its outcome by the screen it changes to.
#include <string>

#include "plugins/official/ws_feed.h"
#include "util/json.h"

namespace quorrel {

struct OsuState {
    std::string previous_screen;  // state.name of the last message
    std::string map;              // the map text of the last "play" message
    double health = 1;            // the health of the last "play" message
};

// "artist - title [version]", empty parts left out.
std::string osu_map_text(const Json& message);

// Maps one parsed message; updates the state. Never fails.
FeedUpdate osu_apply_message(OsuState& state, const Json& message);

}  // namespace quorrel
