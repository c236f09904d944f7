#pragma once
// A stand-in for a game: a copy of /bin/sleep under the game's program name, running until the
// test ends it, so that game detection (in the test's own process or in the program under test)
// finds a running program of that name.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace quorrel::peers {

// A copy of /bin/sleep at `path`, started with `argv0` (default: the path) and killed by its
// process id when the object goes away.
class FakeProgram {
public:
    explicit FakeProgram(const std::filesystem::path& path, std::string argv0 = {}) {
        namespace fs = std::filesystem;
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

}  // namespace quorrel::peers
