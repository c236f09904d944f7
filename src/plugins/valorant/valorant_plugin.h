#pragma once
// The "valorant" plugin: the live round score, map, mode and result of the user's own VALORANT
// matches, from the Riot Client's presence on this PC (never the game), and with "matchService" on
// the agent and the end-of-match results from the publisher's match service. The plugin host
// starts it only once the user has allowed it ("allowedMatchService"). See valorant_worker.h.
#include "plugins/catalogue_info.h"

namespace quorrel {

class ValorantPlugin : public CataloguePlugin {
public:
    ValorantPlugin() : CataloguePlugin("valorant") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
