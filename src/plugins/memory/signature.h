#pragma once
// Signature files: what the memory reader reads from one offline game. A user or a signature author
// places them, as JSON, in the "memory" folder of the configuration folder; one file describes one
// game program: its executable, the module every pointer path starts from, the game version it fits
// (module size and/or SHA-256 of the module file), the poll interval and up to 64 values, each with
// a pointer path, a type and how it is shown (statistic, event, or both).
//
// The files come from outside, so every field is checked and every problem of a file is reported in
// one error line; a file with any problem is not used at all. The folder is read once, when the
// plugin starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace re2 {
class RE2;
}

namespace quorrel {

// The one-byte codes are those of the file format's type table.
enum class ValueType : uint8_t { I32 = 0, U32 = 1, F32 = 2, F64 = 3, U8 = 4, Bool = 5, String = 6 };

inline constexpr size_t k_memory_max_values = 64;
inline constexpr size_t k_memory_max_path = 8;
inline constexpr uint64_t k_memory_max_len = 256;
inline constexpr uint64_t k_memory_default_len = 32;
inline constexpr uint64_t k_memory_min_poll_ms = 50;
inline constexpr uint64_t k_memory_max_poll_ms = 60000;
inline constexpr uint64_t k_memory_default_poll_ms = 250;

struct SignatureValue {
    std::string name;  // as written (not trimmed)
    ValueType type = ValueType::I32;
    std::vector<uint64_t> path;        // 1 to 8 offsets, each below 2^53
    std::optional<uint64_t> len;       // strings only, 1 to 256
    std::optional<std::string> stat;   // statistic label
    std::optional<std::string> event;  // event type
    bool on_increase = false;          // events only when the number grows (else on any change)
    std::optional<std::string> title;  // event title; the name when none
};

struct SignatureVersion {
    std::optional<uint64_t> module_size;
    std::optional<std::string> sha256;  // 64 hex digits as written; compared ignoring case
};

struct Signature {
    std::string name;    // as written; shown in status lines
    std::string exe;     // as written; keys the reader, its state and its statistics
    std::string module;  // the exe when the file names none
    SignatureVersion version;
    uint64_t poll_ms = k_memory_default_poll_ms;
    std::vector<SignatureValue> values;
};

struct SignatureLoad {
    std::vector<Signature> signatures;  // valid files, in load order
    std::vector<std::string> errors;    // "{file name}: {problems}", one per rejected file
};

// Every ".json" file of `folder` in byte order of the names. Never fails: a missing folder gives
// nothing, and every problem becomes an error line.
SignatureLoad memory_load_signatures(const std::filesystem::path& folder);

// Whether a folder entry of this name is read as a signature file: at least 5 characters, ending in
// ".json" in lower case. Whether it is a file is not asked (a folder fails to read and says so).
bool memory_is_signature_file(std::string_view file_name);

// The type of a name as written in a file (exact case), or nothing.
std::optional<ValueType> memory_value_type_code(std::string_view name);
// "i32", "u32", ...
const char* memory_value_type_name(ValueType type);

// The signature a file's text describes, or its problems joined with "; ".
Result<Signature> memory_parse_signature(std::string_view text);
// The same for a parsed document.
Result<Signature> memory_signature_from_json(const Json& document);

// The file format's patterns, compiled once and shared.
const re2::RE2& memory_exe_name_regex();
const re2::RE2& memory_module_name_regex();
const re2::RE2& memory_sha256_regex();
const re2::RE2& memory_event_type_regex();

}  // namespace quorrel
