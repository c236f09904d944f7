/*
 * Converts between JSON values and doubles, non-negative counts and display text, and returns
 * null, empty text or nothing for kinds a function does not take.
 */
#include "util/json_values.h"

#include <cmath>
#include <cstdint>

#include "text/utf8.h"

namespace quorrel {

Json json_number_from_f64(double x) {
    if (!std::isfinite(x)) return nullptr;
    // 9e15 rather than 2^53: a limit a person can read, still inside the exact integer range.
    if (x == std::trunc(x) && std::fabs(x) < 9e15) {
        // Negative whole values become signed and the rest unsigned, so 12.0 is stored as the
        // unsigned integer 12.
        if (x < 0) return static_cast<int64_t>(x);
        return static_cast<uint64_t>(x);  // -0.0 lands here and gives 0
    }
    return x;
}

std::string json_to_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

std::optional<uint64_t> json_non_negative_whole(const Json& value) {
    // Unsigned is checked first because nlohmann also reports an unsigned value as
    // is_number_integer.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const int64_t signed_value = value.get<int64_t>();
        if (signed_value >= 0) return static_cast<uint64_t>(signed_value);
    }
    return std::nullopt;
}

std::string json_str_chars(const Json& value, std::size_t max_chars) {
    if (!value.is_string()) return {};
    // get_ref hands the stored string over without copying it before the cut.
    return utf8_cut(value.get_ref<const std::string&>(), max_chars);
}

std::optional<std::string> json_display_text(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) {
        const double x = value.get<double>();
        // The 1e15 bound keeps the int64_t cast exact, and values such as 2.5 or 1e20 go to
        // json_dump instead.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) {
            return std::to_string(static_cast<int64_t>(x));
        }
        return json_dump(value);
    }
    return std::nullopt;
}

}  // namespace quorrel
