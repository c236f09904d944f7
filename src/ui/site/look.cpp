#include "ui/site/look.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace quorrel {

namespace {

constexpr LookChoice kStyles[] = {
    {"", "Classic"},        {"street", "Street"},       {"sticker", "Stickers"},        {"premium", "Premium glass"},
    {"holo", "Holo foil"},  {"esports", "Esports broadcast"}, {"comic", "Comic panels"},
};
constexpr LookChoice kLayouts[] = {
    {"stack", "Stacked cards"}, {"compact", "Compact"}, {"mini", "Mini (one card at a time)"},
    {"ticker", "Ticker"},       {"hud", "HUD"},
};
constexpr LookChoice kCorners[] = {
    {"br", "Bottom right"}, {"bl", "Bottom left"}, {"tr", "Top right"}, {"tl", "Top left"},
};

Json text_or_null(const std::string& value, std::string_view fallback) {
    return value == fallback ? Json(nullptr) : Json(value);
}

// The member when it is a text of the table, else the fallback.
std::string pick(const Json& params, std::string_view key, std::span<const LookChoice> table,
                 std::string_view fallback) {
    auto text = json_get_string(params, key);
    if (text) {
        for (const LookChoice& choice : table)
            if (*text == choice.value) return *text;
    }
    return std::string(fallback);
}

// A number whose digits from_chars reads but whose magnitude a double cannot hold: true when it is
// too large (it stands for infinity), false when it is too small (it stands for zero). The rough
// power of ten is the place of the first non-zero digit plus the exponent; the limits (1e308 and
// 1e-324) are far enough apart that being off by one never matters.
bool magnitude_overflows(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long long place = 0;  // the power of ten of the first non-zero digit, plus one
    bool seen_point = false, seen_digit = false;
    long long integer_digits = 0, leading_fraction_zeros = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        char c = text[i];
        if (c == '.') {
            seen_point = true;
        } else if (!seen_point) {
            if (seen_digit || c != '0') {
                seen_digit = true;
                ++integer_digits;
            }
        } else if (!seen_digit) {
            if (c == '0')
                ++leading_fraction_zeros;
            else
                seen_digit = true;
        }
    }
    place = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
    if (i < text.size()) {
        std::string_view exponent = text.substr(i + 1);
        bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
        long long value = 0;
        auto [end, ec] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
        if (ec == std::errc::result_out_of_range) return !negative;
        place += negative ? -value : value;
    }
    return place > 0;
}

std::optional<double> read_decimal(std::string_view text) {
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus sign; a plus sign is as good as none.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const bool negative = digits.front() == '-';
        if (magnitude_overflows(digits)) return negative ? -HUGE_VAL : HUGE_VAL;
        return negative ? -0.0 : 0.0;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::span<const LookChoice> site_style_choices() { return kStyles; }
std::span<const LookChoice> site_layout_choices() { return kLayouts; }
std::span<const LookChoice> site_pos_choices() { return kCorners; }

Json site_look_params_json(const OverlayLook& look) {
    Json params = Json::object();
    params["size"] = look.size == 100 ? Json(nullptr) : Json(std::to_string(look.size));
    params["style"] = text_or_null(look.style, "");
    params["layout"] = text_or_null(look.layout, "stack");
    params["pos"] = text_or_null(look.pos, "br");
    return params;
}

int32_t site_size_from_text(std::string_view text) {
    if (text == "s") return 80;
    if (text == "m") return 100;
    if (text == "l") return 130;
    if (text == "xl") return 160;
    std::optional<double> value = read_decimal(text);
    // NaN fails this test too.
    if (!value || !(*value > 0)) return 100;
    // Rounded and clamped while still a double: only a value inside 50..250 becomes an integer.
    double rounded = std::round(*value / 5.0) * 5.0;
    rounded = std::fmin(std::fmax(rounded, 50.0), 250.0);
    return static_cast<int32_t>(rounded);
}

OverlayLook site_look_from_params(const Json& params) {
    OverlayLook look;
    auto size = json_get_string(params, "size");
    look.size = size ? site_size_from_text(*size) : 100;
    look.style = pick(params, "style", kStyles, "");
    look.layout = pick(params, "layout", kLayouts, "stack");
    look.pos = pick(params, "pos", kCorners, "br");
    return look;
}

std::string site_no_answer_text(std::string_view reason) {
    return "The website did not answer: " + std::string(reason);
}

Result<OverlayLook> site_read_answer(long status, std::string_view body) {
    if (status == 401) return make_error(std::string(kSiteTokenRefused));
    if (status != 200) return make_error("The website answered HTTP " + std::to_string(status));
    Result<Json> answer = json_parse_with_error(body);
    if (!answer) return make_error(answer.error());
    const Json* params = json_find(*answer, "params");
    if (params == nullptr || !params->is_object()) return make_error(std::string(kSiteUnexpectedAnswer));
    return site_look_from_params(*params);
}

}  // namespace quorrel
