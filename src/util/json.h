#pragma once
// The one JSON type of the program: objects keep their keys in insertion order, because the feed,
// the settings file and every event are written with their keys in a fixed order.
//
// Every JSON text from outside (game posts, WebSocket messages, HTTP replies, files) is read through
// json_parse: it refuses nesting deeper than k_json_max_depth while it reads, before any value is
// built. Deeply nested values are a stack hazard everywhere later (copies, comparisons and writers
// recurse), so they must never come into being.
#include <nlohmann/json.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

using Json = nlohmann::ordered_json;

// Arrays and objects inside one another; a value at exactly this depth is still accepted.
inline constexpr std::size_t k_json_max_depth = 128;

// Compact JSON text. Strings that are not valid UTF-8 are written with U+FFFD instead of throwing:
// text from games and peers must never bring a writer down.
std::string json_dump(const Json& value);
// Pretty form with the given indent (config.json uses 2).
std::string json_dump_pretty(const Json& value, int indent);

// Parses exactly one JSON value; nothing on any error, deeper nesting included (nothing throws).
std::optional<Json> json_parse(std::string_view text);
// The same with the reason of a failure: the reader's message without its "[json.exception...] "
// prefix (it names the line and column), or "nesting deeper than 128 levels".
Result<Json> json_parse_with_error(std::string_view text);

// Small typed readers that never throw: the value under `key` when `object` is an object holding
// that key with the wanted type.
const Json* json_find(const Json& object, std::string_view key);
std::optional<std::string> json_get_string(const Json& object, std::string_view key);
std::optional<bool> json_get_bool(const Json& object, std::string_view key);

}  // namespace quorrel
