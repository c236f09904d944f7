#pragma once
// Files: the one place that reads, writes, renames and syncs them.
//
// Reads open without blocking and read regular files only, so a FIFO or a device planted where a
// settings file or a game log belongs gives an error instead of hanging a thread. Each call opens
// and closes the file, so a game may rename, delete or recreate its log at any time.
//
// Whole files are never modified in place: `write_file_atomic` writes a temporary file in the same
// folder, flushes it to the disk, then renames it over the old one, so a reader (or the next start
// after a power cut) always sees either the old or the new complete file.
//
// Errors are the system's description ("No such file or directory", "Permission denied",
// "not a regular file"); callers put them into their own sentences.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

// ---- Metadata ----------------------------------------------------------------------------------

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
    // When the content last changed, in nanoseconds since 1970: with the size and the identity it
    // tells whether a file read earlier must be read again.
    int64_t modified_ns = 0;
    FileKind kind = FileKind::Other;
};

// Metadata of `path`, following symbolic links.
Result<FileMeta> file_metadata(const std::filesystem::path& path);
// The same, but a path that names nothing (no entry, a link to nothing, a folder on the way that is
// missing or a file) gives none; other failures (a loop of links, no permission) stay errors.
Result<std::optional<FileMeta>> file_metadata_if_exists(const std::filesystem::path& path);

// Whether a path names an existing entry of any kind (a dangling link counts).
bool file_exists(const std::filesystem::path& path);

// The file that `path` names once the symbolic links of its last part are followed: `path` itself
// when it is no link (or names nothing), else the target of the last link, a relative target taken
// from the link's own folder (a link to nothing gives the file it names). Fails on a loop of links
// or a link that cannot be read.
Result<std::filesystem::path> final_link_target(const std::filesystem::path& path);

// ---- Reading -----------------------------------------------------------------------------------

inline constexpr std::size_t kWholeFile = std::numeric_limits<std::size_t>::max();

// The file's bytes, at most `max_bytes` of them. Anything but a regular file is refused ("Is a
// directory", "not a regular file").
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = kWholeFile);

// Like read_file, but a missing file is not an error: it gives nothing.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Reads from `offset` until `max_bytes` bytes or the end of the file (a file that grows while it
// is followed, such as a game log).
Result<std::string> read_file_at(const std::filesystem::path& path, uint64_t offset, std::size_t max_bytes);

// Hands the whole file to `each` in pieces of at most 64 KiB, in order, without holding it in
// memory at once (hashing a game's program file). Fails with the system's text; `each` may have
// seen part of the file then.
Status read_file_chunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& each);

// A file's bytes mapped into memory, read-only, instead of read: its pages come from the system's
// file cache when they are touched, and count as the file's memory, not the process's own. For
// large files of which a reader touches a part (an installed font of several MiB, of which a build
// draws a few glyphs). The file must not shrink while it is mapped: that is for files replaced
// whole, never cut in place (a package upgrade replaces font files).
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    friend Result<MappedFile> map_file(const std::filesystem::path& path);
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// Maps a regular file that is not empty ("the file is empty" otherwise).
Result<MappedFile> map_file(const std::filesystem::path& path);

// ---- Writing -----------------------------------------------------------------------------------

struct AtomicWriteOptions {
    // Create the file readable and writable by its owner only (mode 0600): for files that hold
    // passwords or tokens. The temporary file has that mode from its creation on.
    bool owner_only = false;
    // Name of the temporary file in the target's folder; empty gives "<name>.<pid>.tmp".
    std::string temp_name;
    // When set, receives the metadata of the new file as it was written, taken before it is renamed
    // into place: a change that someone else makes right after the rename then never passes for ours.
    FileMeta* written = nullptr;
    // When set, runs once the temporary file is complete and on the disk, right before the rename:
    // false abandons the write (the temporary file is removed, the old file stays as it is, and
    // the result is the error kWriteAbandoned). It lets a caller check, as late as it can, that
    // the file it is about to replace is still the one it read.
    std::function<bool()> before_rename;
    // When `path` is a symbolic link (a settings file kept in a dotfiles folder and linked into
    // place), write the file it leads to instead, with the temporary file beside that file, and
    // leave the link as it is. A link to nothing gets that file created. Without it, the rename
    // replaces the link itself with a plain file.
    bool follow_link = false;
};

// The error text of a write that `before_rename` abandoned.
inline constexpr std::string_view kWriteAbandoned = "the write was abandoned";

// Writes `data` as the whole new content of `path`: temporary file, write, fsync, rename, folder
// sync. On any failure the temporary file is removed and the old file is left as it was. The
// temporary file goes into the folder of the file replaced (the link's target with `follow_link`).
Status write_file_atomic(const std::filesystem::path& path, std::string_view data,
                         const AtomicWriteOptions& options = {});

// Removes the regular files "<prefix><pid>.tmp" in `folder` whose process no longer runs, and with
// `own_too` this process's own as well (for a caller that knows none of its writes is under way).
// Anything else under such a name (a folder, a link) is left alone.
void remove_dead_temp_files_in(const std::filesystem::path& folder, std::string_view prefix, bool own_too);

// Removes what write_file_atomic leaves when its process dies while writing `path` with the default
// temporary name: the regular files "<name>.<pid>.tmp" beside it whose process no longer runs. This
// process's own are left alone (a write of another thread may be under way); so is anything else.
void remove_dead_temp_files(const std::filesystem::path& path);

// Creates `path` with `data`, flushed to the disk, but never replaces anything: false when the name
// is taken already (by an entry of any kind). On a failure nothing is left under the name.
Result<bool> write_file_exclusive(const std::filesystem::path& path, std::string_view data, bool owner_only);

// Creates or replaces `path` with `bytes`, gives it the permission bits of the existing file
// `mode_source` (so a program's replacement stays executable), and flushes it to disk. The caller
// renames it into place.
Status write_file_with_mode_of(const std::filesystem::path& path, std::string_view bytes,
                               const std::filesystem::path& mode_source);

// Adds `data` at the end of `path` (created when missing) in one write, so blocks appended by
// different writers never interleave; nothing already in the file is touched.
Status append_file(const std::filesystem::path& path, std::string_view data);

// ---- Folders and names -------------------------------------------------------------------------

// Creates the folder and any missing parents; success when it already exists.
Status create_folders(const std::filesystem::path& folder);

// Renames `from` to `to`, replacing `to` if it exists (on the same file system).
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file. A missing file is a failure like any other; callers that do not care ignore it.
Status remove_file(const std::filesystem::path& path);

// Flushes a folder's entries (after renames in it) to disk, so that they survive a power cut.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace quorrel
