#include "config/config_files.h"

#include <string_view>
#include <cstdint>

#include "platform/files.h"
#include "util/clock.h"

namespace quorrel {

// save_config writes through "config.{pid}.tmp". At start-up no save of this process is under way,
// so its own leftovers (a process id used again) go too.
void remove_stale_temp_files(const std::filesystem::path& folder) { remove_dead_temp_files_in(folder, "config.", true); }

ConfigFileStamp config_file_stamp(const FileMeta& meta) {
    return ConfigFileStamp{meta.size, meta.device, meta.inode, meta.modified_ns};
}

std::optional<ConfigFileStamp> current_config_stamp(const std::filesystem::path& folder) {
    auto meta = file_metadata(folder / "config.json");
    if (!meta) return std::nullopt;
    return config_file_stamp(*meta);
}

Result<std::string> keep_invalid_file(const std::filesystem::path& folder) {
    auto bytes = read_file_if_exists(folder / "config.json");
    if (!bytes) return make_error(bytes.error());
    if (!bytes->has_value()) return std::string();
    // Two copies within one second (or one left from an earlier run) get the next free second.
    uint64_t seconds = now_unix_ms() / 1000;
    for (int attempt = 0; attempt < 100; ++attempt, ++seconds) {
        const std::string name = "config.json.invalid-" + std::to_string(seconds);
        auto made = write_file_exclusive(folder / name, **bytes, /*owner_only=*/true);
        if (!made) return make_error(made.error());
        if (*made) return name;
    }
    return make_error("File exists");
}

}  // namespace quorrel
