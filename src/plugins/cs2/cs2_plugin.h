#pragma once
// The "cs2" plugin: Counter-Strike 2 through Valve's game-state integration.
#include "plugins/catalogue_info.h"
#include "plugins/official/gsi.h"

namespace quorrel {

// The descriptor handed to gsi_start.
const GsiGame& cs2_game();

class Cs2Plugin : public CataloguePlugin {
public:
    Cs2Plugin() : CataloguePlugin("cs2") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
