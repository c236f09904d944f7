/*
 * Starts the Beat Saber feed. It picks the WebSocket address from the settings and builds a
 * WsFeedReader with the connection texts and a message handler. The handler holds its own
 * BeatSaberState, and ws_feed_start runs the reader.
 */
#include "plugins/beatsaber/beatsaber_plugin.h"

#include <memory>

#include "net/url.h"
#include "plugins/beatsaber/beatsaber_mapping.h"

namespace quorrel {

std::string beatsaber_url(const Json& settings) {
    const Json* url = json_find(settings, "url");
    // A missing "url" setting is passed as a null Json, which leaves the choice to the default
    // address.
    return is_local_ws_url(url != nullptr ? *url : Json(), kBeatSaberDefaultUrl);
}

Result<StopHandle> beatsaber_start(PluginContext context, WsFeedOptions options) {
    WsFeedReader reader{beatsaber_url(context.settings), "connected to HTTP Status", "waiting for the HTTP Status mod",
                        [state = std::make_shared<BeatSaberState>()](const Json& message) {
                            return beatsaber_apply_message(*state, message);
                        }};
    return ws_feed_start(std::move(context), std::move(reader), options);
}

// The plugin starts disabled and points at the mod's default address.
Json BeatSaberPlugin::default_settings() const { return Json{{"enabled", false}, {"url", kBeatSaberDefaultUrl}}; }

Result<StopHandle> BeatSaberPlugin::start(PluginContext context) const { return beatsaber_start(std::move(context)); }

}  // namespace quorrel
