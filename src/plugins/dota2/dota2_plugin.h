#pragma once
// The "dota2" plugin: Dota 2 through Valve's game-state integration. Unlike Counter-Strike 2, Dota 2
// reads its integration files from the "gamestate_integration" subfolder of its cfg folder.
#include "plugins/catalogue_info.h"
#include "plugins/official/gsi.h"

namespace quorrel {

const GsiGame& dota2_game();

class Dota2Plugin : public CataloguePlugin {
public:
    Dota2Plugin() : CataloguePlugin("dota2") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
