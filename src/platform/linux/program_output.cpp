/*
 * Runs a program found through PATH and collects its standard output, with input and error tied to
 * /dev/null. Collection ends when the output ends and the program exits, when a time limit passes,
 * or when the caller asks to stop. A Pipe owns both ends of a close-on-exec pipe whose write end
 * becomes the child's output. The child runs in its own process group, so kill_and_reap can end it
 * and everything it started whenever collection stops early. Output beyond max_bytes is still read
 * but dropped.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program.h"

extern char** environ;

namespace quorrel {

namespace {

class Pipe {
public:
    Pipe() {
        // On failure both ends become -1; ok() checks only the read end.
        if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    bool ok() const { return m_fds[0] >= 0; }
    int read_end() const { return m_fds[0]; }
    int write_end() const { return m_fds[1]; }
    void close_read() { close_one(0); }
    void close_write() { close_one(1); }

private:
    void close_one(int i) {
        if (m_fds[i] >= 0) ::close(m_fds[i]);
        // Setting -1 after closing makes a second close of the same end do nothing, so the
        // destructor is harmless after close_write.
        m_fds[i] = -1;
    }
    int m_fds[2];
};

// Ends the program and whatever it started (its own process group), then reaps it.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    // EINTR is retried so the child is reaped and leaves no zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

Result<std::string> run_program_output(const std::string& program, const std::vector<std::string>& arguments,
                                       const CaptureOptions& options) {
    Pipe pipe;
    if (!pipe.ok()) return make_error(system_error_text(errno));

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe is close-on-exec, but dup2 gives descriptor 1 a copy without that flag, so only
    // standard output keeps the pipe in the child.
    posix_spawn_file_actions_adddup2(&actions, pipe.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own process group, so that a time-out also ends the helpers a script started (which would
    // otherwise keep the pipe open).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return make_error(system_error_text(rc));
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    pipe.close_write();

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + options.limit;
    std::string output;
    bool open = true;
    for (;;) {
        // should_stop is checked on every pass: at least every 100 ms while reading, and every 10
        // ms while waiting for the exit.
        if (options.should_stop && options.should_stop()) break;
        const auto now = clock::now();
        if (now >= deadline) break;
        if (!open) {
            // The output is complete; the program may still be finishing.
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            // Returns without killing once the child has been reaped, or when waitpid fails with
            // something other than EINTR.
            if (r == pid || (r < 0 && errno != EINTR)) return output;
            ::usleep(10'000);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd entry{pipe.read_end(), POLLIN, 0};
        // Waits at most 100 ms, or the time left if that is less.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(pipe.read_end(), buffer, sizeof buffer);
        if (n > 0) {
            // Once output reaches max_bytes, room is 0 and further data is read but discarded, so
            // the child is never blocked on a full pipe.
            const size_t room = options.max_bytes > output.size() ? options.max_bytes - output.size() : 0;
            output.append(buffer, std::min(room, static_cast<size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    // Reached on time-out, a stop request or a poll failure. The output collected so far is still
    // returned as a success.
    kill_and_reap(pid);
    return output;
}

}  // namespace quorrel
