/*
 * Starts Xvfb with -displayfd pointing at a pipe, then reads the display number Xvfb writes there,
 * waiting at most 20 seconds. m_name is set only on success; otherwise m_error says why. stop()
 * ends the child and resets the pointer, so a second call, or the destructor after an explicit
 * stop, does nothing.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace quorrel::peers {

XvfbDisplay::XvfbDisplay(int width, int height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Xvfb writes the display number it chose to this descriptor once it accepts connections.
    const int write_fd = ::fcntl(fds[1], F_DUPFD, 10);
    ::close(fds[1]);
    // The descriptor made with F_DUPFD has no close-on-exec flag, so Xvfb can inherit it, and its
    // number is what -displayfd receives.
    const std::string fd_text = std::to_string(write_fd);
    ChildOptions options;
    options.search_path = true;
    m_process = ChildProcess::start(
        "Xvfb",
        {"-displayfd", fd_text, "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
         "-nolisten", "tcp", "-noreset"},
        options);
    // errno is saved here, before close() can overwrite it.
    const int spawn_error = errno;
    ::close(write_fd);
    if (!m_process) {
        ::close(fds[0]);
        m_error = std::string("Xvfb: ") + std::strerror(spawn_error);
        return;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A poll timeout, or a poll interrupted by a signal, just tries again until the deadline.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // The parent closed its copy of the write end, so end of file means Xvfb closed or exited
        // without writing a number.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
        // Pieces are gathered until the newline that ends the number arrives.
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        m_error = "Xvfb did not report a display";
        return;
    }
    m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay() { stop(); }

void XvfbDisplay::stop() {
    if (m_process) m_process->stop(std::chrono::seconds(5));
    m_process.reset();
}

}  // namespace quorrel::peers
