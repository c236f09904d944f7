#pragma once
// The "beatsaber" plugin: Beat Saber through the HTTP Status mod's WebSocket on this PC.
#include "plugins/catalogue_info.h"
#include "plugins/official/ws_feed.h"

namespace quorrel {

inline constexpr const char* kBeatSaberDefaultUrl = "ws://127.0.0.1:6557/socket";

// The address to follow: the "url" setting when it is a local ws:// address, else the default.
std::string beatsaber_url(const Json& settings);

// Starts the worker thread "beatsaber" on that address.
Result<StopHandle> beatsaber_start(PluginContext context, WsFeedOptions options = {});

class BeatSaberPlugin : public CataloguePlugin {
public:
    BeatSaberPlugin() : CataloguePlugin("beatsaber") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
