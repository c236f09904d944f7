/*
 * Checks the user's list of rules from the settings and compiles the rules it accepts.
 * logrules_check_rules goes through the elements in order, up to kLogRulesMax. It refuses an
 * element with a "rule N: " reason when its regex is missing, too long, fails the structure scan
 * of logrules_scan_regex or fails to compile; otherwise it builds a LogRule with its type, title
 * and stat each cut to a limit. Unknown keys are added to a refusal, or kept as a note for an
 * accepted rule. logrules_compile rewrites "(?<name>" groups before compiling, and
 * logrules_status_suffix packs the errors and notes into a short bracketed tail for the status
 * line.
 */
#include "plugins/logrules/rules.h"

#include <re2/re2.h>

#include <optional>

#include "text/unicode.h"
#include "text/utf8.h"
#include "util/strings.h"
#include "util/json_values.h"

namespace quorrel {

namespace {

// An unbounded repetition right at the start of `rest`: "+", "*" or "{n,}".
const re2::RE2& logrules_quantifier_regex() {
    // The ^ anchor looks only at the text right after a closing group or at an opening brace;
    // bounded forms such as "?", "{3}" or "{2,5}" do not match.
    static const re2::RE2 regex(R"(^(?:[+*]|\{\d+,\}))", re2::RE2::Quiet);
    return regex;
}

bool unbounded_repetition_at(std::string_view rest) {
    return re2::RE2::PartialMatch(rest, logrules_quantifier_regex());
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// "(?<name>" becomes "(?P<name>", which the regular expression library understands; escapes,
// bracket classes and look-behinds ("(?<=", "(?<!") are left alone.
std::string rewrite_named_groups(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    bool in_class = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        out.push_back(c);
        // The escaped character is copied with its backslash and skipped, so "\(?<" is never
        // rewritten.
        if (c == '\\') {
            if (i + 1 < text.size()) out.push_back(text[++i]);
            continue;
        }
        // Inside a bracket class "(" is a literal, so nothing is rewritten until the "]" that
        // closes the class.
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
        } else if (c == '(' && text.substr(i + 1, 2) == "?<" && i + 3 < text.size() && is_name_start(text[i + 3])) {
            out += "?P<";
            i += 2;
        }
    }
    return out;
}

std::string first_line_trimmed(const std::string& text) {
    // With no line break, end is npos and substr keeps the whole error text.
    size_t end = text.find_first_of("\r\n");
    return std::string(trim_unicode_whitespace(std::string_view(text).substr(0, end)));
}

bool is_rule_key(std::string_view key) { return key == "regex" || key == "type" || key == "title" || key == "stat"; }

// The keys of a rule object that no rule knows, named for the user: unknown key "pattern", or
// unknown keys "a", "b", "c" and 2 more. Empty when there are none.
std::string unknown_keys_text(const Json& element) {
    if (!element.is_object()) return {};
    std::vector<std::string> named;
    size_t count = 0;
    for (auto it = element.begin(); it != element.end(); ++it) {
        if (is_rule_key(it.key())) continue;
        // Every unknown key is counted, but only the first kLogRuleUnknownKeysNamed are quoted;
        // the remainder feeds the "and N more" count.
        if (++count <= kLogRuleUnknownKeysNamed)
            named.push_back(json_dump(Json(utf8_cut(it.key(), kLogRuleKeyShownChars))));
    }
    if (count == 0) return {};
    std::string text = count == 1 ? "unknown key " : "unknown keys ";
    for (size_t i = 0; i < named.size(); ++i) text += (i == 0 ? "" : ", ") + named[i];
    if (count > named.size()) text += " and " + std::to_string(count - named.size()) + " more";
    return text;
}

// Why a rule has no expression to check: none given, or one that is not a non-empty text.
std::optional<std::string> missing_regex_reason(const Json& element) {
    // An element that is not an object is refused as "empty", just as an empty regex string is.
    if (!element.is_object()) return "empty";
    const Json* regex = json_find(element, "regex");
    if (regex == nullptr) return "no regex";
    if (!regex->is_string() || regex->get_ref<const std::string&>().empty()) return "empty";
    return std::nullopt;
}

}  // namespace

std::vector<CharAt> logrules_collect_chars(std::string_view text) {
    std::vector<CharAt> out;
    out.reserve(text.size());
    size_t offset = 0;
    while (offset < text.size()) {
        Utf8Step step = utf8_decode_next(text.substr(offset));
        // Each code point keeps its byte offset so that the scan can hand the original text from
        // that point to the quantifier regex.
        out.push_back({step.code_point, offset});
        offset += step.length;
    }
    return out;
}

