#pragma once
// The automation rule format and its check. Rules are checked once when the automations plugin
// starts; a rule that fails is skipped as a whole and every problem in it becomes one plain
// sentence ("rule 3: do must list 1-10 actions") for the plugin's status line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace quorrel {

// The rule as given (unchanged) when it passes; else the messages in the order the checks ran.
struct RuleCheck {
    std::optional<Json> rule;
    std::vector<std::string> messages;
    bool ok() const { return rule.has_value(); }
};

RuleCheck automations_validate_rule(const Json& rule, uint64_t position);

// Text: a JSON string of 1 to 1999 code points.
bool automations_is_text(const Json* value);
// Identifier: 1 to 64 ASCII letters, digits or hyphens.
bool automations_is_id(const Json* value);

// The URL check's message, else "body must be an object or text" for a body that is neither,
// else nothing.
std::optional<std::string> automations_check_webhook_body(const std::optional<std::string>& url_outcome,
                                                          const Json& action);

std::string automations_message(const char* text);

}  // namespace quorrel
