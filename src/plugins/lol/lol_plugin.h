#pragma once
// The "lol" plugin: League of Legends through the game's own Live Client Data API, which the game
// serves on 127.0.0.1:2999 while a match is loaded. Nothing to set up; see lol_worker.h.
#include "plugins/catalogue_info.h"

namespace quorrel {

class LolPlugin : public CataloguePlugin {
public:
    LolPlugin() : CataloguePlugin("lol") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
