#pragma once
// Text templates in automation actions: "{game}: {title}" filled from the event that set the rule
// off and the current game. Pure functions; they cannot fail (unknown names become empty).
#include <string>

#include "bus/bus.h"
#include "util/json.h"

namespace re2 {
class RE2;
}

namespace quorrel {

// Every string inside `value` (at any depth; object keys excepted) with its placeholders filled.
// A replacement is never scanned again, so a title holding "{game}" stays literal.
Json automations_expand_template(const Json& value, const Event& event, const std::string& game);

// The action's field `key` expanded; empty when the field is missing, the action is not an
// object, or the expansion is not a string.
std::string automations_template_field(const Json& action, const char* key, const Event& event,
                                       const std::string& game);

// The text form of one JSON value: null empty, strings as they are, whole numbers below 1e15
// without a decimal point, everything else as compact JSON.
std::string automations_value_to_text(const Json& value);

// The placeholder pattern, compiled once for the process.
const re2::RE2& automations_template_regex();

// Walks `data` along a dotted path ("a.b" is key a then key b; no list indexing); nothing when a
// key is missing or a non-object is met on the way. Shared with the rule matcher.
const Json* automations_walk_path(const Json* data, const std::string& path);

}  // namespace quorrel
