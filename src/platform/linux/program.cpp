/*
 * Helpers for running programs. They describe errno values, check that a file is an ELF program
 * for this processor, and find this program's path and arguments from /proc. They also start, wait
 * for and poll child processes, search PATH, and end the process at once. Build-time constants
 * give the ELF machine, class and byte order that is_program_for_this_system compares against.
 */
#include "platform/program.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/files.h"

extern char** environ;

namespace quorrel {

// The generic category gives the standard strerror-style message for the number.
std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

namespace {

#if defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kThisMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kThisMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kThisMachine = EM_RISCV;
#else
#error "the ELF machine of this processor is not known here"
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
using ElfHeader = Elf64_Ehdr;
// Pointer width picks 64-bit or 32-bit headers, so a 32-bit build rejects 64-bit programs.
constexpr unsigned char kThisClass = ELFCLASS64;
#else
using ElfHeader = Elf32_Ehdr;
constexpr unsigned char kThisClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kThisByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kThisByteOrder = ELFDATA2MSB;
#endif

}  // namespace

bool is_program_for_this_system(std::string_view bytes) {
    ElfHeader header;
    if (bytes.size() < sizeof header) return false;
    // The bytes are copied rather than cast, because they may not be aligned for the header
    // struct.
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
    if (header.e_ident[EI_CLASS] != kThisClass || header.e_ident[EI_DATA] != kThisByteOrder) return false;
    // A position-independent executable is of the shared-object type.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return false;
    return header.e_machine == kThisMachine;
}

Result<std::string> self_exe_path() {
    std::string buffer(256, '\0');
    for (;;) {
        // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer
        // might be cut. The buffer doubles (256, 512, ...) until the link fits with room to spare.
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return make_error(system_error_text(errno));
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::vector<std::string>> self_arguments() {
    auto read = read_file("/proc/self/cmdline");
    if (!read) return make_error(read.error());
    const std::string& all = *read;
    // Each argument, the empty ones included, ends with a NUL byte; the first is the program name.
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        // An empty argument gives an empty string. The loop ends once start passes the last NUL,
        // so no extra empty argument appears at the end.
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    // The program name is removed, so only the real arguments remain.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

Result<long> spawn_process(const std::string& program, const std::vector<std::string>& arguments,
                           const SpawnOptions& options) {
    std::vector<std::string> environment;
    // Copies this process's environment, leaving out each variable that options.environment sets,
    // then appends those values. An overridden name therefore appears once, with its new value.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') replaced = true;
        if (!replaced) environment.emplace_back(entry);
    }
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // Both argv and envp end with a null pointer, as posix_spawn requires. envp points into the
    // strings of environment, which live until this function returns.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output files are created or truncated with mode 0644. An empty name leaves the stream
    // inherited from this process.
    if (!options.stdout_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stderr_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Only standard input, output and error pass to the new program. Anything else this process
    // has open (the feed server's listening socket, log files) would otherwise stay open in it and,
    // for a restarted copy of this program, keep its own port from binding.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. Its errors come back as the
    // return value, not through errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return make_error(system_error_text(rc));
    return static_cast<long>(pid);
}

Result<int> wait_process(long pid) {
    int status = 0;
    for (;;) {
        // An EINTR is retried; any other waitpid error is returned.
        pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
        if (r >= 0) break;
        if (errno != EINTR) return make_error(system_error_text(errno));
    }
    // A program ended by a signal gives -1 rather than an error.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

Result<bool> process_ended(long pid) {
    int status = 0;
    for (;;) {
        // With WNOHANG, waitpid returns 0 at once while the child still runs. Once this returns
        // true the child has been reaped, so a later wait on the same pid fails.
        pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return make_error(system_error_text(errno));
    }
}

std::optional<std::string> find_program_in_path(const std::string& name) {
    // A name containing a slash is a path, not something to search for, so it gets no answer;
    // neither does an empty name.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to a fixed list. An empty entry between colons is skipped rather
    // than standing for the current folder.
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            std::string candidate = std::string(folder) + "/" + name;
            // The first candidate this process may execute is returned.
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

void exit_process(int code) {
    // _exit skips atexit handlers and stdio flushing, so the two standard streams are flushed
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace quorrel
