#pragma once
// "memory": reads values from offline single-player games whose memory layout a signature file
// describes, and shows them as statistics and events. Read-only; it refuses Riot games, protected
// multiplayer games and every game while an anti-cheat runs or is installed.
#include "plugins/catalogue_info.h"

namespace quorrel {

class MemoryPlugin : public CataloguePlugin {
public:
    MemoryPlugin() : CataloguePlugin("memory") {}
    Json default_settings() const override;
    // Loads the signatures of the "memory" folder once; starts the scan when one is valid, else
    // only sets the status. A problem with the files is never a failed start.
    Result<StopHandle> start(PluginContext context) const override;
};

}  // namespace quorrel
