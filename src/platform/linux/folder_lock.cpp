#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program.h"

namespace quorrel {

FolderLock::~FolderLock() {
    // Closing the last descriptor of the open folder releases the lock.
    if (m_handle >= 0) ::close(m_handle);
}

Result<std::unique_ptr<FolderLock>> try_lock_folder(const std::filesystem::path& folder) {
    // flock on the folder itself: it belongs to this open descriptor, which no child process
    // inherits (O_CLOEXEC) and which the system closes when the process ends.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error(system_error_text(errno));
    int rc = 0;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::unique_ptr<FolderLock>();
        return make_error(system_error_text(err));
    }
    return std::make_unique<FolderLock>(fd);
}

}  // namespace quorrel
