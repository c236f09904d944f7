#include "platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>

#include "platform/files.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// What a /proc file holds, at most 64 KiB of it; empty when it cannot be read (the process ended).
std::string read_small_file(const std::filesystem::path& path) {
    auto read = read_file(path, 65536);
    return read ? std::move(read).value() : std::string();
}

std::string last_component(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_with_exe(std::string_view name) {
    return name.size() >= 4 && ascii_iequals(name.substr(name.size() - 4), ".exe");
}

// A Windows path as Wine shows it ("Z:\home\ann\game.exe") back as a Linux path.
std::string wine_path_to_linux(const std::string& path) {
    if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        std::string out = path.substr(2);
        for (char& c : out)
            if (c == '\\') c = '/';
        return out;
    }
    return path;
}

}  // namespace

ProcessInfo describe_process(uint32_t pid, const std::string& cmdline, const std::string& exe_link,
                             const std::string& comm) {
    ProcessInfo info;
    info.pid = pid;
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (ends_with_exe(argv0)) {
        info.name = last_component(argv0);
        info.path = wine_path_to_linux(argv0);
    } else if (!exe_link.empty()) {
        std::string link = exe_link;
        const std::string deleted = " (deleted)";
        if (link.size() > deleted.size() && link.ends_with(deleted)) link.resize(link.size() - deleted.size());
        info.name = last_component(link);
        info.path = link;
    } else {
        info.name = comm;
        while (!info.name.empty() && info.name.back() == '\n') info.name.pop_back();
    }
    info.name = utf8_sanitize(info.name);
    info.path = utf8_sanitize(info.path);
    return info;
}

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string dir = it->path().filename().string();
        uint32_t pid = 0;
        auto [ptr, err] = std::from_chars(dir.data(), dir.data() + dir.size(), pid);
        if (err != std::errc() || ptr != dir.data() + dir.size()) continue;
        std::string cmdline = read_small_file(it->path() / "cmdline");
        std::string exe_link;
        std::error_code link_ec;
        auto target = std::filesystem::read_symlink(it->path() / "exe", link_ec);
        if (!link_ec) exe_link = target.string();
        std::string comm = read_small_file(it->path() / "comm");
        if (cmdline.empty() && exe_link.empty() && comm.empty()) continue;  // gone meanwhile
        if (cmdline.empty() && exe_link.empty()) continue;                  // kernel threads
        out.push_back(describe_process(pid, cmdline, exe_link, comm));
    }
    // Callers that take "the first" of several programs with one name get the same one every time.
    std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

std::optional<std::string> process_environment_value(uint32_t pid, std::string_view name) {
    // Environments are small, but one is outside input: 1 MiB is far above any real one.
    auto read = read_file("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
    if (!read) return std::nullopt;
    std::string_view all = *read;
    while (!all.empty()) {
        const size_t end = std::min(all.find('\0'), all.size());
        std::string_view entry = all.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        all.remove_prefix(std::min(end + 1, all.size()));
    }
    return std::nullopt;
}

std::filesystem::path process_view_path(uint32_t pid, const std::filesystem::path& path) {
    return std::filesystem::path("/proc/" + std::to_string(pid) + "/root") / path.relative_path();
}

bool process_is_running(uint32_t pid) {
    // kill() reads 0 as "my process group" and negative ids as groups: never hand it those.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
    // Signal 0 only checks: EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace quorrel
