#pragma once
// "poe": follows Path of Exile's (1 or 2) Client.txt for the zone, act, level-ups and deaths, and
// a count of whispers received. The log is found once, at start, among the Steam libraries and the
// standalone install, unless the user names it; without one the plugin only says so.
#include <filesystem>
#include <optional>
#include <vector>

#include "plugins/catalogue_info.h"
#include "plugins/poe/poe_lines.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class PoePlugin : public CataloguePlugin {
public:
    PoePlugin() : CataloguePlugin("poe") {}
    Json default_settings() const override;
    // Never fails: without a log the status reads "Client.txt not found; set logFile" and the
    // returned stop does nothing.
    Result<StopHandle> start(PluginContext context) const override;
};

// The most recently written Client.txt among, in this order: every Steam root and the libraries
// their steamapps/libraryfolders.vdf name (each folder once), "Path of Exile" before "Path of
// Exile 2" in each; then the same two under the standalone folder. On equal write times the later
// candidate wins. None when no candidate exists.
std::optional<std::filesystem::path> poe_find_client_txt(const std::vector<std::filesystem::path>& steam_roots,
                                                         const std::optional<std::filesystem::path>& standalone);

// The handler the tail worker calls per line; the state lives in it for the worker's life.
LineHandler poe_line_handler(PoeState state, Bus bus);

}  // namespace quorrel
