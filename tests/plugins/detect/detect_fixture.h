#pragma once
// Shared helpers of the detection tests: temporary folders, files, and stand-in programs (copies
// of /bin/sleep under the name of a game) that run until the test ends them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/temp_folder.h"
#include "peers/wait_until.h"

extern char** environ;

namespace quorrel::detect_test {

namespace fs = std::filesystem;

using peers::TempFolder;
using peers::wait_until;

// Makes the folders on the way, unlike peers::write_file.
inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A copy of /bin/sleep at `path`, started with `argv0` (default: the path) and killed by its
// process id when the object goes away.
class FakeProgram {
public:
    explicit FakeProgram(const fs::path& path, std::string argv0 = {}) {
        fs::create_directories(path.parent_path());
        fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        std::string program = path.string();
        if (argv0.empty()) argv0 = program;
        std::string seconds = "300";
        char* argv[] = {argv0.data(), seconds.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    }
    ~FakeProgram() { stop(); }
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    pid_t pid() const { return m_pid; }
    bool ok() const { return m_pid > 0; }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace quorrel::detect_test
