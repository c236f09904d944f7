#pragma once
// The game-state targets: the input is a sequence of POST bodies (separated by NUL bytes), mapped
// one after another the way the receiver thread maps them, with the previous body and the mapping's
// state carried along so that the comparisons between posts run. What a mapping yields is
// published on a bus and written out as the feed and the event stream would write it.
//
// The sequence is mapped twice: as it is, and with every number replaced by one from the edges of
// what a JSON reader gives (the largest doubles, which overflow when added or multiplied, the
// smallest, the largest 64-bit integers), so that sums, rates and texts made from them are tried on
// every input, not only on the few a mutation happens to write.
#include <cfloat>
#include <cstdint>
#include <limits>

#include "fuzz_input.h"
#include "plugins/official/gsi.h"

namespace quorrel::fuzz {

inline Json extreme_number(size_t index) {
    switch (index % 12) {
        case 0: return 1.7e308;
        case 1: return -1.7e308;
        case 2: return DBL_MAX;
        case 3: return -DBL_MAX;
        case 4: return DBL_MIN;
        case 5: return 5e-324;
        case 6: return 9e15;
        case 7: return -0.0;
        case 8: return std::numeric_limits<uint64_t>::max();
        case 9: return std::numeric_limits<int64_t>::min();
        case 10: return 1e300;
        default: return 0;
    }
}

// Replaces every number in `value`, depth first, by the next extreme one counting from `next`.
inline void replace_numbers(Json& value, size_t& next) {
    if (value.is_number()) {
        value = extreme_number(next++);
    } else if (value.is_structured()) {
        for (auto& member : value) replace_numbers(member, next);
    }
}

inline void map_gsi_payloads(const GsiGame& game, const std::vector<Json>& payloads) {
    static const std::string token = "0123456789abcdef0123456789abcdef";
    PluginContext context{{}, Json::object(), Json::object(), "fuzz", bus_new(), {},
                          SettingsHandle{"fuzz", ConfigStore({}, Config{})}, {}};
    Json state = game.new_state();
    std::optional<Json> previous;
    for (Json payload : payloads) {
        (void)gsi_token_matches(payload, token);
        // Mappings promise not to throw: an exception escaping here is a fault the fuzzer reports.
        GsiUpdate update = game.apply_payload(previous ? &*previous : nullptr, payload, state);
        previous = std::move(payload);
        if (update.state) state = std::move(*update.state);
        for (const Json& event : update.events) require(event.is_object() && json_find(event, "type"), "events have a type");
        emit_plugin_events(context, std::move(update.events));
        if (update.stats) bus_set_plugin_stats(context.bus, context.id, std::move(update.stats));
    }
    (void)json_dump(bus_feed_json(context.bus));
    for (const Event& event : bus_snapshot(context.bus).history) (void)serialize_event(event);
}

inline void map_gsi_sequence(const GsiGame& game, const uint8_t* data, size_t size) {
    std::vector<Json> payloads;
    for (std::string_view body : split_pieces(input_text(data, size))) {
        auto payload = json_parse(body);
        if (payload) payloads.push_back(std::move(*payload));
    }
    map_gsi_payloads(game, payloads);
    // The first byte picks where in the list of extremes the replacement starts.
    size_t next = size > 0 ? data[0] : 0;
    for (Json& payload : payloads) replace_numbers(payload, next);
    map_gsi_payloads(game, payloads);
}

}  // namespace quorrel::fuzz
