// Reading the signature folder: which entries are signature files, in which order, and one error
// line per file that cannot be used.
#include <algorithm>
#include <system_error>

#include "platform/files.h"
#include "plugins/memory/signature.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Far above any real signature (64 values), small enough that a stray file cannot exhaust memory.
constexpr size_t k_max_signature_bytes = 4u << 20;

struct FolderEntry {
    std::string name;                 // as text, for the order and the error lines
    std::filesystem::path file_name;  // as the file system has it, for reading
};

std::vector<FolderEntry> signature_entries(const std::filesystem::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path file_name = it->path().filename();
        std::string name = utf8_sanitize(file_name.native());
        if (memory_is_signature_file(name)) entries.push_back({std::move(name), file_name});
    }
    // Byte order: upper-case names first, a prefix before the longer name.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

Result<Signature> load_one(const std::filesystem::path& path) {
    auto text = read_file(path, k_max_signature_bytes + 1);
    if (!text) return make_error(text.error());
    if (text->size() > k_max_signature_bytes) return make_error("file is larger than 4 MiB");
    if (!utf8_is_valid(*text)) return make_error("file is not valid UTF-8");
    return memory_parse_signature(*text);
}

}  // namespace

bool memory_is_signature_file(std::string_view file_name) {
    return utf8_length(file_name) >= 5 && file_name.ends_with(".json");
}

SignatureLoad memory_load_signatures(const std::filesystem::path& folder) {
    SignatureLoad load;
    for (const auto& entry : signature_entries(folder)) {
        auto signature = load_one(folder / entry.file_name);
        if (signature) {
            load.signatures.push_back(std::move(signature).value());
        } else {
            load.errors.push_back(entry.name + ": " + signature.error());
        }
    }
    return load;
}

}  // namespace quorrel
