#pragma once
// Trying the accepted log rules against one line: which rules match, with their rendered titles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/logrules/rules.h"

namespace quorrel {

inline constexpr size_t kLogLineMaxChars = 2000;
inline constexpr size_t kLogTitleMaxChars = 120;

struct LogRuleHit {
    std::string type;
    std::string title;  // at most 120 characters
    std::string stat;
};

// "\{(\w+)\}": a placeholder in a title template.
const re2::RE2& logrules_placeholder_regex();

// The first match of the rule's expression anywhere in `line`, with the title rendered from the
// template (the rule's title, or its type when the title is empty): {0} is the whole match, {n} the
// n-th group, {name} the named group; a group that does not exist or took no part gives empty text.
std::optional<LogRuleHit> logrules_match_rule(const LogRule& rule, std::string_view line);

// Every rule, in rule order.
std::vector<LogRuleHit> logrules_collect_hits(const std::vector<LogRule>& rules, std::string_view line);

}  // namespace quorrel
