#pragma once
// An advisory lock that marks a folder as in use by one process, so that a second copy of the
// program started on the same folder can tell. The system drops the lock when the process ends,
// however it ends: a crash never leaves a stale lock behind, and no file is added to the folder.
#include <filesystem>
#include <memory>

#include "util/result.h"

namespace quorrel {

class FolderLock {
public:
    explicit FolderLock(int handle) : m_handle(handle) {}
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Releases the lock.
    ~FolderLock();

private:
    int m_handle;
};

// Takes the lock on `folder` without waiting: the lock, held until it is destroyed; nullptr when
// another process holds it (or another lock of this process); an error with the system's
// description when the folder cannot be opened or locked at all.
Result<std::unique_ptr<FolderLock>> try_lock_folder(const std::filesystem::path& folder);

}  // namespace quorrel
