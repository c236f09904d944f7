#pragma once
// Reading files that another program is writing (game logs): metadata of a path and reads at an
// offset. Each call opens and closes the file, so the game may rename, delete or recreate it at any
// time. Opens never block (a FIFO at a log path must not hang a worker) and only regular files are
// read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace quorrel {

enum class FileKind { Regular, Directory, Other };

struct FileMeta {
    uint64_t size = 0;
    // The file system's creation time as a file time (100 ns units since 1601); none where the file
    // system does not record one.
    std::optional<uint64_t> creation_time;
    // Identifies the file itself rather than its name: a file recreated or rotated into place under
    // the same path has a different one.
    uint64_t device = 0;
    uint64_t inode = 0;
    FileKind kind = FileKind::Other;
};

// Metadata of `path`, following symbolic links. Fails with the system's text.
Result<FileMeta> file_metadata(const std::filesystem::path& path);

// Opens `path` for reading without blocking, refuses anything but a regular file, reads from
// `offset` until `max_bytes` bytes or the end of the file, and closes it. Fails with the system's
// text ("Is a directory", "not a regular file", ...).
Result<std::string> read_file_at(const std::filesystem::path& path, uint64_t offset, size_t max_bytes);

}  // namespace quorrel
