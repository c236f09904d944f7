#pragma once
// The one JSON type of the program: objects keep their keys in insertion order, because the feed,
// the settings file and every event are written with their keys in a fixed order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

using Json = nlohmann::ordered_json;

// Compact JSON text. Strings that are not valid UTF-8 are written with U+FFFD instead of throwing:
// text from games and peers must never bring a writer down.
std::string json_dump(const Json& value);
// Pretty form with the given indent (config.json uses 2).
std::string json_dump_pretty(const Json& value, int indent);

// Parses exactly one JSON value; nothing on any error (no exception escapes).
std::optional<Json> json_parse(std::string_view text);

// Small typed readers that never throw: the value under `key` when `object` is an object holding
// that key with the wanted type.
const Json* json_find(const Json& object, std::string_view key);
std::optional<std::string> json_get_string(const Json& object, std::string_view key);
std::optional<bool> json_get_bool(const Json& object, std::string_view key);

}  // namespace quorrel
