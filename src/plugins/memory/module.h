#pragma once
// Opening a game's module for reading and making sure the game's version is the one its signature
// was written for: the module's size and, when the signature gives one, the SHA-256 of the module's
// file. A game of another version has its values elsewhere; reading it would show nonsense.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "platform/process_memory.h"
#include "plugins/memory/signature.h"
#include "util/result.h"

namespace quorrel {

struct OpenedModule {
    ProcessMemory process;
    uint64_t base = 0;
    uint64_t size = 0;
    std::filesystem::path file;  // the module's file, reachable from here
};

// Finds the module in process `pid` (its file name equal to `module` ignoring ASCII letter case)
// and opens the process for reading. Errors: "module list failed: {}", "module not found: {}",
// "OpenProcess failed ({})". The size is the PE image size when the module is a Windows one (as
// Windows reports it, so signatures written there fit Wine and Proton games), else the span of its
// mappings.
Result<OpenedModule> memory_open_module(uint32_t pid, const std::string& module);

// The SHA-256 of a file as 64 lower-case hex digits, read as a stream; the system's text on failure.
Result<std::string> memory_hash_file_sha256(const std::filesystem::path& path);

// Hashes of module files, each computed again only when its file changed: a game that does not fit
// its signature is looked at every few seconds, and its program file can be hundreds of MiB.
class ModuleHashes {
public:
    Result<std::string> sha256(const std::filesystem::path& path);

private:
    // (device, inode, size, modification time) -> hash
    std::map<std::tuple<uint64_t, uint64_t, uint64_t, int64_t>, std::string> m_known;
};

// Success when the module fits the signature's version; else "module size {} does not match the
// signature ({}): game version differs", "module hash could not be read: {}" or "module hash does
// not match the signature: game version differs".
Status memory_check_version(const Signature& signature, const OpenedModule& module, ModuleHashes& hashes);

}  // namespace quorrel
