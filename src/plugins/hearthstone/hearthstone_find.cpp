// Finding the Power.log of the game's current run: Hearthstone makes a new sub-folder of its Logs
// folder each time it starts and writes its logs there.
#include "plugins/hearthstone/hearthstone_plugin.h"

namespace quorrel {

std::optional<std::filesystem::path> hearthstone_newest_logs_folder(const std::filesystem::path& logs) {
    return newest_folder_entry(logs, TailEntryKind::Folder, {});
}

LogSource hearthstone_find_power_log(std::filesystem::path logs) {
    return [logs = std::move(logs)]() -> LogLook {
        // A Logs folder that cannot be listed may hide the current run's folder: that is no sign
        // of a new log, whose lines would all be taken as new once it can be listed.
        LogLook look = newest_folder_entry_look(logs, TailEntryKind::Folder, {});
        if (look.file) look.file = *look.file / "Power.log";
        return look;
    };
}

}  // namespace quorrel
