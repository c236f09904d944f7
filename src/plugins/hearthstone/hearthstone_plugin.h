#pragma once
// "hearthstone": follows the Power.log that Hearthstone writes (once log.config asks for it) into a
// new sub-folder of its Logs folder at every start of the game, counts wins, losses and the streak
// and publishes game start, victory, defeat and game end. Its action "enable logs" writes the
// section of log.config that switches the log on.
#include <filesystem>
#include <optional>

#include "plugins/catalogue_info.h"
#include "plugins/hearthstone/hearthstone_lines.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class HearthstonePlugin : public CataloguePlugin {
public:
    HearthstonePlugin() : CataloguePlugin("hearthstone") {}
    Json default_settings() const override;
    // Never fails: without a Power.log the status reads "waiting for Power.log (...)".
    Result<StopHandle> start(PluginContext context) const override;
};

inline constexpr const char* kHearthstoneWaiting = "waiting for Power.log (press enable logs, restart Hearthstone)";

// The "logsDir" setting when it is a non-empty text (as it stands), else the usual Logs folder.
std::filesystem::path hearthstone_logs_folder(const Json& settings);

// The "logConfig" setting when it is a non-empty text (as it stands), else log.config under
// LOCALAPPDATA; none when neither is known.
std::optional<std::filesystem::path> hearthstone_log_config_path(const Json& settings);

// The sub-folder of `logs` (folders only: links and files are skipped) with the latest last-write
// time; on equal times the one listed later. None when the folder cannot be listed or has none.
std::optional<std::filesystem::path> hearthstone_newest_logs_folder(const std::filesystem::path& logs);

// The source the tail worker asks once per pass: "Power.log" in the newest sub-folder, whether or
// not it exists yet. A Power.log lying in the Logs folder itself is never followed.
LogSource hearthstone_find_power_log(std::filesystem::path logs);

// The handler the tail worker calls per line; the counts live in it for the worker's life.
LineHandler hearthstone_line_handler(HearthstoneState state, Bus bus);

// Sets "reading {folder name}" (ok) each time the worker opens a Power.log.
TailStatusHook hearthstone_status_hook(PluginContext context);

}  // namespace quorrel
