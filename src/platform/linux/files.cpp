/*
 * Provides the Linux file layer: whole, ranged, chunked and mapped reads, metadata through statx,
 * and writes that are atomic, exclusive, mode-copying or appending. Every read opens through
 * file_io::open_regular, which refuses anything but a regular file and does not wait on a FIFO,
 * and reads through read_from or plain read with EINTR retried. Writes go through write_all, fsync
 * and a checked close. write_file_atomic writes a temporary "<name>.<pid>.tmp" beside the target
 * and renames it over the target; remove_dead_temp_files deletes such files whose process is no
 * longer running. Fd closes its descriptor on scope exit, and its close() lets writers report
 * close errors.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include "platform/linux/file_io.h"
#include "platform/process_self.h"
#include "platform/processes.h"
#include "platform/program.h"

namespace quorrel {

namespace {

Error errno_error(int err) { return make_error(system_error_text(err)); }

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ULL;

// Owns one descriptor; close() sets it to -1, so the destructor does not close it a second time.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports the error; the descriptor is released either way.
    int close() {
        const int rc = ::close(m_fd);
        m_fd = -1;
        // errno is read right after close, before anything can change it.
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    return FileKind::Other;
}

}  // namespace

namespace file_io {

// Opens a file for reading without blocking (a FIFO has no writer to wait for) and refuses
// anything but a regular file. Returns the descriptor, or -1 with `err` set to the errno value
// (0 for "not a regular file").
int open_regular(const std::filesystem::path& path, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    // err becomes the fstat errno, EISDIR for a folder, or 0 for any other kind that is not a
    // regular file; on every failure the descriptor is closed before returning.
    err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    return -1;
}

// An err of 0 can only come from open_regular's not-a-regular-file case, which has no errno of its
// own.
Error open_error(int err) { return err == 0 ? make_error("not a regular file") : errno_error(err); }

// Reads from `offset` until `max_bytes` or the end of the file; 0 on success, else the errno value.
int read_from(int fd, uint64_t offset, std::size_t max_bytes, std::string& out) {
    // Room for what the file holds now, taken once: growing the text by doubling would copy a
    // large read (a log tail takes up to 4 MiB a pass) several times over.
    struct stat st {};
    // Reserves only when the size is known and lies past offset: a 10 MiB file read from 8 MiB
    // with max_bytes 4 MiB reserves 2 MiB.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > offset)
        out.reserve(
            static_cast<std::size_t>(std::min<uint64_t>(max_bytes, static_cast<uint64_t>(st.st_size) - offset)));
    char buffer[65536];
    // out.size() serves as the count of bytes read so far, so callers pass an empty string; text
    // already in it would shift the offset.
    while (out.size() < max_bytes) {
        // Each pass asks for at most the 64 KiB buffer and never more than max_bytes still allows.
        const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset + out.size()));
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // End of file before max_bytes is success with a shorter result.
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace file_io

namespace {

// Writes until all of data is taken; EINTR retries, and a write of 0 bytes becomes EIO so the loop
// cannot spin.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR) {
            return errno;
        } else if (n == 0) {
            return EIO;
        }
    }
    return 0;
}

}  // namespace

namespace file_io {

// Fills `meta` with the metadata of `path` relative to `dir` (with AT_EMPTY_PATH and an empty
// path: of the open file `dir` itself); 0 on success, else the errno value.
int stat_at(int dir, const char* path, int flags, FileMeta& meta) {
    struct statx st {};
    // AT_STATX_SYNC_AS_STAT asks for the same freshness that stat gives.
    if (::statx(dir, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return errno;
    meta.size = st.stx_size;
    meta.kind = kind_of(st.stx_mode);
    meta.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    meta.inode = st.stx_ino;
    // Nanoseconds since 1970, from seconds and nanoseconds.
    meta.modified_ns = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
    // The same 1601-based 100 ns conversion as creation times elsewhere; without a birth time
    // creation_time keeps its default.
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec >= -static_cast<int64_t>(kFileTimeEpochOffset)) {
        uint64_t seconds = static_cast<uint64_t>(st.stx_btime.tv_sec + static_cast<int64_t>(kFileTimeEpochOffset));
        meta.creation_time = seconds * 10'000'000ULL + st.stx_btime.tv_nsec / 100;
    }
    return 0;
}

Result<FileMeta> metadata_at(int dir, const char* path, int flags) {
    FileMeta meta;
    if (const int err = stat_at(dir, path, flags, meta); err != 0) return errno_error(err);
    return meta;
}

}  // namespace file_io

using file_io::metadata_at;
using file_io::open_error;
using file_io::open_regular;
using file_io::read_from;
using file_io::stat_at;

// Follows a chain of links to the first path that is not a link; relative targets resolve against
// the link's folder, so /a/b pointing to ../c gives /a/../c, left unnormalised.
Result<std::filesystem::path> final_link_target(const std::filesystem::path& path) {
    // The system's limit on links in a row holds here too.
    constexpr int kMaxLinks = 40;
    std::filesystem::path at = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat st {};
        // An lstat failure also ends the walk, so a dangling link yields the missing path it
        // points to, which a writer can then create.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) return errno_error(errno);
        // A result filling the whole buffer may be cut short, so it is refused rather than used.
        if (static_cast<std::size_t>(n) >= target.size()) return errno_error(ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(target);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // More than 40 links in a row is reported as a loop.
    return errno_error(ELOOP);
}

Result<FileMeta> file_metadata(const std::filesystem::path& path) { return metadata_at(AT_FDCWD, path.c_str(), 0); }

// A missing file, or a missing or non-folder part of its path, gives an empty optional; any other
// failure stays an error.
Result<std::optional<FileMeta>> file_metadata_if_exists(const std::filesystem::path& path) {
    FileMeta meta;
    const int err = stat_at(AT_FDCWD, path.c_str(), 0, meta);
    if (err == ENOENT || err == ENOTDIR) return std::optional<FileMeta>();
    if (err != 0) return errno_error(err);
    return std::optional<FileMeta>(meta);
}

bool file_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<std::string> read_file_at(const std::filesystem::path& path, uint64_t offset, std::size_t max_bytes) {
    int err = 0;
    Fd fd(open_regular(path, err));
    if (fd.get() < 0) return open_error(err);
    std::string data;
    if (const int read_err = read_from(fd.get(), offset, max_bytes, data); read_err != 0) return errno_error(read_err);
    return data;
}

// Reads the file from its start in 64 KiB pieces and hands each to `each` in order; a view is
// valid only during its call, and an error can come after some pieces were already delivered.
Status read_file_chunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& each) {
    int err = 0;
    Fd fd(open_regular(path, err));
    if (fd.get() < 0) return open_error(err);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            each(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            return success();
        } else if (errno != EINTR) {
            return errno_error(errno);
        }
    }
}

// The source is left empty so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Any mapping already held is unmapped before the other's is taken over.
        if (m_data != nullptr) ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (m_data != nullptr) ::munmap(m_data, m_size);
}

Result<MappedFile> map_file(const std::filesystem::path& path) {
    int err = 0;
    Fd fd(open_regular(path, err));
    if (fd.get() < 0) return open_error(err);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
    // mmap refuses a length of 0, so an empty file is an error here.
    if (st.st_size <= 0) return make_error("the file is empty");
    // The mapping keeps the file; the descriptor is closed on return.
    void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return errno_error(errno);
    MappedFile mapped;
    mapped.m_data = data;
    mapped.m_size = static_cast<std::size_t>(st.st_size);
    return mapped;
}

// Only ENOENT counts as absent here; ENOTDIR and every other failure are errors.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    int err = 0;
    Fd fd(open_regular(path, err));
    if (fd.get() < 0) {
        if (err == ENOENT) return std::optional<std::string>{};
        return open_error(err);
    }
    std::string content;
    if (const int read_err = read_from(fd.get(), 0, kWholeFile, content); read_err != 0) return errno_error(read_err);
    return std::optional<std::string>{std::move(content)};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // A bounded read goes to read_file_at; a whole read reports a missing file with the system's
    // ENOENT text.
    if (max_bytes != kWholeFile) return read_file_at(path, 0, max_bytes);
    auto read = read_file_if_exists(path);
    if (!read) return make_error(read.error());
    if (!read->has_value()) return errno_error(ENOENT);
    return std::move(**read);
}

Status write_file_atomic(const std::filesystem::path& given, std::string_view data, const AtomicWriteOptions& options) {
    std::filesystem::path path = given;
    if (options.follow_link) {
        auto target = final_link_target(given);
        if (!target) return make_error(target.error());
        path = std::move(*target);
    }
    const std::filesystem::path folder = path.parent_path();
    // With pid 4242, "settings.json" gets the temporary name "settings.json.4242.tmp", the pattern
    // remove_dead_temp_files looks for.
    const std::string temp_name = options.temp_name.empty()
                                      ? path.filename().string() + "." + std::to_string(current_process_id()) + ".tmp"
                                      : options.temp_name;
    const std::filesystem::path temp = folder / temp_name;
    // 0666 is filtered by the umask; owner_only is enforced exactly by the fchmod below.
    const mode_t mode = options.owner_only ? 0600 : 0666;

    // O_NOFOLLOW: a link planted under the temporary name must not redirect what we write.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) return errno_error(errno);

    int err = 0;
    // A temporary file left over from an earlier run keeps its old mode through O_CREAT.
    if (options.owner_only && ::fchmod(fd.get(), 0600) != 0) err = errno;
    if (err == 0) err = write_all(fd.get(), data);
    // Data reaches the disk before the rename can make it visible under the target's name.
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0 && options.written != nullptr) {
        // errno is cleared so a failure that leaves it at 0 still becomes an error, EIO.
        errno = 0;
        auto meta = metadata_at(fd.get(), "", AT_EMPTY_PATH);
        if (meta) {
            *options.written = *meta;
        } else {
            err = errno != 0 ? errno : EIO;
        }
    }
    // Closed before the rename; a close error counts only when nothing failed earlier.
    if (const int close_err = fd.close(); err == 0) err = close_err;
    // before_rename can still abandon the write: the temporary is removed and the target is left
    // as it was.
    if (err == 0 && options.before_rename && !options.before_rename()) {
        ::unlink(temp.c_str());
        return make_error(std::string(kWriteAbandoned));
    }
    // rename replaces the target in one step, so readers see either the old content or the new,
    // never a mix.
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    // On any failure the temporary is removed and the target is untouched.
    if (err != 0) {
        ::unlink(temp.c_str());
        return errno_error(err);
    }
    // The new file is complete and in place; a failed folder sync loses nothing already visible.
    (void)sync_folder(folder);
    return success();
}

void remove_dead_temp_files_in(const std::filesystem::path& folder, std::string_view prefix, bool own_too) {
    constexpr std::string_view suffix = ".tmp";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // A name needs at least one character between prefix and ".tmp".
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
        // Only digits are accepted, so signs and spaces are refused; from_chars also refuses a
        // value too large for 32 bits.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        uint32_t pid = 0;
        auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error != std::errc() || stop != digits.data() + digits.size()) continue;
        // This process's own files are kept unless own_too is set; another process's are kept
        // while it is running.
        if (pid == current_process_id() ? !own_too : process_is_running(pid)) continue;
        // Only a file is removed; something else under the name is not ours to delete.
        if (!it->is_symlink(ec) && it->is_regular_file(ec) && !ec) (void)::unlink(it->path().c_str());
    }
}

void remove_dead_temp_files(const std::filesystem::path& path) {
    // The prefix "<name>." matches write_file_atomic's default temporary names for this path; this
    // process's own are kept.
    remove_dead_temp_files_in(path.parent_path(), path.filename().string() + ".", false);
}

// true when the file was created and written; false when anything already exists under the name,
// which O_EXCL refuses, links included.
Result<bool> write_file_exclusive(const std::filesystem::path& path, std::string_view data, bool owner_only) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, owner_only ? 0600 : 0666));
    if (fd.get() < 0) {
        if (errno == EEXIST) return false;
        return errno_error(errno);
    }
    int err = 0;
    // Exactly 0600 whatever the umask: the copy may hold a secret, and its owner must be able to use it.
    if (owner_only && ::fchmod(fd.get(), 0600) != 0) err = errno;
    if (err == 0) err = write_all(fd.get(), data);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (const int close_err = fd.close(); err == 0) err = close_err;
    // A failed write removes the partly written file so a later call can create it afresh.
    if (err != 0) {
        ::unlink(path.c_str());
        return errno_error(err);
    }
    (void)sync_folder(path.parent_path());
    return true;
}

Status write_file_with_mode_of(const std::filesystem::path& path, std::string_view bytes,
                               const std::filesystem::path& mode_source) {
    struct stat source {};
    if (::stat(mode_source.c_str(), &source) != 0) return errno_error(errno);
    const mode_t mode = source.st_mode & 07777;

    // Without O_NOFOLLOW or O_EXCL: an existing file, or the target of a link, is truncated and
    // rewritten in place.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0) return errno_error(errno);
    int err = 0;
    // The creation mode is filtered by the umask and ignored for an existing file: set it exactly.
    if (::fchmod(fd.get(), mode) != 0) err = errno;
    if (err == 0) err = write_all(fd.get(), bytes);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (const int close_err = fd.close(); err == 0) err = close_err;
    if (err != 0) return errno_error(err);
    return success();
}

Status append_file(const std::filesystem::path& path, std::string_view data) {
    // O_NONBLOCK: a FIFO planted under the name fails instead of holding the thread.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.get() < 0) return errno_error(errno);
    int err = write_all(fd.get(), data);
    if (const int close_err = fd.close(); err == 0) err = close_err;
    if (err != 0) return errno_error(err);
    return success();
}

Status create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    // Parents are created as needed, and folders that already exist are not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error(ec.message());
    return success();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return success();
}

Status remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return errno_error(errno);
    return success();
}

Status sync_folder(const std::filesystem::path& folder) {
    // An empty folder means the current one, as for a path without a parent.
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno_error(errno);
    if (::fsync(fd.get()) != 0) return errno_error(errno);
    return success();
}

}  // namespace quorrel
