#include "e2e/program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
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

bool Program::running() { return m_child && m_child->running(); }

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

uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

namespace {
int connect_to(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}
}  // namespace

bool wait_for_port(uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = connect_to(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<HttpReply> http_get(uint16_t port, const std::string& path, const std::string& extra_headers) {
    int fd = connect_to(port);
    if (fd < 0) return std::nullopt;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                          extra_headers + "Connection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buffer[8192];
    while (true) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos) return std::nullopt;
    HttpReply reply;
    reply.headers = raw.substr(0, split);
    reply.body = raw.substr(split + 4);
    if (reply.headers.size() > 12) reply.status = std::atoi(reply.headers.c_str() + 9);
    return reply;
}

}  // namespace quorrel::e2e
