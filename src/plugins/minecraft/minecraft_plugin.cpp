/*
 * Starts the minecraft plugin: it picks the log path from the settings, publishes zero counts and
 * a first status, then spawns a tail worker on that one path. The worker's line handler owns the
 * counts, applies each line with minecraft_apply_line and publishes the update on the plugin's
 * bus.
 */
#include "plugins/minecraft/minecraft_plugin.h"

#include <memory>

#include "platform/files.h"
#include "platform/game_folders.h"
#include "text/utf8.h"

namespace quorrel {

Json MinecraftPlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["logFile"] = "";
    settings["player"] = "";
    return settings;
}

std::filesystem::path minecraft_log_path(const Json& settings) {
    // An empty "logFile" falls back to the default location.
    if (auto file = json_get_string(settings, "logFile"); file && !file->empty()) return *file;
    return minecraft_default_log_file();
}

LineHandler minecraft_line_handler(MinecraftCounts counts, PluginContext context) {
    struct HandlerState {
        MinecraftCounts counts;
        PluginContext context;
    };
    // The shared pointer lets every copy of the returned handler update the same counts.
    auto state = std::make_shared<HandlerState>(HandlerState{std::move(counts), std::move(context)});
    return [state](const std::string& line, const std::filesystem::path&) {
        publish_log_line_update(state->context.bus, state->context.id, minecraft_apply_line(state->counts, line));
    };
}

Result<StopHandle> MinecraftPlugin::start(PluginContext context) const {
    std::filesystem::path path = minecraft_log_path(context.settings);
    std::string player = json_get_string(context.settings, "player").value_or("");
    MinecraftCounts counts = minecraft_counts_new(std::move(player));

    // Zero statistics are published before any line is read.
    bus_set_plugin_stats(context.bus, context.id, minecraft_stats(counts));
    // The status depends on whether the file exists now.
    if (file_metadata(path)) {
        bus_set_status(context.bus, context.id, false, "starting");
    } else {
        bus_set_status(context.bus, context.id, false, "waiting for " + utf8_sanitize(path.native()));
    }

    TailSpec spec =
        tail_spec_with_status(tail_spec_new(tail_source_fixed(path),
                                            minecraft_line_handler(std::move(counts), plugin_context_clone(context))),
                              tail_status_reading_path(context));
    return stop_one_channel_worker(spawn_tail(std::move(spec), context.id));
}

}  // namespace quorrel
