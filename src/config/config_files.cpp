#include "config/config_files.h"

#include <cstdint>
#include <string_view>
#include <thread>

#include "config/config_read.h"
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

Result<std::string> keep_invalid_file(const std::filesystem::path& folder, std::string_view text) {
    // Two copies within one second (or one left from an earlier run) get the next free second.
    uint64_t seconds = now_unix_ms() / 1000;
    for (int attempt = 0; attempt < 100; ++attempt, ++seconds) {
        const std::string name = "config.json.invalid-" + std::to_string(seconds);
        auto made = write_file_exclusive(folder / name, text, /*owner_only=*/true);
        if (!made) return make_error(made.error());
        if (*made) return name;
    }
    return make_error("File exists");
}

SettledRead read_config_settled(const std::filesystem::path& folder, std::stop_token stop,
                                std::chrono::milliseconds settle, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kPause{10};
    const std::filesystem::path path = folder / "config.json";
    const auto started = Clock::now();
    // The last reading that did not parse, and since when the file has held still at it.
    std::optional<ConfigFileStamp> still_stamp;
    std::string still_text;
    Clock::time_point still_since;
    SettledRead result;
    for (;;) {
        const auto before = current_config_stamp(folder);
        auto bytes = read_file_if_exists(path);
        if (!bytes) {
            result.kind = SettledRead::Kind::Unreadable;
            result.error = bytes.error();
            return result;
        }
        if (!bytes->has_value()) return SettledRead{};
        const auto after = current_config_stamp(folder);
        // A file whose metadata moved while it was read may be torn: it is read again.
        if (before && after == before) {
            auto parsed = parse_config_text(**bytes);
            if (parsed) {
                result.kind = SettledRead::Kind::Valid;
                result.config = std::move(*parsed);
                result.text = std::move(**bytes);
                result.stamp = after;
                return result;
            }
            result.error = parsed.error();
            const auto now = Clock::now();
            if (still_stamp == after && still_text == **bytes) {
                if (now - still_since >= settle) {
                    result.kind = SettledRead::Kind::Invalid;
                    result.text = std::move(**bytes);
                    result.stamp = after;
                    return result;
                }
            } else {
                still_stamp = after;
                still_text = std::move(**bytes);
                still_since = now;
            }
        }
        if (Clock::now() - started >= limit || stop.stop_requested()) {
            result.kind = SettledRead::Kind::Unsettled;
            return result;
        }
        std::this_thread::sleep_for(kPause);
    }
}

}  // namespace quorrel
