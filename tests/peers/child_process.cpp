// Test support only: the program itself starts processes through src/platform/.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quorrel::peers {

namespace {

// The test's environment with `changes` applied, as NAME=value texts.
std::vector<std::string> changed_environment(const std::map<std::string, std::optional<std::string>>& changes) {
    // Copied into a map so a name appearing twice keeps its last value and the result comes out
    // sorted by name; an entry without '=' is left out.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // For example, changes {LANG: "C", HOME: none} set LANG=C and drop HOME, whatever the test
    // had.
    for (const auto& [name, value] : changes) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
    return texts;
}

// The pointers point into `texts`, so it must stay alive and unchanged until the spawn call has
// used them; the trailing null ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::string& log_file) {
    ChildOptions options;
    options.out_file = log_file;
    return start(program, arguments, options);
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                                                  const ChildOptions& options) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argv_text);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    // With no changes envp stays empty and the child gets the test's own environment unchanged.
    if (!options.env_changes.empty()) {
        env_text = changed_environment(options.env_changes);
        envp = pointers(env_text);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = options.out_file.empty() ? "/dev/null" : options.out_file.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.err_file.empty()) {
        // This runs after descriptor 1 is opened, so standard error joins whatever file standard
        // output got.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, options.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Standard input reads /dev/null, so a child that reads input sees end of file instead of the
    // test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 puts the child in a new group whose id is its pid, which lets stop address the whole
    // group as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    char** env = envp.empty() ? environ : envp.data();
    int rc = options.search_path ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                                 : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns its error number rather than setting errno, so it is copied there
        // for the caller.
        errno = rc;
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

bool ChildProcess::running() {
    if (m_reaped) return false;
    // Only a wait that returns this pid has collected the status; 0 means still running, and once
    // reaped the pid is not waited on again.
    if (waitpid(static_cast<pid_t>(m_pid), &m_status, WNOHANG) == static_cast<pid_t>(m_pid)) m_reaped = true;
    return !m_reaped;
}

void ChildProcess::signal(int sig) {
    if (running()) kill(static_cast<pid_t>(m_pid), sig);
}

std::optional<int> ChildProcess::exit_code() const {
    if (!m_reaped || !WIFEXITED(m_status)) return std::nullopt;
    return WEXITSTATUS(m_status);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    // The group may hold helpers even after the leader ended.
    kill(-static_cast<pid_t>(m_pid), SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // SIGKILL goes out even when the leader already ended, so helpers that ignored SIGTERM still
    // die.
    kill(-static_cast<pid_t>(m_pid), SIGKILL);
    if (!m_reaped) {
        waitpid(static_cast<pid_t>(m_pid), &m_status, 0);
        m_reaped = true;
    }
}

ChildProcess::~ChildProcess() { stop(); }

}  // namespace quorrel::peers
