#pragma once
// The "rocketleague" plugin: Rocket League through the game's Stats API on 127.0.0.1, with the
// "install" action that switches the API on in the game's configuration.
#include "plugins/catalogue_info.h"
#include "plugins/rocketleague/rl_install.h"
#include "plugins/rocketleague/rl_reader.h"

namespace quorrel {

// Registers "install" (with a copy of the settings), sets the waiting status and starts the worker
// thread "rocketleague".
Result<StopHandle> rocketleague_start(PluginContext context, RlOptions options = {}, RlInstallOptions install = {});

class RocketLeaguePlugin : public CataloguePlugin {
public:
    RocketLeaguePlugin() : CataloguePlugin("rocketleague") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
