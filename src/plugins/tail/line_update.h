#pragma once
// What one log line gives a log plugin. The games' line rules are pure steps (counters + line ->
// counters, events, statistics) that the tests drive with tables; the line handler on the tail
// thread only runs the step and publishes what it returns.
#include <optional>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel {

struct LogLineUpdate {
    std::vector<Json> events;   // event objects, each with its own "source", in publishing order
    std::optional<Json> stats;  // the plugin's statistics to set again; none leaves them alone
};

// Publishes the events in order, then sets the statistics under `plugin_id`.
void publish_log_line_update(const Bus& bus, const std::string& plugin_id, LogLineUpdate update);

// {"type", "source", "title"} with "text" after them only when given.
Json log_event(const std::string& type, const std::string& source, std::string title,
               std::optional<std::string> text = std::nullopt);

}  // namespace quorrel
