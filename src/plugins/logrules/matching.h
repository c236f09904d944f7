#pragma once
// Trying the accepted log rules against one line: which rules match, with their rendered titles.
#include <atomic>
#include <memory>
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

// The rules prepared for a stream of lines, with the same hits as logrules_collect_hits. Most log
// lines match no rule, and trying each rule's own search costs one scan of the line per rule: here
// one combined scan first tells which rules match, and only those search again for their groups.
// A rule whose expression cannot join the combined scan, or a scan that runs out of memory, falls
// back to the rule's own search, so the hits never depend on the shortcut.
class LogRuleMatcher {
public:
    explicit LogRuleMatcher(std::vector<LogRule> rules);
    ~LogRuleMatcher();
    LogRuleMatcher(const LogRuleMatcher&) = delete;
    LogRuleMatcher& operator=(const LogRuleMatcher&) = delete;

    std::vector<LogRuleHit> collect_hits(std::string_view line) const;

private:
    struct Combined;
    std::vector<LogRule> m_rules;
    std::unique_ptr<Combined> m_combined;  // none: every rule searches on its own
    mutable std::atomic<bool> m_combined_failed{false};
};

}  // namespace quorrel
