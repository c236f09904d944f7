/*
 * Starts the Rocket League plugin. It registers the "install" action, sets a waiting status and
 * then starts one worker thread, which runs the Stats API reader with the given options until its
 * stop flag is set.
 */
#include "plugins/rocketleague/rocketleague_plugin.h"

#include <memory>

#include "plugins/workers.h"

namespace quorrel {

Result<StopHandle> rocketleague_start(PluginContext context, RlOptions options, RlInstallOptions install) {
    // The action keeps the settings as they were at start; a settings change restarts the plugin.
    register_action(context, "install", [settings = context.settings, install](Json argument) {
        return rl_install_stats_api(settings, argument, install);
    });
    bus_set_status(context.bus, context.id, true, "waiting for the game (not running)");
    // The worker captures a clone made from the context, not the context passed in.
    return start_one_worker("rocketleague", [context = plugin_context_clone(context), options](StopFlag stop) {
        rl_thread_main(context, options, *stop);
    });
}

Json RocketLeaguePlugin::default_settings() const {
    return Json{{"enabled", false}, {"installDir", ""}, {"playerName", ""}, {"packetSendRate", 30}};
}

Result<StopHandle> RocketLeaguePlugin::start(PluginContext context) const {
    // Uses the default reader and install options.
    return rocketleague_start(std::move(context));
}

}  // namespace quorrel
