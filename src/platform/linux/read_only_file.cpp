#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/program.h"

namespace quorrel {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ULL;

Error errno_error(int err) { return make_error(system_error_text(err)); }

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(fd_of(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_handle >= 0) ::close(fd_of(m_handle));
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    // Without blocking: a FIFO planted where the log belongs has no writer to wait for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno_error(errno);
    ReadOnlyFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_error(errno);
    if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return make_error("not a regular file");
    return file;
}

bool ReadOnlyFile::is_open() const { return m_handle >= 0; }

Result<FileMeta> ReadOnlyFile::metadata() const {
    if (m_handle < 0) return errno_error(EBADF);
    struct statx st {};
    if (::statx(fd_of(m_handle), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return errno_error(errno);
    FileMeta meta;
    meta.size = st.stx_size;
    meta.kind = S_ISREG(st.stx_mode) ? FileKind::Regular : S_ISDIR(st.stx_mode) ? FileKind::Directory : FileKind::Other;
    meta.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    meta.inode = st.stx_ino;
    meta.modified_ns = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec >= -static_cast<int64_t>(kFileTimeEpochOffset)) {
        uint64_t seconds = static_cast<uint64_t>(st.stx_btime.tv_sec + static_cast<int64_t>(kFileTimeEpochOffset));
        meta.creation_time = seconds * 10'000'000ULL + st.stx_btime.tv_nsec / 100;
    }
    return meta;
}

Result<std::string> ReadOnlyFile::read_at(uint64_t offset, std::size_t max_bytes) const {
    if (m_handle < 0) return errno_error(EBADF);
    std::string out;
    // Room for what the file holds now, taken once: a tail reads up to 4 MiB at a time.
    struct stat st {};
    if (::fstat(fd_of(m_handle), &st) == 0 && static_cast<uint64_t>(st.st_size) > offset)
        out.reserve(
            static_cast<std::size_t>(std::min<uint64_t>(max_bytes, static_cast<uint64_t>(st.st_size) - offset)));
    char buffer[65536];
    while (out.size() < max_bytes) {
        const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
        const ssize_t n = ::pread(fd_of(m_handle), buffer, want, static_cast<off_t>(offset + out.size()));
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return errno_error(errno);
        }
    }
    return out;
}

}  // namespace quorrel
