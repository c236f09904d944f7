#pragma once
// The targets of the readers of a local WebSocket feed (Beat Saber's HTTP Status mod, tosu): the
// input is a sequence of messages (separated by NUL bytes), each parsed and mapped by the game's
// mapping with its state carried along, as the feed worker does. What a message yields must be
// sound; it goes through the worker's own publishing on a real bus and is written out.
#include <chrono>
#include <functional>

#include "plugins/official/ws_feed.h"
#include "sound_events.h"

namespace quorrel::fuzz {

inline void map_feed_messages(const std::string& id, const uint8_t* data, size_t size,
                              const std::function<FeedUpdate(const Json&)>& map) {
    const PluginContext context = fuzz_context(id);
    StatsThrottle throttle(std::chrono::milliseconds(0));
    for (std::string_view text : split_pieces(input_text(data, size))) {
        auto message = json_parse(text);
        if (!message) continue;
        FeedUpdate update = map(*message);
        require_sound_events(update.events);
        if (update.change == StatsChange::Set) require_sound_stats(update.stats);
        apply_feed_update(context, throttle, std::move(update));
        throttle.flush(context.bus, context.id);
    }
    write_out(context.bus);
}

}  // namespace quorrel::fuzz
