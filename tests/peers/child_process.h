#pragma once
// A program that a test starts (a browser, Xvfb, a real peer, the program under test) and that must
// not outlive the test. It runs in its own process group, so that ending it also ends the helper
// processes it started.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::peers {

struct ChildOptions {
    // Standard output goes to this file, or is discarded when empty.
    std::string out_file;
    // Standard error goes to this file; when empty, wherever standard output goes.
    std::string err_file;
    // Changes to the test's own environment: a value sets the variable, none removes it.
    std::map<std::string, std::optional<std::string>> env_changes;
    // Look the program up on PATH rather than take it as a full path.
    bool search_path = false;
};

class ChildProcess {
public:
    // Starts `program` (a full path) with `arguments`; its output goes to `log_file` (or is
    // discarded when empty). Nothing when it cannot be started; errno then tells why.
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                               const std::string& log_file = "");
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                               const ChildOptions& options);
    ~ChildProcess();  // stop()

    // Asks the process group to end, waits up to `grace`, then kills it; reaps the process.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    bool running();
    // Sends `sig` to the process itself (not to the rest of its group) while it runs.
    void signal(int sig);
    // The exit code once the process has ended by itself and was reaped; none while it runs or when
    // a signal ended it.
    std::optional<int> exit_code() const;
    long pid() const { return m_pid; }

private:
    explicit ChildProcess(long pid) : m_pid(pid) {}
    long m_pid;
    bool m_reaped = false;
    int m_status = 0;
};

}  // namespace quorrel::peers
