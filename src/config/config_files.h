#pragma once
// Housekeeping of the configuration folder around config.json: temporary files that a crash left
// behind, the copy of an invalid file kept before it is replaced, and reading a file that another
// program may be writing at that very moment.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/files.h"
#include "util/result.h"

namespace quorrel {

// Removes every "config.{pid}.tmp" whose process no longer runs (or is this process, which has
// not saved yet): in the folder, and beside the file that config.json leads to when it is a
// symbolic link (where saves write it). Only regular files under that name go. A temporary file of
// a running process may be in the middle of a save: it stays.
void remove_stale_temp_files(const std::filesystem::path& folder);

// Writes `text`, the invalid config.json as it was read, to "config.json.invalid-{unix seconds}"
// (past the seconds of every copy there already, so names sort by age; mode 0600, never
// replacing an existing file) and returns the copy's name; a copy that holds
// these bytes already is named instead of making another. Of the copies only the 5 newest stay
// (by the time in their names), the one named always among them. Fails with the system's
// description when the copy cannot be made.
Result<std::string> keep_invalid_file(const std::filesystem::path& folder, std::string_view text);

// config.json as read once it held still.
struct SettledRead {
    enum class Kind {
        Missing,     // there is no config.json
        Unreadable,  // `error` holds the system's description
        Valid,       // `config`, `text` and `stamp` are set
        Invalid,     // `text` and `stamp` are set; `error` names the first problem with its place
        Unsettled,   // it kept changing without ever being valid; `error` is the last problem found
    };
    Kind kind = Kind::Missing;
    Config config;
    std::string text;
    std::optional<ConfigFileStamp> stamp;
    std::string error;
};

// How long a file that does not parse must keep its size, time and bytes before it counts as
// invalid, and how long a file that keeps changing is read before the reader gives up for now. On a
// busy machine a writer can be held up for a few hundred milliseconds between truncating the file
// and writing it, so a short wait would set aside an empty file the user never meant; a file that
// is really invalid costs one second more.
inline constexpr std::chrono::milliseconds kConfigSettleTime{1000};
inline constexpr std::chrono::milliseconds kConfigSettleLimit{3000};

// Reads config.json. Editors and shells often write a file in place, truncating it and then
// writing it in pieces: a reader may meet it half written. So a file that changes while it is
// read, or does not parse, is read again until it parses or has held still for `settle`. A stop
// request ends the wait early (Unsettled). Bytes that do not parse but are exactly `known` (the
// file as last read: an invalid file touched, or found again) are the whole file: Invalid at once.
SettledRead read_config_settled(const std::filesystem::path& folder, std::stop_token stop = {},
                                std::chrono::milliseconds settle = kConfigSettleTime,
                                std::chrono::milliseconds limit = kConfigSettleLimit, std::string_view known = {});

// save_config's writing of a text already made (see there).
Status write_config_text(const std::string& text, const std::filesystem::path& folder, ConfigFileStamp* written,
                         const std::function<bool()>& before_rename);

// What identifies a file's content as the metadata gives it.
ConfigFileStamp config_file_stamp(const FileMeta& meta);

// The stamp of config.json in the folder now; nothing when there is none (or it cannot be examined).
std::optional<ConfigFileStamp> current_config_stamp(const std::filesystem::path& folder);

// Test builds only: saves config.json over and over through the store and never returns, so that
// a test can kill the program at any moment of a save.
[[noreturn]] void config_save_loop(const ConfigStore& store);

}  // namespace quorrel
