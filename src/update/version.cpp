/*
 * Reads exactly three dot-separated decimal parts into a VersionNumber, with each part checked by
 * parse_part, and orders two such triples part by part.
 */
#include "update/version.h"

#include <charconv>

namespace quorrel {

namespace {
std::optional<uint64_t> parse_part(std::string_view part) {
    // Only one leading "+" is dropped, and "+" alone is then empty and fails.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;  // too large for 64 bits
    return value;
}
}  // namespace

std::optional<VersionNumber> parse_version(std::string_view text) {
    VersionNumber version{};
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;  // too few or too many parts
        auto value = parse_part(part);
        if (!value) return std::nullopt;
        version[i] = *value;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

bool is_newer_version(const VersionNumber& candidate, const VersionNumber& current) {
    for (size_t i = 0; i < 3; ++i)
        if (candidate[i] != current[i]) return candidate[i] > current[i];
    return false;
}

}  // namespace quorrel
