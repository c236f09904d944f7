/*
 * Supplies the plugin's defaults (off, with the match service on) and hands starting to
 * valorant_start.
 */
#include "plugins/valorant/valorant_plugin.h"

#include "plugins/valorant/valorant_worker.h"

namespace quorrel {

Json ValorantPlugin::default_settings() const { return Json{{"enabled", false}, {"matchService", true}}; }

Result<StopHandle> ValorantPlugin::start(PluginContext context) const { return valorant_start(std::move(context)); }

}  // namespace quorrel
