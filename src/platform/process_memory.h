#pragma once
// Reading another program's memory, read-only, for the memory reader of offline games: where a
// module (the game's program file or one of its libraries) lies in the process, and exact reads of
// its bytes. Nothing here ever writes to the other process.
//
// On Linux a module's place comes from /proc/PID/maps; the process is held by a pidfd, which also
// tells when it has ended, so that a reader never mistakes a later process that got the same id for
// the game. Reading needs ptrace access to the process (the same user, and under Yama ptrace_scope
// 1 a child of ours or CAP_SYS_PTRACE).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

struct ModuleMapping {
    uint64_t base = 0;  // lowest address of the module's mappings
    uint64_t size = 0;  // highest end of its mappings minus the base
    std::string path;   // the module's file as the process names it, bytes as they are
};

// The mappings of the module whose file name equals `module_name` in length and, ignoring ASCII
// letter case, in text. Fails with the system's text when the process's map cannot be read; nothing
// when no mapping carries that name.
Result<std::optional<ModuleMapping>> find_module_mapping(uint32_t pid, std::string_view module_name);

// The same rule applied to the text of a maps file (kept apart for tests).
std::optional<ModuleMapping> find_module_in_maps(std::string_view maps, std::string_view module_name);

// An opened process whose memory can be read. Move-only; closing is automatic.
class ProcessMemory {
public:
    // Opens the process and proves that its memory can be read with a one-byte read at
    // `probe_address`. The error is "{system text} ({error number})".
    static Result<ProcessMemory> open(uint32_t pid, uint64_t probe_address);

    ProcessMemory(ProcessMemory&& other) noexcept;
    ProcessMemory& operator=(ProcessMemory&& other) noexcept;
    ProcessMemory(const ProcessMemory&) = delete;
    ProcessMemory& operator=(const ProcessMemory&) = delete;
    ~ProcessMemory();

    // Fills `into` with the bytes at `address`; false unless every byte could be read.
    bool read(uint64_t address, std::span<uint8_t> into) const;
    // Whether the process has ended (never waits). Reads made before a true answer may come from
    // another process that got the same id.
    bool has_ended() const;
    uint32_t pid() const { return m_pid; }

private:
    ProcessMemory(uint32_t pid, int handle) : m_pid(pid), m_handle(handle) {}
    uint32_t m_pid = 0;
    int m_handle = -1;
};

}  // namespace quorrel
