#pragma once
// Reading and writing whole files. A file is never modified in place: it is written to a temporary
// file in the same folder, flushed to the disk, then renamed over the old one, so a reader (or the
// next start after a power cut) always sees either the old or the new complete file.
// Errors are the system's description ("No such file or directory", "Permission denied"); callers
// put them into their own sentences.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

Result<std::string> read_file(const std::filesystem::path& path);

// Like read_file, but a missing file is not an error: it gives nothing.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

struct AtomicWriteOptions {
    // Create the file readable and writable by its owner only (mode 0600): for files that hold
    // passwords or tokens. The temporary file has that mode from its creation on.
    bool owner_only = false;
    // Name of the temporary file in the target's folder; empty gives "<name>.<pid>.tmp".
    std::string temp_name;
};

// Writes `data` as the whole new content of `path`: temporary file, write, fsync, rename. On any
// failure the temporary file is removed and the old file is left as it was.
Status write_file_atomic(const std::filesystem::path& path, std::string_view data,
                         const AtomicWriteOptions& options = {});

// Creates the folder and any missing parents; success when it already exists.
Status create_folders(const std::filesystem::path& folder);

}  // namespace quorrel
