/*
 * Sends one log line's outcome to the bus, events first and in order, then the statistics, and
 * builds the event objects those outcomes hold.
 */
#include "plugins/tail/line_update.h"

namespace quorrel {

void publish_log_line_update(const Bus& bus, const std::string& plugin_id, LogLineUpdate update) {
    for (auto& event : update.events) bus_publish(bus, std::move(event));
    if (update.stats) bus_set_plugin_stats(bus, plugin_id, std::move(update.stats));
}

Json log_event(const std::string& type, const std::string& source, std::string title, std::optional<std::string> text) {
    Json event = Json::object();
    event["type"] = type;
    event["source"] = source;
    event["title"] = std::move(title);
    // Without text the "text" key is left out entirely.
    if (text) event["text"] = std::move(*text);
    return event;
}

}  // namespace quorrel
