#pragma once
// A program that a test starts (a browser, Xvfb, a real peer) and that must not outlive the test.
// It runs in its own process group, so that ending it also ends the helper processes it started.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorrel::peers {

class ChildProcess {
public:
    // Starts `program` (a full path) with `arguments`; its output goes to `log_file` (or is
    // discarded when empty). Nothing when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                               const std::string& log_file = "");
    ~ChildProcess();  // stop()

    // Asks the process group to end, waits up to `grace`, then kills it; reaps the process.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    bool running();
    long pid() const { return m_pid; }

private:
    explicit ChildProcess(long pid) : m_pid(pid) {}
    long m_pid;
    bool m_reaped = false;
};

}  // namespace quorrel::peers
