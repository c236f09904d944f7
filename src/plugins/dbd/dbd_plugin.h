#pragma once
// The "dbd" plugin: Dead by Daylight read from a picture of its window (perks, hook marks,
// survivor states, the end scoreboard), with the player's permission.
#include "plugins/catalogue_info.h"
#include "plugins/dbd/reader.h"

namespace quorrel {

class DbdPlugin : public CataloguePlugin {
public:
    DbdPlugin() : CataloguePlugin("dbd") {}
    Json default_settings() const override { return plugin_settings_disabled(); }
    Result<StopHandle> start(PluginContext context) const override;
};

// The start with the reader's pace chosen by the caller.
Result<StopHandle> dbd_start(PluginContext context, DbdReaderOptions options);

}  // namespace quorrel
