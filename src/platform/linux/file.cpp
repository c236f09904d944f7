/*
 * Reads file metadata through statx and parts of files through pread on Linux. Fd owns one
 * descriptor and closes it when it goes out of scope, so each early error return in read_file_at
 * releases the file. Errors carry the system's text for the errno value.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorrel {

namespace {

std::string system_text(int error) { return std::strerror(error); }

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ULL;

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    return FileKind::Other;
}

// Owns a descriptor and closes it on destruction; a failed open's -1 is kept without any close.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

Result<FileMeta> file_metadata(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return make_error(system_text(errno));
    FileMeta meta;
    meta.size = st.stx_size;
    meta.kind = kind_of(st.stx_mode);
    // Packs major into the high 32 bits and minor into the low: major 8, minor 1 gives
    // 0x0000000800000001.
    meta.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    meta.inode = st.stx_ino;
    // Creation time is set only when the filesystem reports a birth time no earlier than 1601; it
    // is counted in 100 ns ticks since 1601, so tv_sec 0 and tv_nsec 500 give 11644473600 * 10^7 +
    // 5.
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec >= -static_cast<int64_t>(kFileTimeEpochOffset)) {
        uint64_t seconds = static_cast<uint64_t>(st.stx_btime.tv_sec + static_cast<int64_t>(kFileTimeEpochOffset));
        meta.creation_time = seconds * 10'000'000ULL + st.stx_btime.tv_nsec / 100;
    }
    return meta;
}

Result<std::string> read_file_at(const std::filesystem::path& path, uint64_t offset, size_t max_bytes) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat checks below then
    // refuse it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return make_error(system_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(system_text(errno));
    if (S_ISDIR(st.st_mode)) return make_error(system_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return make_error("not a regular file");
    // Sized to max_bytes up front and cut down to the bytes actually read once the loop ends.
    std::string data(max_bytes, '\0');
    size_t got = 0;
    while (got < max_bytes) {
        // Reads at offset + got so short reads continue where they stopped; EINTR retries, and 0
        // means end of file, giving a shorter result.
        ssize_t n = ::pread(fd.get(), data.data() + got, max_bytes - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(system_text(errno));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}

}  // namespace quorrel
