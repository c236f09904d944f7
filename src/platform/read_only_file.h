#pragma once
// A regular file held open for reading while it is followed (a game's log). Once open, it stays the
// same file whatever happens to its name: when the game renames its log away, or renames a new log
// over it, what the old file still holds can be read to its end, and a size and the bytes read after
// it always come from one file, never from two that passed under the same name between two calls.
//
// It opens without blocking and takes regular files only, as the readers of files.h do. It leaves
// other programs free to write, rename and delete the file meanwhile (on Windows it is opened with
// read, write and delete sharing for that).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "util/result.h"

namespace quorrel {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // Opens `path` (links followed). Anything but a regular file is refused ("Is a directory",
    // "not a regular file").
    static Result<ReadOnlyFile> open(const std::filesystem::path& path);

    bool is_open() const;
    // The open file's metadata now: its size, identity and times, whatever name it has by now.
    Result<FileMeta> metadata() const;
    // Reads from `offset` until `max_bytes` bytes or the end of the file.
    Result<std::string> read_at(uint64_t offset, std::size_t max_bytes) const;

private:
    explicit ReadOnlyFile(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle = -1;
};

}  // namespace quorrel
