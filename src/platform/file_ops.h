#pragma once
// Single file operations with the system's error text on failure. Whole files that must survive a
// crash are written with fsync before anyone renames them into place.
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

// Renames `from` to `to`, replacing `to` if it exists (on the same file system).
Status rename_file(const std::string& from, const std::string& to);

// Deletes a file. A missing file is a failure like any other; callers that do not care ignore it.
Status remove_file(const std::string& path);

// Creates or replaces `path` with `bytes`, gives it the permission bits of the existing file
// `mode_source` (so a program's replacement stays executable), and flushes it to disk.
Status write_file_with_mode_of(const std::string& path, std::string_view bytes, const std::string& mode_source);

// Flushes a folder's entries (after renames in it) to disk; failures are reported, rarely fatal.
Status sync_folder(const std::string& folder);

// Whether a path names an existing file (of any kind).
bool file_exists(const std::string& path);

}  // namespace quorrel