std::string logrules_scan_regex(std::string_view regex) {
    std::vector<CharAt> chars = logrules_collect_chars(regex);
    // Each flag records whether its group holds something that repeats or alternates. A group
    // whose flag is set and that is followed by an unbounded quantifier is refused, as in "(a+)+"
    // or "(a|b)*"; "(ab)+" passes because nothing inside it repeats.
    std::vector<bool> repeats{false};  // one flag per open group; the first is the top level
    bool in_class = false;
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i].c;
        if (c == U'\\') {
            if (i + 1 < chars.size()) {
                char32_t next = chars[i + 1].c;
                // \k and \1 to \9 are refused as backreferences before any compile is tried.
                if (next == U'k' || (next >= U'1' && next <= U'9')) return "backreferences are not allowed";
            }
            ++i;  // an escape never opens, closes or repeats anything
            continue;
        }
        if (in_class) {
            if (c == U']') in_class = false;
            continue;
        }
        switch (c) {
            case U'[':
                in_class = true;
                break;
            case U'(':
                repeats.push_back(false);
                break;
            case U')': {
                // Only the top-level flag left means this ")" has no matching "(".
                if (repeats.size() == 1) return "unbalanced )";
                bool group = repeats.back();
                repeats.pop_back();
                // ")" is one byte, so after is the byte offset just past it.
                size_t after = chars[i].offset + 1;
                bool quantified = unbounded_repetition_at(regex.substr(after));
                if (group && quantified) return "nested quantifier (a+)+ is not allowed";
                // A repeating group, or one that is itself quantified, marks its enclosing group
                // as well. Tracing "((a+))+": the "+" marks the inner group, the inner ")" passes
                // the mark outward, and the outer ")" followed by "+" is refused.
                if (group || quantified) repeats.back() = true;
                break;
            }
            case U'*':
            case U'+':
            case U'|':
                repeats.back() = true;
                break;
            case U'{':
                // "{" marks the group only when it starts an unbounded "{n,}".
                if (unbounded_repetition_at(regex.substr(chars[i].offset))) repeats.back() = true;
                break;
            default:
                break;
        }
    }
    // Flags left above the top level belong to groups that were never closed.
    if (repeats.size() > 1) return "unbalanced (";
    return {};
}

Result<std::shared_ptr<const re2::RE2>> logrules_compile(const std::string& text) {
    // Quiet stops RE2 from logging the error itself; the text comes back through the Result
    // instead.
    auto regex = std::make_shared<const re2::RE2>(rewrite_named_groups(text), re2::RE2::Quiet);
    if (regex->ok()) return std::shared_ptr<const re2::RE2>(regex);
    return make_error(first_line_trimmed(regex->error()));
}

LogRuleCheck logrules_check_rules(const Json& settings) {
    LogRuleCheck check;
    const Json* rules = json_find(settings, "rules");
    if (!rules || !rules->is_array()) return check;
    // Elements past kLogRulesMax are neither checked nor reported.
    size_t count = std::min(rules->size(), kLogRulesMax);
    for (size_t i = 0; i < count; ++i) {
        const Json& element = (*rules)[i];
        // Numbering counts from 1 over every element, refused ones included, so "rule 3" is always
        // the third element in the settings.
        const std::string number = "rule " + std::to_string(i + 1) + ": ";
        const std::string unknown = unknown_keys_text(element);
        auto refuse = [&](const std::string& reason) {
            check.errors.push_back(number + reason + (unknown.empty() ? "" : " (" + unknown + ")"));
        };
        if (auto reason = missing_regex_reason(element)) {
            refuse(*reason);
            continue;
        }
        // missing_regex_reason has already checked that this key exists and holds a non-empty
        // string.
        const std::string& regex_text = json_find(element, "regex")->get_ref<const std::string&>();
        if (utf8_length(regex_text) > kLogRuleRegexMaxChars) {
            refuse("longer than " + std::to_string(kLogRuleRegexMaxChars) + " characters");
            continue;
        }
        // The structure scan runs before compiling, so its reasons take precedence over RE2's own
        // error for the same text.
        if (std::string reason = logrules_scan_regex(regex_text); !reason.empty()) {
            refuse(reason);
            continue;
        }
        auto compiled = logrules_compile(regex_text);
        if (!compiled) {
            refuse(compiled.error().empty() ? "invalid regex" : compiled.error());
            continue;
        }
        LogRule rule;
        const Json* type = json_find(element, "type");
        const Json* title = json_find(element, "title");
        const Json* stat = json_find(element, "stat");
        if (type) rule.type = json_str_chars(*type, kLogRuleTypeMaxChars);
        if (title) rule.title = utf8_cut(json_to_text(*title), kLogRuleTitleMaxChars);
        if (stat) rule.stat = json_str_chars(*stat, kLogRuleStatMaxChars);
        rule.regex = std::move(compiled).value();
        check.rules.push_back(std::move(rule));
        // A rule with unknown keys is still accepted; the keys are only reported as a note.
        if (!unknown.empty()) check.notes.push_back(number + unknown);
    }
    return check;
}

namespace {

// The first kStatusShown texts joined with "; ", then "and N more" for the rest: the card's one line
// cannot hold fifty reasons, and the full list is on standard error.
constexpr std::size_t kStatusShown = 2;

std::string first_few(const std::vector<std::string>& texts) {
    std::string out;
    // For example, the errors A, B and C give "A; B; and 1 more".
    for (std::size_t i = 0; i < texts.size() && i < kStatusShown; ++i) out += (i ? "; " : "") + texts[i];
    if (texts.size() > kStatusShown) out += "; and " + std::to_string(texts.size() - kStatusShown) + " more";
    return out;
}

}  // namespace

std::string logrules_status_suffix(const LogRuleCheck& check) {
    std::string inside;
    if (!check.errors.empty())
        inside = count_text(check.errors.size(), "rule", "rules") + " rejected: " + first_few(check.errors);
    if (!check.notes.empty()) inside += (inside.empty() ? "" : "; ") + first_few(check.notes);
    // Nothing to report gives an empty suffix, so the status line gets no empty brackets.
    return inside.empty() ? std::string() : " (" + inside + ")";
}

}  // namespace quorrel
