#include "config/config_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/config_read.h"
#include "platform/files.h"
#include "util/clock.h"

namespace quorrel {

// save_config writes through "config.{pid}.tmp". At start-up no save of this process is under way,
// so its own leftovers (a process id used again) go too.
void remove_stale_temp_files(const std::filesystem::path& folder) {
    remove_dead_temp_files_in(folder, "config.", true);
    // A config.json linked in from elsewhere (a dotfiles folder) is saved through a temporary file
    // beside the file it leads to, which holds the OBS password and the account token as the file
    // does: a save cut short leaves it there.
    const std::filesystem::path file = folder / "config.json";
    auto target = final_link_target(file);
    if (target && *target != file) remove_dead_temp_files_in(target->parent_path(), "config.", true);
}

ConfigFileStamp config_file_stamp(const FileMeta& meta) {
    return ConfigFileStamp{meta.size, meta.device, meta.inode, meta.modified_ns};
}

std::optional<ConfigFileStamp> current_config_stamp(const std::filesystem::path& folder) {
    auto meta = file_metadata(folder / "config.json");
    if (!meta) return std::nullopt;
    return config_file_stamp(*meta);
}

namespace {

constexpr std::string_view kInvalidPrefix = "config.json.invalid-";
constexpr std::size_t kInvalidCopiesKept = 5;

// The copies this program made, "config.json.invalid-{unix seconds}" (regular files only, never a
// link or a folder someone put under such a name), newest first.
std::vector<std::pair<uint64_t, std::string>> invalid_copies(const std::filesystem::path& folder) {
    std::vector<std::pair<uint64_t, std::string>> copies;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kInvalidPrefix)) continue;
        const std::string_view digits = std::string_view(name).substr(kInvalidPrefix.size());
        uint64_t seconds = 0;
        auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) continue;
        std::error_code kind_ec;
        if (!it->is_symlink(kind_ec) && it->is_regular_file(kind_ec) && !kind_ec) copies.emplace_back(seconds, name);
    }
    std::sort(copies.begin(), copies.end(), std::greater<>());
    return copies;
}

// An existing copy holding exactly `text`, if there is one.
std::optional<std::string> copy_holding(const std::filesystem::path& folder,
                                        const std::vector<std::pair<uint64_t, std::string>>& copies,
                                        std::string_view text) {
    for (const auto& [seconds, name] : copies) {
        auto meta = file_metadata(folder / name);
        if (!meta || meta->size != text.size()) continue;
        auto bytes = read_file(folder / name);
        if (bytes && *bytes == text) return name;
    }
    return std::nullopt;
}

// Each copy holds the OBS password and the account token: only the newest few stay, and always
// the one just named.
void remove_older_copies(const std::filesystem::path& folder, const std::string& named) {
    std::size_t kept = 1;
    for (const auto& [seconds, name] : invalid_copies(folder)) {
        if (name == named) continue;
        if (kept < kInvalidCopiesKept) {
            ++kept;
            continue;
        }
        (void)remove_file(folder / name);
    }
}

}  // namespace

Result<std::string> keep_invalid_file(const std::filesystem::path& folder, std::string_view text) {
    // The same bytes are set aside once, however often they are found again (a file touched, the
    // next start, another copy of the program on the folder).
    const auto copies = invalid_copies(folder);
    if (auto same = copy_holding(folder, copies, text)) {
        remove_older_copies(folder, *same);
        return *same;
    }
    // A new copy is named after every other (a copy made within the same second, or left from an
    // earlier run, takes the seconds up to it), so the newest copies are those with the latest names.
    uint64_t seconds = now_unix_ms() / 1000;
    if (!copies.empty() && copies.front().first >= seconds && copies.front().first < UINT64_MAX - 100)
        seconds = copies.front().first + 1;
    for (int attempt = 0; attempt < 100; ++attempt, ++seconds) {
        const std::string name = std::string(kInvalidPrefix) + std::to_string(seconds);
        auto made = write_file_exclusive(folder / name, text, /*owner_only=*/true);
        if (!made) return make_error(made.error());
        if (*made) {
            remove_older_copies(folder, name);
            return name;
        }
    }
    return make_error("File exists");
}

SettledRead read_config_settled(const std::filesystem::path& folder, std::stop_token stop,
                                std::chrono::milliseconds settle, std::chrono::milliseconds limit,
                                std::string_view known) {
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
            const bool seen_whole = !known.empty() && **bytes == known;
            if (seen_whole || (still_stamp == after && still_text == **bytes)) {
                if (seen_whole || now - still_since >= settle) {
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
