#pragma once
// "eve": follows the newest Gamelog of EVE Online's Gamelogs folder, adds up the damage dealt and
// received and counts bounties as kills. When the client starts a new Gamelog the worker moves to
// it and reads it from its start; the sums go on across files for the plugin's life.
#include <filesystem>

#include "plugins/catalogue_info.h"
#include "plugins/eve/eve_lines.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class EvePlugin : public CataloguePlugin {
public:
    EvePlugin() : CataloguePlugin("eve") {}
    Json default_settings() const override;
    // Never fails: a missing folder only leaves "waiting for gamelogs in {folder}".
    Result<StopHandle> start(PluginContext context) const override;
};

// The file names the client gives its Gamelogs: "20251228_205248_151402274.txt".
inline constexpr const char* kEveGamelogPattern = R"(^\d{8}_\d{6}.*\.txt$)";

// The "logsDir" setting when it is a non-empty text (as it stands), else the usual folder.
std::filesystem::path eve_logs_folder(const Json& settings);

// The handler the tail worker calls per line; the sums live in it for the worker's life.
LineHandler eve_line_handler(EveTotals totals, PluginContext context);

// Sets "reading gamelog" (ok) each time the worker opens a Gamelog; the file's name is not shown.
TailStatusHook eve_status_hook(PluginContext context);

}  // namespace quorrel
