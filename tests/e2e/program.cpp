#include "e2e/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorrel::e2e {

namespace {
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env_changes, const std::filesystem::path& out,
            const std::filesystem::path& err) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_changes) {
        if (v) env[k] = *v;
        else env.erase(k);
    }
    std::vector<std::string> env_texts;
    for (const auto& [k, v] : env) env_texts.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_texts{path};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_texts) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
}  // namespace

std::filesystem::path make_temp_dir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("quorrel-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

Program::Program(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env_changes) {
    m_dir = make_temp_dir("program");
    m_pid = spawn(path, args, env_changes, m_dir / "out", m_dir / "err");
}

Program::~Program() {
    if (m_pid > 0 && !m_done) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

bool Program::running() {
    if (m_pid <= 0 || m_done) return false;
    if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_done = true;
    return !m_done;
}

void Program::signal(int sig) {
    if (m_pid > 0 && !m_done) kill(m_pid, sig);
}

std::string Program::err_so_far() const { return read_file(m_dir / "err"); }

Exit Program::wait(std::chrono::milliseconds limit) {
    Exit result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!m_done && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
        m_done = true;
    } else if (m_done && WIFEXITED(m_status)) {
        result.code = WEXITSTATUS(m_status);
    }
    result.out = read_file(m_dir / "out");
    result.err = read_file(m_dir / "err");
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
