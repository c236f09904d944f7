/*
 * Opens a process module for reading and checks the game's version against a signature.
 * memory_open_module finds the module's mapping and opens the process. When the image at the base
 * reads as PE, it takes SizeOfImage as the size instead of the mapping span. memory_check_version
 * compares that size and, when the signature gives a hash, the module file's SHA-256. ModuleHashes
 * caches the hash by file identity, so an unchanged file is hashed once per ModuleHashes object.
 */
#include "plugins/memory/module.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/files.h"
#include "platform/processes.h"
#include "text/unicode.h"
#include "util/hex.h"

namespace quorrel {

namespace {

std::optional<uint32_t> read_u32(const ProcessMemory& process, uint64_t address) {
    std::array<uint8_t, 4> bytes{};
    if (!process.read(address, bytes)) return std::nullopt;
    // Little-endian assembly: bytes 50 45 00 00 give 0x00004550; a failed read gives no value.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// SizeOfImage of the PE image at `base`, when it is one: "MZ", the "PE\0\0" header at e_lfanew,
// and SizeOfImage 56 bytes into the optional header (the same place in PE32 and PE32+).
std::optional<uint64_t> pe_image_size(const ProcessMemory& process, uint64_t base) {
    std::array<uint8_t, 2> mz{};
    if (!process.read(base, mz) || mz[0] != 'M' || mz[1] != 'Z') return std::nullopt;
    // e_lfanew, the offset of the PE header, sits at 0x3C from the image start.
    auto header_offset = read_u32(process, base + 0x3C);
    // An offset that would wrap the address past 2^64 is refused.
    if (!header_offset || base + *header_offset < base) return std::nullopt;
    const uint64_t header = base + *header_offset;
    auto signature = read_u32(process, header);
    if (!signature || *signature != 0x00004550) return std::nullopt;  // "PE\0\0"
    // The 4-byte signature and the 20-byte file header put the optional header at header + 24, so
    // SizeOfImage is read at header + 80.
    auto size = read_u32(process, header + 4 + 20 + 56);
    // A zero size is refused, and the mapping's span is kept.
    if (!size || *size == 0) return std::nullopt;
    return *size;
}

}  // namespace

Result<OpenedModule> memory_open_module(uint32_t pid, const std::string& module) {
    auto mapping = find_module_mapping(pid, module);
    // The lookup tells a failed listing (error) from a module that is simply absent (empty value).
    if (!mapping) return make_error("module list failed: " + mapping.error());
    if (!*mapping) return make_error("module not found: " + module);
    auto process = ProcessMemory::open(pid, (*mapping)->base);
    if (!process) return make_error("OpenProcess failed (" + process.error() + ")");
    OpenedModule opened{std::move(process).value(), (*mapping)->base, (*mapping)->size,
                        process_view_path(pid, (*mapping)->path)};
    // When the PE read fails, the size stays the span of the mappings.
    if (auto image_size = pe_image_size(opened.process, opened.base)) opened.size = *image_size;
    return opened;
}

Result<std::string> memory_hash_file_sha256(const std::filesystem::path& path) {
    // The context is freed by the unique_ptr on every return path.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return make_error("SHA-256 is not available");
    // Each piece read_file_chunks hands over goes into the digest in order.
    Status read = read_file_chunks(
        path, [&](std::string_view piece) { EVP_DigestUpdate(context.get(), piece.data(), piece.size()); });
    if (!read) return make_error(read.error());
    std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return make_error("SHA-256 failed");
    // For SHA-256, `length` is 32, so the text is 64 hex digits.
    return hex_lower(std::span<const uint8_t>(digest.data(), length));
}

Result<std::string> ModuleHashes::sha256(const std::filesystem::path& path) {
    auto meta = file_metadata(path);
    if (!meta) return make_error(meta.error());
    // A change in size or modification time gives a new key, so a rewritten file misses the cache
    // and is hashed again.
    const auto key = std::make_tuple(meta->device, meta->inode, meta->size, meta->modified_ns);
    if (auto known = m_known.find(key); known != m_known.end()) return known->second;
    auto hash = memory_hash_file_sha256(path);
    // Failures are not cached, so the next call tries again.
    if (!hash) return hash;
    // Only the latest file of each identity is worth keeping.
    std::erase_if(m_known, [&](const auto& entry) {
        return std::get<0>(entry.first) == meta->device && std::get<1>(entry.first) == meta->inode;
    });
    m_known.emplace(key, *hash);
    return hash;
}

// The size is checked first, so a wrong size never costs a hash read. Each check runs only when
// the signature gives its value. The hash comparison ignores ASCII case, so upper-case hex in a
// signature still matches.
Status memory_check_version(const Signature& signature, const OpenedModule& module, ModuleHashes& hashes) {
    if (signature.version.module_size && *signature.version.module_size != module.size)
        return make_error("module size " + std::to_string(module.size) + " does not match the signature (" +
                          std::to_string(*signature.version.module_size) + "): game version differs");
    if (signature.version.sha256) {
        auto hash = hashes.sha256(module.file);
        if (!hash) return make_error("module hash could not be read: " + hash.error());
        if (!ascii_iequals(*hash, *signature.version.sha256))
            return make_error("module hash does not match the signature: game version differs");
    }
    return success();
}

}  // namespace quorrel
