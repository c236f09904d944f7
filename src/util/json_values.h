#pragma once
// Conversions between JSON values and numbers or text that the game readers share when they turn a
// game's data into statistics and event texts. None of them fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/json.h"

namespace quorrel {

// NaN and infinities give null; a whole value below 9e15 in magnitude gives an integer (so 12.0 is
// shown as 12, and -0.0 as 0); anything else stays a floating-point number.
Json json_number_from_f64(double x);

// null gives empty text, a string its own text (no quotes), anything else its compact JSON text.
std::string json_to_text(const Json& value);

// The value when it is a JSON integer of 0 or more (written without a fraction or exponent, as
// settings files and website lists write whole numbers); none for anything else, 12.0 included.
std::optional<uint64_t> json_non_negative_whole(const Json& value);

// The first `max_chars` characters (code points) of a string; any other kind gives empty text.
std::string json_str_chars(const Json& value, std::size_t max_chars);

// How a value reads in a stats line: true/false, a whole number below 1e15 in magnitude as plain
// digits, another number as the JSON writer writes it, a string as itself; nothing for null, an
// array or an object.
std::optional<std::string> json_display_text(const Json& value);

}  // namespace quorrel
