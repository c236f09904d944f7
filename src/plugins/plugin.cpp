/*
 * Helpers shared by plugins: pattern compilation, event publishing under the plugin's id, and
 * error logging.
 */
#include "plugins/plugin.h"

#include <re2/re2.h>

#include "platform/log.h"

namespace quorrel {

Pattern compile_pattern(const std::string& text) {
    auto re = std::make_shared<const re2::RE2>(text, re2::RE2::Quiet);
    if (!re->ok()) return nullptr;
    return re;
}

void emit_plugin_events(const PluginContext& context, std::vector<Json> events) {
    for (auto& event : events) {
        // Only objects get "source", overwriting any already there; other values are published
        // unchanged.
        if (event.is_object()) event["source"] = context.id;
        bus_publish(context.bus, std::move(event));
    }
}

void log_plugin_error(const std::string& plugin_id, const std::string& message) {
    log_line("[" + plugin_id + "] ERROR " + message);
}

}  // namespace quorrel
