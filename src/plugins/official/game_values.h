#pragma once
// Reading rules shared by the game-state mappings: game payloads are untrusted JSON in which any
// member may be missing or of another type, so every read has a fixed fallback instead of failing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quorrel::game_values {

// The member at `path` below `root` (objects only), or nullptr when any step is missing.
const Json* at(const Json& root, std::initializer_list<std::string_view> path);

// A JSON number as a double; missing, non-numbers and non-finite values read as 0.
double number(const Json* value);
// A non-negative whole number (an integer, or a float with no fraction) that fits 64 bits;
// nothing for anything else.
std::optional<uint64_t> unsigned_whole(const Json* value);
// True when `value` is a JSON number (of any kind).
bool is_number(const Json* value);
// Present ("truthy"): not missing, null, false, a number equal to 0 or the empty string.
bool present(const Json* value);
// The first `max_chars` code points of a JSON string; anything else gives the empty text.
std::string text_chars(const Json* value, std::size_t max_chars);
// Null gives the empty text, a string its content, anything else its compact JSON text.
std::string value_text(const Json* value);
// An integer when whole and below 9e15 in magnitude, else a float; NaN and infinities give null.
Json number_json(double value);
// Shortest decimal text that reads back as the same double; whole values print without a point.
std::string number_text(double value);
// Two values compared as JSON (type and content); two missing values are equal.
bool same(const Json* a, const Json* b);

}  // namespace quorrel::game_values

namespace quorrel {

// The parts that are not empty, in their order (a song's author and name, a map's artist and
// title), so that joining them leaves no stray separator.
std::vector<std::string> collect_nonempty_parts(std::initializer_list<std::string_view> parts);
// The parts joined with `separator` ("" for none, the part itself for one).
std::string join_parts(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace quorrel
