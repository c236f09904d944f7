#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorrel {

using VersionNumber = std::array<uint64_t, 3>;

// A version text is exactly three parts separated by "."; each part is decimal digits (one leading
// "+" allowed) whose value fits in 64 bits. Anything else ("0.5", "0.5.0.1", "0..1", "0.5.0-beta")
// is not a version.
std::optional<VersionNumber> parse_version(std::string_view text);

// Whether `candidate` is newer than `current`, comparing the parts as numbers, first part first.
bool is_newer_version(const VersionNumber& candidate, const VersionNumber& current);

}  // namespace quorrel
