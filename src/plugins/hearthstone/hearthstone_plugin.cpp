/*
 * Starts the hearthstone plugin from its settings. It registers the "enable logs" action and
 * builds the initial state. It then sets up a tail worker whose source finds the newest Power.log,
 * whose line handler updates the counts and publishes them, and whose status hook names the folder
 * being read.
 */
#include "plugins/hearthstone/hearthstone_plugin.h"

#include <memory>

#include "platform/game_folders.h"
#include "plugins/hearthstone/hearthstone_logconfig.h"
#include "text/utf8.h"

namespace quorrel {

Json HearthstonePlugin::default_settings() const {
    Json settings = Json::object();
    // The plugin stays off until the user turns it on; empty texts mean the usual locations and a
    // player learned from the log.
    settings["enabled"] = false;
    settings["logsDir"] = "";
    settings["logConfig"] = "";
    settings["player"] = "";
    return settings;
}

std::filesystem::path hearthstone_logs_folder(const Json& settings) {
    if (auto folder = json_get_string(settings, "logsDir"); folder && !folder->empty()) return *folder;
    return hearthstone_default_logs_folder();
}

std::optional<std::filesystem::path> hearthstone_log_config_path(const Json& settings) {
    if (auto file = json_get_string(settings, "logConfig"); file && !file->empty()) return std::filesystem::path(*file);
    return hearthstone_default_log_config();
}

LineHandler hearthstone_line_handler(HearthstoneState state, Bus bus) {
    struct HandlerState {
        HearthstoneState state;
        Bus bus;
    };
    // Shared so that every copy of the handler updates the same counts.
    auto shared = std::make_shared<HandlerState>(HandlerState{std::move(state), std::move(bus)});
    return [shared](const std::string& line, const std::filesystem::path&) {
        publish_log_line_update(shared->bus, "hearthstone", hearthstone_apply_line(shared->state, line));
    };
}

TailStatusHook hearthstone_status_hook(PluginContext context) {
    // The hook keeps its own copy of the context, since it runs on the worker after start returns.
    auto owned = std::make_shared<PluginContext>(std::move(context));
    return [owned](const std::filesystem::path& path) {
        std::string folder = utf8_sanitize(path.parent_path().filename().native());
        bus_set_status(owned->bus, owned->id, true, "reading " + folder);
    };
}

Result<StopHandle> HearthstonePlugin::start(PluginContext context) const {
    register_action(context, "enable logs",
                    hearthstone_enable_logs_action(hearthstone_log_config_path(context.settings)));

    // A missing or non-text "player" setting counts as empty, so the log names the player.
    std::string player = json_get_string(context.settings, "player").value_or("");
    HearthstoneState state = hearthstone_state_new(std::move(player));
    // Taken before state moves into the handler, so the zero counts are published before any line
    // is read.
    Json fresh = hearthstone_stats(state);
    TailSpec spec =
        tail_spec_with_status(tail_spec_new(hearthstone_find_power_log(hearthstone_logs_folder(context.settings)),
                                            hearthstone_line_handler(std::move(state), context.bus)),
                              hearthstone_status_hook(plugin_context_clone(context)));

    bus_set_plugin_stats(context.bus, context.id, std::move(fresh));
    // Whether or not a Power.log exists: the worker's first opening of one replaces it.
    bus_set_status(context.bus, context.id, false, kHearthstoneWaiting);
    return stop_one_channel_worker(spawn_tail(std::move(spec), context.id));
}

}  // namespace quorrel
