/*
 * Locates a loaded module in another process and reads that process's memory. find_module_in_maps
 * scans /proc maps text for regions whose file name matches, ignoring letter case, and spans them
 * from the lowest start to the highest end. ProcessMemory::open gets a pidfd for the process and
 * checks that one byte at a probe address can be read before returning. The object then owns the
 * pidfd, which only has_ended uses; reads go through process_vm_readv by pid.
 */
#include "platform/process_memory.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/files.h"
#include "platform/program.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

// The next field of a maps line up to a space; the line is shortened past it and its spaces.
std::string_view take_field(std::string_view& line) {
    // With no space in the line, find gives npos and min makes the whole line the field.
    const size_t end = std::min(line.find(' '), line.size());
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return field;
}

bool parse_hex(std::string_view text, uint64_t& out) {
    auto [ptr, err] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    // The whole text must be hex digits: "7f00x" fails because ptr stops before the end.
    return err == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

std::string error_with_number(int err) { return system_error_text(err) + " (" + std::to_string(err) + ")"; }

}  // namespace

std::optional<ModuleMapping> find_module_in_maps(std::string_view maps, std::string_view module_name) {
    std::optional<ModuleMapping> found;
    uint64_t highest_end = 0;
    while (!maps.empty()) {
        const size_t eol = std::min(maps.find('\n'), maps.size());
        std::string_view line = maps.substr(0, eol);
        // The min stops a last line with no trailing newline from running past the end.
        maps.remove_prefix(std::min(eol + 1, maps.size()));
        // "start-end perms offset dev inode      path"; the path may hold spaces.
        std::string_view range = take_field(line);
        // Skips perms, offset, dev and inode, so the rest of the line is the path, spaces
        // included. Anonymous regions have no path and are skipped.
        for (int i = 0; i < 4; ++i) take_field(line);
        const std::string_view path = line;
        if (path.empty()) continue;
        const size_t slash = path.rfind('/');
        const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // Only the last path component is compared, so /opt/Game/GAME.EXE matches game.exe.
        if (file_name.size() != module_name.size() || !ascii_iequals(file_name, module_name)) continue;
        const size_t dash = range.find('-');
        uint64_t start = 0, end = 0;
        if (dash == std::string_view::npos || !parse_hex(range.substr(0, dash), start) ||
            !parse_hex(range.substr(dash + 1), end) || end < start)
            continue;
        // The path is the one of the mapping at the base (the same file, in whatever letter case).
        if (!found || start < found->base) found = ModuleMapping{start, 0, std::string(path)};
        // The size spans every matching region, gaps included. For example, regions 0x1000-0x2000
        // and 0x5000-0x6000 give base 0x1000 and size 0x5000.
        highest_end = std::max(highest_end, end);
    }
    if (found) found->size = highest_end - found->base;
    return found;
}

Result<std::optional<ModuleMapping>> find_module_mapping(uint32_t pid, std::string_view module_name) {
    // A big program maps thousands of regions; 64 MiB leaves ample room.
    auto maps = read_file("/proc/" + std::to_string(pid) + "/maps", 64u << 20);
    if (!maps) return make_error(maps.error());
    return find_module_in_maps(*maps, module_name);
}

Result<ProcessMemory> ProcessMemory::open(uint32_t pid, uint64_t probe_address) {
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return make_error(error_with_number(errno));
    // The memory object takes the pidfd before the probe, so it closes the descriptor on the error
    // return below.
    ProcessMemory memory(pid, static_cast<int>(fd));
    uint8_t byte = 0;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(probe_address), 1};
    const ssize_t n = ::process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    // A read of zero bytes with no errno is reported as EFAULT.
    if (n != 1) return make_error(error_with_number(n < 0 ? errno : EFAULT));
    return memory;
}

ProcessMemory::ProcessMemory(ProcessMemory&& other) noexcept : m_pid(other.m_pid), m_handle(other.m_handle) {
    // The moved-from object gets -1, so its destructor does not close the descriptor now owned
    // here.
    other.m_handle = -1;
}

ProcessMemory& ProcessMemory::operator=(ProcessMemory&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(m_handle);
        m_pid = other.m_pid;
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

ProcessMemory::~ProcessMemory() {
    if (m_handle >= 0) ::close(m_handle);
}

bool ProcessMemory::read(uint64_t address, std::span<uint8_t> into) const {
    // An empty span reads nothing and counts as success.
    if (into.empty()) return true;
    iovec local{into.data(), into.size()};
    iovec remote{reinterpret_cast<void*>(address), into.size()};
    const ssize_t n = ::process_vm_readv(static_cast<pid_t>(m_pid), &local, 1, &remote, 1, 0);
    // A partial read, such as one that runs into an unmapped page, counts as failure even though
    // some bytes were copied.
    return n >= 0 && static_cast<size_t>(n) == into.size();
}

bool ProcessMemory::has_ended() const {
    // A pidfd becomes readable when its process ends.
    pollfd entry{m_handle, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A poll error other than EINTR also gives true, so it is treated as the process having ended.
    return ready != 0;
}

}  // namespace quorrel
