#include "plugins/logrules/matching.h"

#include <re2/re2.h>

#include <charconv>

#include "text/utf8.h"

namespace quorrel {

namespace {

std::string_view group_text(const std::vector<re2::StringPiece>& groups, size_t index) {
    if (index >= groups.size() || groups[index].data() == nullptr) return {};
    return std::string_view(groups[index].data(), groups[index].size());
}

std::string_view placeholder_value(const re2::RE2& regex, const std::vector<re2::StringPiece>& groups,
                                   std::string_view name) {
    size_t number = 0;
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
    while (pos < pattern.size() &&
           placeholder.Match(pattern, pos, pattern.size(), re2::RE2::UNANCHORED, found, 2)) {
        size_t start = static_cast<size_t>(found[0].data() - pattern.data());
        out.append(pattern, pos, start - pos);
        out.append(placeholder_value(*rule.regex, groups, std::string_view(found[1].data(), found[1].size())));
        pos = start + found[0].size();
    }
    out.append(pattern, pos, std::string::npos);
    return utf8_cut(out, kLogTitleMaxChars);
}

}  // namespace

const re2::RE2& logrules_placeholder_regex() {
    static const re2::RE2 regex(R"(\{(\w+)\})", re2::RE2::Quiet);
    return regex;
}

std::optional<LogRuleHit> logrules_match_rule(const LogRule& rule, std::string_view line) {
    if (!rule.regex) return std::nullopt;
    const re2::RE2& regex = *rule.regex;
    if (rule.type.empty()) {
        if (!re2::RE2::PartialMatch(line, regex)) return std::nullopt;
        return LogRuleHit{"", "", rule.stat};
    }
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

}  // namespace quorrel
