/*
 * Wraps POSIX file calls (rename, unlink, write with a copied mode, folder sync and existence
 * test) so that each returns a Status. A failure is reported with the system's text for errno,
 * read straight after the failing call. The writer and the folder sync keep errno across the close
 * that follows a failure, so the close cannot replace the error being reported.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/program.h"

namespace quorrel {

namespace {
// Reads errno when called, so it must come right after the failing call, before anything else can
// change errno.
Status last_error() { return make_error(system_error_text(errno)); }
}  // namespace

Status rename_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return success();
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return success();
}

// Copies all permission bits of mode_source, setuid, setgid and sticky included (07777), onto
// path; when mode_source cannot be read, nothing is written.
Status write_file_with_mode_of(const std::string& path, std::string_view bytes, const std::string& mode_source) {
    struct stat source {};
    if (::stat(mode_source.c_str(), &source) != 0) return last_error();
    const mode_t mode = source.st_mode & 07777;

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    // Saves errno before close, which may overwrite it.
    auto fail = [&]() -> Status {
        int saved = errno;
        ::close(fd);
        return make_error(system_error_text(saved));
    };
    // The creation mode is filtered by the umask and ignored for an existing file: set it exactly.
    if (::fchmod(fd, mode) != 0) return fail();
    const char* p = bytes.data();
    size_t left = bytes.size();
    // Loops because write may take fewer bytes than asked; EINTR retries the same bytes.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail();
    // A failed close is reported too, as it can be the first sign of lost data.
    if (::close(fd) != 0) return last_error();
    return success();
}

Status sync_folder(const std::string& folder) {
    // An empty folder means the current one, as for a path without a parent.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    int saved = errno;
    ::close(fd);
    if (rc != 0) return make_error(system_error_text(saved));
    return success();
}

// lstat does not follow links: a dangling link counts as existing.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace quorrel
