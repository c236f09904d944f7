/*
 * Starts the poe plugin. It resolves the Client.txt path once, seeds the state from the settings
 * and publishes zeroed statistics. It then hands a tail worker a handler that applies each line
 * and publishes the update. The path found at start stays fixed for the worker's life.
 */
#include "plugins/poe/poe_plugin.h"

#include <memory>

#include "platform/game_folders.h"

namespace quorrel {

Json PoePlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["logFile"] = "";
    settings["character"] = "";
    return settings;
}

// The shared pointer lets every copy of the returned handler work on one state and one bus, so
// counts are not split between copies.
LineHandler poe_line_handler(PoeState state, Bus bus) {
    struct HandlerState {
        PoeState state;
        Bus bus;
    };
    auto shared = std::make_shared<HandlerState>(HandlerState{std::move(state), std::move(bus)});
    return [shared](const std::string& line, const std::filesystem::path&) {
        publish_log_line_update(shared->bus, "poe", poe_apply_line(shared->state, line));
    };
}

Result<StopHandle> PoePlugin::start(PluginContext context) const {
    std::optional<std::filesystem::path> path;
    // An empty "logFile" counts as unset and falls back to the search.
    if (auto file = json_get_string(context.settings, "logFile"); file && !file->empty()) {
        path = std::filesystem::path(*file);
    } else {
        path = poe_find_client_txt(poe_steam_roots(), poe_standalone_folder());
    }
    if (!path) {
        bus_set_status(context.bus, context.id, false, "Client.txt not found; set logFile");
        return StopHandle();
    }

    PoeState state;
    state.character = json_get_string(context.settings, "character").value_or("");
    // The first statistics are taken before the state moves into the handler, so they show the
    // character setting's empty zone and zero counts.
    Json fresh = poe_stats(state);
    TailSpec spec =
        tail_spec_with_status(tail_spec_new(tail_source_fixed(*path), poe_line_handler(std::move(state), context.bus)),
                              tail_status_reading_path(context));
    bus_set_plugin_stats(context.bus, "poe", std::move(fresh));
    return stop_one_channel_worker(spawn_tail(std::move(spec), "poe"));
}

}  // namespace quorrel
