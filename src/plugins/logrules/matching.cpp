/*
 * Tries the accepted log rules against one line and renders each hit's title. logrules_match_rule
 * runs one rule's own search and fills the title's placeholders from its groups, and
 * logrules_collect_hits calls it for each rule in order. LogRuleMatcher puts every rule compiled
 * with the plain quiet options into one RE2::Set, scans a line once with it, and runs a rule's own
 * search again only when the set reports a match and the title needs groups. Rules outside the set
 * always search on their own, and a set scan that reports an error sets a flag that sends every
 * later line down the per-rule path.
 */
#include "plugins/logrules/matching.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <charconv>

#include "text/utf8.h"

namespace quorrel {

namespace {

std::string_view group_text(const std::vector<re2::StringPiece>& groups, size_t index) {
    // An index past the expression's groups, or a group that took no part in the match (null
    // data), gives empty text rather than an error.
    if (index >= groups.size() || groups[index].data() == nullptr) return {};
    return std::string_view(groups[index].data(), groups[index].size());
}

std::string_view placeholder_value(const re2::RE2& regex, const std::vector<re2::StringPiece>& groups,
                                   std::string_view name) {
    size_t number = 0;
    // A name that parses whole as a number picks a group by index: "{2}" gives groups[2]. Any
    // other name, such as "{user}", is looked up among the named groups.
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error == std::errc() && end == name.data() + name.size()) return group_text(groups, number);
    bool digits_only = name.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits_only) return {};  // a number too large for any group
    const auto& named = regex.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    if (it == named.end()) return {};
    return group_text(groups, static_cast<size_t>(it->second));
}

std::string render_title(const LogRule& rule, const std::vector<re2::StringPiece>& groups) {
    const std::string& pattern = rule.title.empty() ? rule.type : rule.title;
    const re2::RE2& placeholder = logrules_placeholder_regex();
    std::string out;
    re2::StringPiece found[2];
    size_t pos = 0;
    // Each placeholder found from pos onward is swapped for its group's text, and the text between
    // placeholders is copied as it stands. For example, "kill by {1}" with group 1 "Bob" gives
    // "kill by Bob", and a placeholder naming no group simply drops out.
    while (pos < pattern.size() &&
           placeholder.Match(pattern, pos, pattern.size(), re2::RE2::UNANCHORED, found, 2)) {
        size_t start = static_cast<size_t>(found[0].data() - pattern.data());
        out.append(pattern, pos, start - pos);
        out.append(placeholder_value(*rule.regex, groups, std::string_view(found[1].data(), found[1].size())));
        pos = start + found[0].size();
    }
    out.append(pattern, pos, std::string::npos);
    // The cut comes after rendering, so a long group value is what usually brings a title to the
    // limit.
    return utf8_cut(out, kLogTitleMaxChars);
}

// The combined scan must read each expression exactly as the rule's own search does.
bool same_options(const re2::RE2::Options& a, const re2::RE2::Options& b) {
    return a.encoding() == b.encoding() && a.posix_syntax() == b.posix_syntax() &&
           a.longest_match() == b.longest_match() && a.literal() == b.literal() && a.never_nl() == b.never_nl() &&
           a.dot_nl() == b.dot_nl() && a.never_capture() == b.never_capture() &&
           a.case_sensitive() == b.case_sensitive() && a.perl_classes() == b.perl_classes() &&
           a.word_boundary() == b.word_boundary() && a.one_line() == b.one_line() && a.max_mem() == b.max_mem();
}

}  // namespace

const re2::RE2& logrules_placeholder_regex() {
    // Built on first use and shared by every caller; the language makes the initialisation of a
    // function-local static happen once, even across threads.
    static const re2::RE2 regex(R"(\{(\w+)\})", re2::RE2::Quiet);
    return regex;
}

std::optional<LogRuleHit> logrules_match_rule(const LogRule& rule, std::string_view line) {
    if (!rule.regex) return std::nullopt;
    const re2::RE2& regex = *rule.regex;
    // A rule without a type only counts, so it needs no groups and the cheaper PartialMatch is
    // enough; its hit has an empty type and title.
    if (rule.type.empty()) {
        if (!re2::RE2::PartialMatch(line, regex)) return std::nullopt;
        return LogRuleHit{"", "", rule.stat};
    }
    // Slot 0 holds the whole match, hence one slot more than the number of capturing groups.
    std::vector<re2::StringPiece> groups(static_cast<size_t>(regex.NumberOfCapturingGroups()) + 1);
    if (!regex.Match(line, 0, line.size(), re2::RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size())))
        return std::nullopt;
    return LogRuleHit{rule.type, render_title(rule, groups), rule.stat};
}

