/*
 * Disabled by default; start hands the context to lol_start with the default options.
 */
#include "plugins/lol/lol_plugin.h"

#include "plugins/lol/lol_worker.h"

namespace quorrel {

Json LolPlugin::default_settings() const { return Json{{"enabled", false}}; }

Result<StopHandle> LolPlugin::start(PluginContext context) const { return lol_start(std::move(context)); }

}  // namespace quorrel
