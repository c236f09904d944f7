#include "config/config_files.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/process_self.h"
#include "platform/processes.h"
#include "util/clock.h"

namespace quorrel {

namespace {

// The process id in "config.{pid}.tmp", the name save_config writes through; nothing for any other name.
std::optional<uint32_t> temp_file_pid(std::string_view name) {
    constexpr std::string_view prefix = "config.";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    uint32_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

}  // namespace

void remove_stale_temp_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto pid = temp_file_pid(it->path().filename().string());
        if (!pid) continue;
        if (*pid != current_process_id() && process_is_running(*pid)) continue;
        // Only a file is removed; something else under the name is not ours to delete.
        if (!it->is_regular_file(ec) || ec) continue;
        (void)remove_file(it->path());
    }
}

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