std::vector<LogRuleHit> logrules_collect_hits(const std::vector<LogRule>& rules, std::string_view line) {
    std::vector<LogRuleHit> hits;
    for (const auto& rule : rules) {
        if (auto hit = logrules_match_rule(rule, line)) hits.push_back(std::move(*hit));
    }
    return hits;
}

struct LogRuleMatcher::Combined {
    re2::RE2::Set set{re2::RE2::Options(re2::RE2::Quiet), re2::RE2::UNANCHORED};
    std::vector<size_t> rule_of;  // set index -> rule index, ascending
    std::vector<bool> in_set;     // per rule
    // Per rule: the hit needs the match's groups. A counting rule, or a title without
    // placeholders, is complete once the combined scan says the rule matches.
    std::vector<bool> needs_groups;
};

LogRuleMatcher::LogRuleMatcher(std::vector<LogRule> rules) : m_rules(std::move(rules)) {
    auto combined = std::make_unique<Combined>();
    combined->in_set.assign(m_rules.size(), false);
    const re2::RE2::Options options(re2::RE2::Quiet);
    for (size_t i = 0; i < m_rules.size(); ++i) {
        const auto& regex = m_rules[i].regex;
        if (!regex || !same_options(regex->options(), options)) continue;
        // Add returns a negative index when the set refuses a pattern; that rule keeps in_set
        // false and does its own search. Accepted patterns get indices 0, 1, 2… in the order they
        // are added, so rule_of grows by one each time and stays ascending.
        const int index = combined->set.Add(regex->pattern(), nullptr);
        if (index < 0) continue;
        combined->rule_of.resize(static_cast<size_t>(index) + 1);
        combined->rule_of[static_cast<size_t>(index)] = i;
        combined->in_set[i] = true;
    }
    for (const auto& rule : m_rules) {
        const std::string& pattern = rule.title.empty() ? rule.type : rule.title;
        // Groups are needed only when the rule has a type and its template holds a placeholder:
        // "died" needs none, "died to {1}" does.
        combined->needs_groups.push_back(!rule.type.empty() &&
                                         re2::RE2::PartialMatch(pattern, logrules_placeholder_regex()));
    }
    // When no rule joined the set, or the set does not compile, m_combined stays null and
    // collect_hits always uses the per-rule path.
    if (!combined->rule_of.empty() && combined->set.Compile()) m_combined = std::move(combined);
}

LogRuleMatcher::~LogRuleMatcher() = default;

std::vector<LogRuleHit> LogRuleMatcher::collect_hits(std::string_view line) const {
    // Relaxed order is enough because the flag guards no other data: a line that reads the old
    // value just tries the set once more.
    if (!m_combined || m_combined_failed.load(std::memory_order_relaxed)) return logrules_collect_hits(m_rules, line);
    std::vector<int> matched;
    re2::RE2::Set::ErrorInfo error{re2::RE2::Set::kNoError};
    // Match returning false with kNoError only means that no rule matched; only a real error kind
    // means the scan itself failed.
    if (!m_combined->set.Match(re2::StringPiece(line.data(), line.size()), &matched, &error) &&
        error.kind != re2::RE2::Set::kNoError) {
        // The combined automaton outgrew its memory budget: these rules search one by one from now on.
        m_combined_failed.store(true, std::memory_order_relaxed);
        return logrules_collect_hits(m_rules, line);
    }
    // Sorting lets one cursor walk the matched set indices alongside the rules, since rule_of
    // ascends. For example, with rules 0 and 2 at set indices 0 and 1, a result {1,0} sorts to
    // {0,1}; rule 0 takes 0 and rule 2 takes 1.
    std::sort(matched.begin(), matched.end());
    std::vector<LogRuleHit> hits;
    size_t next = 0;
    for (size_t i = 0; i < m_rules.size(); ++i) {
        if (m_combined->in_set[i]) {
            // A rule in the set that the scan did not report cannot match the line, so it is
            // skipped without its own search.
            if (next >= matched.size() || m_combined->rule_of[static_cast<size_t>(matched[next])] != i) continue;
            ++next;
            if (!m_combined->needs_groups[i]) {
                const LogRule& rule = m_rules[i];
                // No groups are passed because this template holds no placeholder, so it renders
                // as written.
                hits.push_back(LogRuleHit{rule.type, rule.type.empty() ? "" : render_title(rule, {}), rule.stat});
                continue;
            }
        }
        // Reached by rules outside the set and by matched rules whose titles need groups.
        if (auto hit = logrules_match_rule(m_rules[i], line)) hits.push_back(std::move(*hit));
    }
    return hits;
}

}  // namespace quorrel
