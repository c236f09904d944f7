#pragma once
// The user's log rules: each one a regular expression with an event type, a title template and a
// counter name. User-written expressions run against every new log line, so a rule is accepted
// only when it is short, has no backreferences, does not nest an unbounded repetition inside
// another, has balanced parentheses, and compiles.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace re2 {
class RE2;
}

namespace quorrel {

inline constexpr size_t kLogRulesMax = 50;
inline constexpr size_t kLogRuleRegexMaxChars = 200;
inline constexpr size_t kLogRuleTypeMaxChars = 40;
inline constexpr size_t kLogRuleTitleMaxChars = 200;
inline constexpr size_t kLogRuleStatMaxChars = 40;

struct LogRule {
    std::string type;   // empty: the rule only counts
    std::string title;  // title template with {1} / {name} placeholders
    std::string stat;   // counter name; empty: no counter
    std::shared_ptr<const re2::RE2> regex;
};

struct LogRuleCheck {
    std::vector<LogRule> rules;       // accepted, in list order
    std::vector<std::string> errors;  // "rule {n}: {reason}", in list order
};

// Checks settings["rules"] (its first 50 elements). Never fails as a whole.
LogRuleCheck logrules_check_rules(const Json& settings);

// The reason a rule's expression is refused before compiling, or empty when the scan passes.
std::string logrules_scan_regex(std::string_view regex);

// The characters (code points) of `text` with the byte offset where each starts.
struct CharAt {
    char32_t c;
    size_t offset;
};
std::vector<CharAt> logrules_collect_chars(std::string_view text);

// Compiles a user expression quietly, accepting the (?<name>...) spelling of named groups. On
// failure: the first line of the compiler's error text, trimmed, or empty when it has none.
Result<std::shared_ptr<const re2::RE2>> logrules_compile(const std::string& text);

}  // namespace quorrel
