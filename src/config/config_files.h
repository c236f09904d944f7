#pragma once
// Housekeeping of the configuration folder around config.json: temporary files that a crash left
// behind, and the copy of an invalid file kept before it is replaced.
#include <filesystem>
#include <string>

#include "config/config.h"
#include "platform/files.h"
#include "util/result.h"

namespace quorrel {

// Removes every "config.{pid}.tmp" whose process no longer runs (or is this process, which has
// not saved yet). A temporary file of a running process may be in the middle of a save: it stays.
void remove_stale_temp_files(const std::filesystem::path& folder);

// Copies config.json as it is now to "config.json.invalid-{unix seconds}" (mode 0600, never
// replacing an existing file) and returns the copy's name; an empty name when there is no
// config.json any more. Fails with the system's description when the copy cannot be made.
Result<std::string> keep_invalid_file(const std::filesystem::path& folder);

// What identifies a file's content as the metadata gives it.
ConfigFileStamp config_file_stamp(const FileMeta& meta);

// The stamp of config.json in the folder now; nothing when there is none (or it cannot be examined).
std::optional<ConfigFileStamp> current_config_stamp(const std::filesystem::path& folder);

// Test builds only: saves config.json over and over through the store and never returns, so that
// a test can kill the program at any moment of a save.
[[noreturn]] void config_save_loop(const ConfigStore& store);

}  // namespace quorrel
