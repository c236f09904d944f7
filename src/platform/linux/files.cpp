#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/process_self.h"

namespace quorrel {

namespace {

Error errno_error(int err) { return make_error(std::generic_category().message(err)); }

// Reads everything from an open descriptor; 0 on success, else the errno value.
int read_all(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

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

// Makes a finished rename survive a power cut. Failing here loses nothing already visible, so the
// result is not reported.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return errno_error(errno);
    }
    std::string content;
    const int err = read_all(fd, content);
    ::close(fd);
    if (err != 0) return errno_error(err);
    return std::optional<std::string>{std::move(content)};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    auto read = read_file_if_exists(path);
    if (!read) return make_error(read.error());
    if (!read->has_value()) return errno_error(ENOENT);
    return std::move(**read);
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view data, const AtomicWriteOptions& options) {
    const std::filesystem::path folder = path.parent_path();
    const std::string temp_name = options.temp_name.empty()
                                      ? path.filename().string() + "." + std::to_string(current_process_id()) + ".tmp"
                                      : options.temp_name;
    const std::filesystem::path temp = folder / temp_name;
    const mode_t mode = options.owner_only ? 0600 : 0666;

    // O_NOFOLLOW: a link planted under the temporary name must not redirect what we write.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return errno_error(errno);

    int err = 0;
    // A temporary file left over from an earlier run keeps its old mode through O_CREAT.
    if (options.owner_only && ::fchmod(fd, 0600) != 0) err = errno;
    if (err == 0) err = write_all(fd, data);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return errno_error(err);
    }
    sync_folder(folder);
    return success();
}

Status create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error(ec.message());
    return success();
}

}  // namespace quorrel
