/*
 * Wraps a read-only file descriptor in a move-only owner. open gets the descriptor through
 * file_io, and metadata and read_at hand it back to file_io. A handle of -1 marks an empty or
 * moved-from object, for which both calls report EBADF.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/file_io.h"
#include "platform/program.h"

namespace quorrel {

namespace {

Error errno_error(int err) { return make_error(system_error_text(err)); }

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

// The source is left at -1 so its destructor closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor this object held before taking the other's.
        if (m_handle >= 0) ::close(fd_of(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_handle >= 0) ::close(fd_of(m_handle));
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    int err = 0;
    const int fd = file_io::open_regular(path, err);
    if (fd < 0) return file_io::open_error(err);
    return ReadOnlyFile(fd);
}

bool ReadOnlyFile::is_open() const { return m_handle >= 0; }

Result<FileMeta> ReadOnlyFile::metadata() const {
    if (m_handle < 0) return errno_error(EBADF);
    // AT_EMPTY_PATH with an empty path makes the lookup act on the descriptor itself.
    return file_io::metadata_at(fd_of(m_handle), "", AT_EMPTY_PATH);
}

Result<std::string> ReadOnlyFile::read_at(uint64_t offset, std::size_t max_bytes) const {
    if (m_handle < 0) return errno_error(EBADF);
    std::string out;
    if (const int err = file_io::read_from(fd_of(m_handle), offset, max_bytes, out); err != 0) return errno_error(err);
    return out;
}

}  // namespace quorrel
