#pragma once
// The few POSIX file steps that the Linux file readers share (the whole-file and ranged reads of
// files.h, and ReadOnlyFile, which keeps a followed log open): one place for how a file is opened
// without blocking, read at an offset and described.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "util/result.h"

namespace quorrel::file_io {

// Opens a file for reading without blocking (a FIFO has no writer to wait for) and refuses
// anything but a regular file. Returns the descriptor, or -1 with `err` set to the errno value
// (0 for "not a regular file").
int open_regular(const std::filesystem::path& path, int& err);
// The error of a failed open_regular.
Error open_error(int err);
// Reads from `offset` until `max_bytes` or the end of the file; 0 on success, else the errno value.
int read_from(int fd, uint64_t offset, std::size_t max_bytes, std::string& out);
// Fills `meta` with the metadata of `path` relative to `dir` (with AT_EMPTY_PATH and an empty
// path: of the open file `dir` itself); 0 on success, else the errno value.
int stat_at(int dir, const char* path, int flags, FileMeta& meta);
Result<FileMeta> metadata_at(int dir, const char* path, int flags);

}  // namespace quorrel::file_io
