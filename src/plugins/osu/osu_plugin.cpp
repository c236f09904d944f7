/*
 * Builds the tosu reader for the shared WebSocket feed worker from the settings' address, fixed
 * status texts and a handler over one OsuState.
 */
#include "plugins/osu/osu_plugin.h"

#include <memory>

#include "net/url.h"
#include "plugins/osu/osu_mapping.h"

namespace quorrel {

std::string osu_url(const Json& settings) {
    const Json* url = json_find(settings, "url");
    return is_local_ws_url(url != nullptr ? *url : Json(), kOsuDefaultUrl);
}

Result<StopHandle> osu_start(PluginContext context, WsFeedOptions options) {
    WsFeedReader reader{
        osu_url(context.settings), "connected to tosu", "waiting for tosu",
        [state = std::make_shared<OsuState>()](const Json& message) { return osu_apply_message(*state, message); }};
    return ws_feed_start(std::move(context), std::move(reader), options);
}

Json OsuPlugin::default_settings() const { return Json{{"enabled", false}, {"url", kOsuDefaultUrl}}; }

Result<StopHandle> OsuPlugin::start(PluginContext context) const { return osu_start(std::move(context)); }

}  // namespace quorrel
