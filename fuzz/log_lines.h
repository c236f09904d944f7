#pragma once
// The targets of the games' log plugins: the input's first piece (up to the first NUL byte) is the
// plugin's setting, the rest is log text as the tail worker hands it on (valid UTF-8, cut into
// lines). Each line goes through the plugin's pure step; what the step returns must be sound (every
// text valid UTF-8, events typed and marked with the plugin) and is published on a real bus and
// written out as the feed and the event stream would write it.
#include <functional>
#include <string>

#include "bus/bus.h"
#include "fuzz_input.h"
#include "sound_events.h"
#include "plugins/tail/line_update.h"
#include "plugins/tail/tail.h"
#include "text/utf8.h"

namespace quorrel::fuzz {

struct LogInput {
    std::string setting;  // empty when the input holds no NUL
    std::string text;
};

inline LogInput log_input(const uint8_t* data, size_t size) {
    const auto pieces = split_pieces(input_text(data, size), 2);
    if (pieces.size() < 2) return LogInput{"", utf8_sanitize(pieces[0])};
    return LogInput{utf8_sanitize(pieces[0]), utf8_sanitize(pieces[1])};
}

// Feeds every line of `text` to `step` (the plugin's step on its state) and publishes the results.
inline void run_log_lines(const std::string& text, const std::string& source,
                          const std::function<LogLineUpdate(std::string_view)>& step) {
    const Bus bus = bus_new();
    tail_collect_lines(text, "fuzz.log", [&](const std::string& line, const std::filesystem::path&) {
        LogLineUpdate update = step(line);
        for (const Json& event : update.events) {
            require(event.is_object() && json_get_string(event, "type") && json_get_string(event, "title"),
                    "events have a type and a title");
            require(json_get_string(event, "source") == source, "events name their plugin");
            require_valid_texts(event);
        }
        if (update.stats) {
            require(update.stats->is_object(), "statistics are an object");
            require_valid_texts(*update.stats);
        }
        publish_log_line_update(bus, source, std::move(update));
    });
    write_out(bus);
}

}  // namespace quorrel::fuzz
