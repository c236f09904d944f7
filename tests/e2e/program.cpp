/*
 * Starts the real program as a child process whose output and error go to files in the Program's
 * own temporary folder, and reads those files back while it runs or after it ends. wait polls
 * every 20 ms up to a deadline, then stops the child with no grace and collects its exit code and
 * output; run_program does both in one call.
 */
#include "e2e/program.h"

#include <thread>

namespace quorrel::e2e {

using peers::read_whole_file;

Program::Program(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env_changes) {
    peers::ChildOptions options;
    options.out_file = (m_dir / "out").string();
    options.err_file = (m_dir / "err").string();
    options.env_changes = env_changes;
    m_child = peers::ChildProcess::start(path, args, options);
}

Program::~Program() {
    // Killed at once: a test that wanted a clean end has waited for it already.
    if (m_child) m_child->stop(std::chrono::milliseconds(0));
    m_child.reset();
}

// running, pid, signal and wait each check m_child, so a child that was never started counts as
// ended, with pid 0.
bool Program::running() { return m_child && m_child->running(); }

long Program::pid() const { return m_child ? m_child->pid() : 0; }

void Program::signal(int sig) {
    if (m_child) m_child->signal(sig);
}

std::string Program::err_so_far() const { return read_whole_file(m_dir / "err"); }

Exit Program::wait(std::chrono::milliseconds limit) {
    Exit result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (m_child) {
        m_child->stop(std::chrono::milliseconds(0));  // past the limit: killed, so no exit code
        // An end without an exit code is reported as -1.
        result.code = m_child->exit_code().value_or(-1);
    }
    result.out = read_whole_file(m_dir / "out");
    result.err = read_whole_file(m_dir / "err");
    return result;
}

Exit run_program(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env_changes, std::chrono::milliseconds limit) {
    Program program(path, args, env_changes);
    return program.wait(limit);
}

}  // namespace quorrel::e2e
