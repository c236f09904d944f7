#pragma once
// The "osu" plugin: osu! through tosu, a program the player runs beside the game that publishes its
// live state on a local WebSocket.
#include "plugins/catalogue_info.h"
#include "plugins/official/ws_feed.h"

namespace quorrel {

inline constexpr const char* kOsuDefaultUrl = "ws://127.0.0.1:24050/websocket/v2";

// The address to follow: the "url" setting when it is a local ws:// address, else the default.
std::string osu_url(const Json& settings);

// Starts the worker thread "osu" on that address.
Result<StopHandle> osu_start(PluginContext context, WsFeedOptions options = {});

class OsuPlugin : public CataloguePlugin {
public:
    OsuPlugin() : CataloguePlugin("osu") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
