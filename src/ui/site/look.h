#pragma once
// The overlay look kept on the user's website account (style, layout, corner, size), the value
// tables the window shows it with, the params object a save sends, and the reading of the
// website's answer. The answer comes from outside: whatever it holds, a look read from it always
// carries values of the tables and a size from 50 to 250.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

struct OverlayLook {
    std::string style;            // "" is Classic
    std::string layout = "stack";
    std::string pos = "br";
    int32_t size = 100;           // percent, a multiple of 5 from 50 to 250
    bool operator==(const OverlayLook&) const = default;
};

struct LookChoice {
    const char* value;
    const char* label;
};
std::span<const LookChoice> site_style_choices();
std::span<const LookChoice> site_layout_choices();
std::span<const LookChoice> site_pos_choices();

// {"size", "style", "layout", "pos"}, each null when it holds its default; the size as a decimal
// text ("120").
Json site_look_params_json(const OverlayLook& look);

// The overlay size from the account's "size" text: "s", "m", "l", "xl" by name, an empty text
// 100, any other text read as a decimal number (sign, fraction, exponent, inf, nan) and, when
// above 0, rounded to a multiple of 5 and clamped to 50..250 in double precision (so "inf" and
// "1e400" give 250); what does not read, or is not above 0, gives 100.
int32_t site_size_from_text(std::string_view text);

// The look from the answer's "params" object; a member that is absent, of another kind or not in
// its table gives its default.
OverlayLook site_look_from_params(const Json& params);

// The error texts of an account call.
inline constexpr std::string_view kSiteTokenRefused =
    "The website did not accept this token. Create a new one in the website's account menu, Agents.";
inline constexpr std::string_view kSiteUnexpectedAnswer = "Unexpected answer from the website";
std::string site_no_answer_text(std::string_view reason);

// The look an answer with this status and body carries, or the error text to show.
Result<OverlayLook> site_read_answer(long status, std::string_view body);

}  // namespace quorrel
