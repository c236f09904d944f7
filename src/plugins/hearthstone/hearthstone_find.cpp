// Finding the Power.log of the game's current run: Hearthstone makes a new sub-folder of its Logs
// folder each time it starts and writes its logs there.
#include "plugins/hearthstone/hearthstone_plugin.h"

namespace quorrel {

std::optional<std::filesystem::path> hearthstone_newest_logs_folder(const std::filesystem::path& logs) {
    return newest_folder_entry(logs, TailEntryKind::Folder, {});
}

LogSource hearthstone_find_power_log(std::filesystem::path logs) {
    return [logs = std::move(logs)]() -> std::optional<std::filesystem::path> {
        auto folder = hearthstone_newest_logs_folder(logs);
        if (!folder) return std::nullopt;
        return *folder / "Power.log";
    };
}

}  // namespace quorrel
