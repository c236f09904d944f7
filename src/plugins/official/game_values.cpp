/*
 * Lenient readers over untrusted JSON: each takes a pointer that may be null, usually from at(),
 * and returns a fixed default for missing or mistyped input instead of failing. Two helpers drop
 * empty parts and join the rest, so joined labels have no stray separators.
 */
#include "plugins/official/game_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "util/json_values.h"

namespace quorrel::game_values {

const Json* at(const Json& root, std::initializer_list<std::string_view> path) {
    const Json* current = &root;
    for (std::string_view key : path) {
        // The walk stops at the first missing key.
        current = json_find(*current, key);
        if (current == nullptr) return nullptr;
    }
    return current;
}

double number(const Json* value) {
    if (value == nullptr || !value->is_number()) return 0.0;
    double d = value->get<double>();
    return std::isfinite(d) ? d : 0.0;
}

std::optional<uint64_t> unsigned_whole(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (auto whole = json_non_negative_whole(*value)) return whole;
    // Handles only floats that json_non_negative_whole did not accept: 3.0 becomes 3, while 3.5
    // and -1.0 give nothing.
    if (value->is_number_float()) {
        double d = value->get<double>();
        // 2^64 is the first double above the range.
        if (!std::isfinite(d) || d < 0 || std::trunc(d) != d || d >= 18446744073709551616.0) return std::nullopt;
        return static_cast<uint64_t>(d);
    }
    return std::nullopt;
}

bool is_number(const Json* value) { return value != nullptr && value->is_number(); }

bool present(const Json* value) {
    if (value == nullptr || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Both 0.0 and -0.0 read as not present.
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    return true;
}

std::string text_chars(const Json* value, std::size_t max_chars) {
    return value == nullptr ? std::string() : json_str_chars(*value, max_chars);
}

std::string value_text(const Json* value) { return value == nullptr ? std::string() : json_to_text(*value); }

Json number_json(double value) { return json_number_from_f64(value); }

std::string number_text(double value) {
    // 9e15 is below 2^53, so the cast is exact: 42.0 prints as "42", and 0.5 goes through to_chars
    // as "0.5".
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9e15)
        return std::to_string(static_cast<int64_t>(value));
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool same(const Json* a, const Json* b) {
    // A missing value equals only another missing value.
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
}

}  // namespace quorrel::game_values

namespace quorrel {

std::vector<std::string> collect_nonempty_parts(std::initializer_list<std::string_view> parts) {
    std::vector<std::string> kept;
    // For {"", "Song"} only "Song" is kept.
    for (std::string_view part : parts)
        if (!part.empty()) kept.emplace_back(part);
    return kept;
}

std::string join_parts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

}  // namespace quorrel
