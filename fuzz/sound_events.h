#pragma once
// What every target checks of the events and statistics a parser yields before they reach the
// bus: events are objects with a text type and title, every text and key is valid UTF-8 (the feed
// and the event stream write them out and a broken one would throw there), statistics are an
// object. A context with a real bus lets the targets publish what they got, as the workers do.
#include "bus/bus.h"
#include "fuzz_input.h"
#include "plugins/plugin.h"
#include "text/utf8.h"
#include "util/json.h"

namespace quorrel::fuzz {

inline void require_valid_texts(const Json& value) {
    if (value.is_string()) {
        require(utf8_is_valid(value.get_ref<const std::string&>()), "texts are valid UTF-8");
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            require(utf8_is_valid(key), "keys are valid UTF-8");
            require_valid_texts(item);
        }
    } else if (value.is_array()) {
        for (const Json& item : value) require_valid_texts(item);
    }
}

inline void require_sound_events(const std::vector<Json>& events) {
    for (const Json& event : events) {
        require(event.is_object() && json_get_string(event, "type") && json_get_string(event, "title"),
                "events have a type and a title");
        require_valid_texts(event);
    }
}

inline void require_sound_stats(const Json& stats) {
    require(stats.is_object(), "statistics are an object");
    require_valid_texts(stats);
}

inline PluginContext fuzz_context(const std::string& id, Json settings = Json::object()) {
    return PluginContext{{}, std::move(settings), Json::object(), id, bus_new(), {},
                         SettingsHandle{id, ConfigStore({}, Config{})}, {}};
}

// Writes the bus out as the feed and the event stream would.
inline void write_out(const Bus& bus) {
    (void)json_dump(bus_feed_json(bus));
    for (const Event& event : bus_snapshot(bus).history) (void)serialize_event(event);
}

}  // namespace quorrel::fuzz
