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

// A rule's keys: "regex", "type", "title" and "stat". Any other key is a mistake the rule check
// names (a rule written with "pattern" for "regex", a "titel"), at most this many of them per rule,
// each cut to this many characters.
inline constexpr size_t kLogRuleUnknownKeysNamed = 3;
inline constexpr size_t kLogRuleKeyShownChars = 40;

struct LogRuleCheck {
    std::vector<LogRule> rules;       // accepted, in list order
    std::vector<std::string> errors;  // refused: "rule {n}: {reason}", in list order
    // Accepted, but with keys the rules do not know, as rule {n}: unknown key "{key}", in list
    // order. Such a rule still runs as it did; the note only tells that the key is ignored.
    std::vector<std::string> notes;
};

// Checks settings["rules"] (its first 50 elements). Never fails as a whole. A refused rule object
// with keys the rules do not know names them after its reason: "rule 1: no regex (unknown key
// "pattern")".
LogRuleCheck logrules_check_rules(const Json& settings);

// What the "reading" status adds about the rules: the number refused, each refused rule with its
// reason, then the unknown-key notes, each list cut after two ("; and N more"), as
// " (1 rule rejected: rule 2: empty; rule 3: unknown key "titel")"; empty when every rule is as it
// should be.
std::string logrules_status_suffix(const LogRuleCheck& check);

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
