/*
 * Starts the "eve" plugin. It shows zero sums and a waiting status at once, then starts one tail
 * worker on the newest Gamelog. The worker's line handler owns the running totals and publishes
 * each line's update. Its status hook switches the status to "reading gamelog" when a file is
 * opened.
 */
#include "plugins/eve/eve_plugin.h"

#include <memory>

#include "platform/game_folders.h"
#include "text/utf8.h"

namespace quorrel {

Json EvePlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["logsDir"] = "";
    return settings;
}

std::filesystem::path eve_logs_folder(const Json& settings) {
    if (auto folder = json_get_string(settings, "logsDir"); folder && !folder->empty()) return *folder;
    return eve_default_gamelogs_folder();
}

LineHandler eve_line_handler(EveTotals totals, PluginContext context) {
    // The totals and the context live together behind one shared pointer, so every copy of the
    // handler adds to the same sums.
    struct HandlerState {
        EveTotals totals;
        PluginContext context;
    };
    auto state = std::make_shared<HandlerState>(HandlerState{totals, std::move(context)});
    return [state](const std::string& line, const std::filesystem::path&) {
        // eve_apply_line changes the totals in place and returns the update that is handed to the
        // bus.
        publish_log_line_update(state->context.bus, state->context.id, eve_apply_line(state->totals, line));
    };
}

TailStatusHook eve_status_hook(PluginContext context) {
    auto owned = std::make_shared<PluginContext>(std::move(context));
    return [owned](const std::filesystem::path&) { bus_set_status(owned->bus, owned->id, true, "reading gamelog"); };
}

Result<StopHandle> EvePlugin::start(PluginContext context) const {
    std::filesystem::path folder = eve_logs_folder(context.settings);
    EveTotals totals;
    // Publishing the zero totals first puts all three statistics up before any Gamelog is read.
    bus_set_plugin_stats(context.bus, context.id, eve_stats(totals));
    bus_set_status(context.bus, context.id, false, "waiting for gamelogs in " + utf8_sanitize(folder.native()));

    TailSpec spec = tail_spec_with_status(tail_spec_new(tail_source_newest(folder, compile_pattern(kEveGamelogPattern)),
                                                        eve_line_handler(totals, plugin_context_clone(context))),
                                          eve_status_hook(plugin_context_clone(context)));
    return stop_one_channel_worker(spawn_tail(std::move(spec), context.id));
}

}  // namespace quorrel
