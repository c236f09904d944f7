#pragma once
// The real program started by a test: a child process with its own environment and captured output.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/child_process.h"
#include "peers/temp_folder.h"

namespace quorrel::e2e {

struct Exit {
    int code = -1;  // exit status, or -1 when killed by a signal / timed out
    std::string out;
    std::string err;
};

// A started program in its own process group; killed (SIGKILL) with its group when destroyed.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env_changes);
    ~Program();
    bool running();
    void signal(int sig);
    // The process id (0 when the program could not be started).
    long pid() const;
    // Waits for the program to end; SIGKILL after `limit`.
    Exit wait(std::chrono::milliseconds limit);
    std::string err_so_far() const;

private:
    peers::TempFolder m_dir{"program"};  // its output files
    std::unique_ptr<peers::ChildProcess> m_child;  // none when it could not be started
};

// Runs to the end and returns what it printed.
Exit run_program(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env_changes,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace quorrel::e2e
