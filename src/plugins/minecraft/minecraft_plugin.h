#pragma once
// "minecraft": follows Minecraft Java's logs/latest.log and turns one player's deaths,
// advancements and joins into events, with deaths and advancements as the statistics. The tail
// worker enters a log that is there when the plugin starts at its end, so earlier play is never
// replayed; a latest.log written later (the game starts one per session) is read from its start.
#include <filesystem>

#include "plugins/catalogue_info.h"
#include "plugins/minecraft/minecraft_lines.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class MinecraftPlugin : public CataloguePlugin {
public:
    MinecraftPlugin() : CataloguePlugin("minecraft") {}
    Json default_settings() const override;
    // Never fails: a log that does not exist yet only shows "waiting for {path}".
    Result<StopHandle> start(PluginContext context) const override;
};

// The "logFile" setting when it is a non-empty text (as it stands), else the usual place.
std::filesystem::path minecraft_log_path(const Json& settings);

// The handler the tail worker calls per line: the counts live in it for the worker's life and
// what a line gives is published on the context's bus.
LineHandler minecraft_line_handler(MinecraftCounts counts, PluginContext context);

}  // namespace quorrel
