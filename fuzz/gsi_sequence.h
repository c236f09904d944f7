#pragma once
// The game-state targets: the input is a sequence of POST bodies (separated by NUL bytes), mapped
// one after another the way the receiver thread maps them, with the previous body and the mapping's
// state carried along so that the comparisons between posts run. What a mapping yields is
// published on a bus and written out as the feed and the event stream would write it.
#include "fuzz_input.h"
#include "plugins/official/gsi.h"

namespace quorrel::fuzz {

inline void map_gsi_sequence(const GsiGame& game, const uint8_t* data, size_t size) {
    static const std::string token = "0123456789abcdef0123456789abcdef";
    PluginContext context{{}, Json::object(), Json::object(), "fuzz", bus_new(), {},
                          SettingsHandle{"fuzz", ConfigStore({}, Config{})}, {}};
    Json state = game.new_state();
    std::optional<Json> previous;
    for (std::string_view body : split_pieces(input_text(data, size))) {
        auto payload = json_parse(body);
        if (!payload) continue;
        (void)gsi_token_matches(*payload, token);
        // Mappings promise not to throw: an exception escaping here is a fault the fuzzer reports.
        GsiUpdate update = game.apply_payload(previous ? &*previous : nullptr, *payload, state);
        previous = std::move(*payload);
        if (update.state) state = std::move(*update.state);
        for (const Json& event : update.events) require(event.is_object() && json_find(event, "type"), "events have a type");
        emit_plugin_events(context, std::move(update.events));
        if (update.stats) bus_set_plugin_stats(context.bus, context.id, std::move(update.stats));
    }
    (void)json_dump(bus_feed_json(context.bus));
    for (const Event& event : bus_snapshot(context.bus).history) (void)serialize_event(event);
}

}  // namespace quorrel::fuzz
