// The checks every user rule passes before it may run against log lines.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "plugins/logrules/rules.h"

namespace quorrel {
namespace {

// Wraps a rule list as the settings object that logrules_check_rules reads.
Json rules_of(Json list) { return Json{{"rules", std::move(list)}}; }

// The refusal reason of one rule, or "" when it is accepted.
std::string reason_for(const Json& element) {
    // A refused element must leave no rule behind, and its error must carry the 1-based prefix
    // "rule 1: ".
    LogRuleCheck check = logrules_check_rules(rules_of(Json::array({element})));
    if (check.errors.empty()) return "";
    EXPECT_TRUE(check.rules.empty());
    const std::string prefix = "rule 1: ";
    EXPECT_EQ(check.errors[0].substr(0, prefix.size()), prefix);
    return check.errors[0].substr(prefix.size());
}

std::string reason_for_regex(const std::string& regex) { return reason_for(Json{{"regex", regex}}); }

// Backreferences are refused in any form: \1, \k<n>, and even \1 inside a class. "\\1" is an
// escaped backslash followed by 1, so it passes. A quantified group is refused when its body is
// quantified or holds an alternation and the outer count is unbounded (+, *, {2,}). The same group
// with ? or {1,3} passes. Parentheses inside a class or escaped do not count toward balance. "\)("
// leaves one "(" open.
TEST(LogRuleChecks, RefusalReasons) {
    struct Case {
        std::string regex;
        std::string reason;
    };
    const std::string nested = "nested quantifier (a+)+ is not allowed";
    const std::string backref = "backreferences are not allowed";
    const Case cases[] = {
        {R"((\w+) \1)", backref},
        {R"((?P<n>a)\k<n>)", backref},
        {R"([\1])", backref},
        {R"(\\1)", ""},
        {"(a+)+", nested},
        {"(a*)*", nested},
        {"(a+){2,}", nested},
        {"(a|b)+", nested},
        {"(foo|bar)*", nested},
        {"((ab)*)+", nested},
        {R"((a+)+\1)", nested},  // the leftmost problem wins
        {"(a+)?", ""},
        {"(a+){1,3}", ""},
        {"(ab)*", ""},
        {"(a|b)", ""},
        {"(a+)b+", ""},
        {"a{2,}b", ""},
        {"[(]a", ""},
        {R"(\(a)", ""},
        {"[)]+", ""},
        {"a)", "unbalanced )"},
        {"(a", "unbalanced ("},
        {R"(\)()", "unbalanced ("},
        {"(?<name>x)y", ""},
        {"(?P<name>x)y", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regex);
        EXPECT_EQ(reason_for_regex(c.regex), c.reason);
    }
}

// A missing regex key means "no regex". A regex that is not a string, or an element that is not an
// object, means "empty". Unknown keys follow in parentheses, with the plural form listing them
// separated by commas.
TEST(LogRuleChecks, EmptyOrMissingExpression) {
    struct Case {
        Json element;
        std::string reason;
    };
    const Case cases[] = {
        {Json::object(), "no regex"},
        {Json{{"type", "kill"}}, "no regex"},
        {Json{{"regex", ""}}, "empty"},
        {Json{{"regex", 5}}, "empty"},
        {Json{{"regex", nullptr}}, "empty"},
        {Json("(a)"), "empty"},
        {Json(nullptr), "empty"},
        // The key the user wrote instead is named.
        {Json{{"pattern", "(\\w+) died"}, {"type", "death"}}, R"(no regex (unknown key "pattern"))"},
        {Json{{"Regex", "x"}}, R"(no regex (unknown key "Regex"))"},
        {Json{{"regex", ""}, {"a", 1}, {"b", 2}}, R"(empty (unknown keys "a", "b"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element.dump());
        EXPECT_EQ(reason_for(c.element), c.reason);
    }
}

// Keys other than regex, type, title and stat are named; a rule that works keeps working.
TEST(LogRuleChecks, UnknownKeysAreNamed) {
    struct Case {
        Json element;
        std::string note;   // for an accepted rule
        std::string error;  // for a refused one
    };
    const Case cases[] = {
        {Json{{"regex", "died"}, {"type", "death"}}, "", ""},
        {Json{{"regex", "died"}, {"type", "death"}, {"titel", "Down"}}, R"(rule 1: unknown key "titel")", ""},
        {Json{{"regex", "x"}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}},
         R"(rule 1: unknown keys "a", "b", "c" and 2 more)", ""},
        {Json{{"regex", "x"}, {std::string(60, 'k'), 1}}, "rule 1: unknown key \"" + std::string(40, 'k') + "\"", ""},
        {Json{{"regex", "x"}, {"say \"hi\"\n", 1}}, R"(rule 1: unknown key "say \"hi\"\n")", ""},
        {Json{{"regex", "a)"}, {"x", 1}}, "", R"(rule 1: unbalanced ) (unknown key "x"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element.dump());
        LogRuleCheck check = logrules_check_rules(rules_of(Json::array({c.element})));
        EXPECT_EQ(check.rules.size(), c.error.empty() ? 1u : 0u);
        EXPECT_EQ(check.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(check.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

// The card names which rules were refused and why, before the notes about rules that run: a note
// standing right after the count read as if it named the refused rule.
TEST(LogRuleChecks, TheStatusNamesEachRefusedRuleWithItsReasonThenTheUnknownKeys) {
    const Json good{{"regex", "x"}};
    const Json bad{{"regex", "a)"}};
    const Json lookbehind{{"regex", "(?<=You )died"}};
    const Json odd{{"regex", "x"}, {"titel", "t"}};
    const Json odder{{"regex", "y"}, {"name", "n"}};
    struct Case {
        Json rules;
        std::string suffix;
    };
    const Case cases[] = {
        {Json::array({good}), ""},
        {Json::array({good, bad, bad}), " (2 rules rejected: rule 2: unbalanced ); rule 3: unbalanced ))"},
        {Json::array({good, odd, odder}), R"( (rule 2: unknown key "titel"; rule 3: unknown key "name"))"},
        {Json::array({good, lookbehind, odd}),
         R"( (1 rule rejected: rule 2: invalid perl operator: (?<; rule 3: unknown key "titel"))"},
        {Json::array({bad, Json::object(), bad, lookbehind, odd, odder, odd}),
         " (4 rules rejected: rule 1: unbalanced ); rule 2: no regex; and 2 more; rule 5: unknown key \"titel\"; rule "
         "6: "
         "unknown key \"name\"; and 1 more)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules.dump());
        EXPECT_EQ(logrules_status_suffix(logrules_check_rules(rules_of(c.rules))), c.suffix);
    }
}

// The limit counts UTF-8 characters. 200 copies of "é" are 400 bytes and still pass.
TEST(LogRuleChecks, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(reason_for_regex(std::string(200, 'a')), "");
    EXPECT_EQ(reason_for_regex(std::string(201, 'a')), "longer than 200 characters");
    std::string two_byte;
    for (int i = 0; i < 200; ++i) two_byte += "\xC3\xA9";
    EXPECT_EQ(reason_for_regex(two_byte), "");
    // Too long is reported before any other problem.
    EXPECT_EQ(reason_for_regex("(a+)+" + std::string(200, 'a')), "longer than 200 characters");
}

// RE2's message is reduced to its first line. Lookbehind is refused by compiling, not by the
// rule's own checks.
TEST(LogRuleChecks, CompileErrorsShowTheirFirstLine) {
    std::string reason = reason_for_regex("a[b");
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_EQ(reason, "missing ]: [b");
    EXPECT_EQ(reason_for_regex("(?<=a)b"), "invalid perl operator: (?<");
}

// Only the first 50 elements are read, and those beyond are dropped without any error. In the
// mixed list, rule 1 passes and rules 2 to 50 each give an error.
TEST(LogRuleChecks, ListLimitsAndNumbering) {
    Json list = Json::array();
    for (int i = 0; i < 60; ++i) list.push_back(Json{{"regex", "line " + std::to_string(i)}});
    LogRuleCheck check = logrules_check_rules(rules_of(list));
    EXPECT_EQ(check.rules.size(), 50u);
    EXPECT_TRUE(check.errors.empty());

    Json mixed = Json::array({Json{{"regex", "ok"}}, Json{{"regex", ""}}, Json{{"regex", "(a"}}});
    for (int i = 0; i < 60; ++i) mixed.push_back(Json{{"regex", "a)"}});
    check = logrules_check_rules(rules_of(mixed));
    ASSERT_EQ(check.errors.size(), 49u);  // elements 2..50 only
    EXPECT_EQ(check.errors[0], "rule 2: empty");
    EXPECT_EQ(check.errors[1], "rule 3: unbalanced (");
    EXPECT_EQ(check.errors.back(), "rule 50: unbalanced )");

    // Settings that are not an object, or whose rules are missing or not an array, give no rules
    // and no errors at all.
    for (const Json& settings : {Json::object(), Json{{"rules", "x"}}, Json{{"rules", Json::object()}}, Json(3)}) {
        check = logrules_check_rules(settings);
        EXPECT_TRUE(check.rules.empty());
        EXPECT_TRUE(check.errors.empty());
    }
}

// A type or stat that is not a string becomes empty. A title that is not a string is dumped as
// JSON, while a null title becomes empty. Type and stat are cut to 40 characters and the title to
// 200.
TEST(LogRuleChecks, AcceptedRuleFields) {
    Json list = Json::array({
        Json{{"regex", "a"}, {"type", 7}, {"title", 7}, {"stat", "kills"}},
        Json{{"regex", "b"}, {"type", std::string(50, 't')}, {"title", nullptr}, {"stat", 3}},
        Json{{"regex", "c"}, {"type", "x"}, {"title", Json{{"k", true}}}},
        Json{{"regex", "d"}, {"title", std::string(250, 'z')}, {"stat", std::string(45, 's')}},
    });
    LogRuleCheck check = logrules_check_rules(rules_of(list));
    ASSERT_EQ(check.rules.size(), 4u);
    EXPECT_EQ(check.rules[0].type, "");
    EXPECT_EQ(check.rules[0].title, "7");
    EXPECT_EQ(check.rules[0].stat, "kills");
    EXPECT_EQ(check.rules[1].type, std::string(40, 't'));
    EXPECT_EQ(check.rules[1].title, "");
    EXPECT_EQ(check.rules[1].stat, "");
    EXPECT_EQ(check.rules[2].title, R"({"k":true})");
    EXPECT_EQ(check.rules[3].title, std::string(200, 'z'));
    EXPECT_EQ(check.rules[3].stat, std::string(40, 's'));
}

TEST(LogRuleChecks, AngleNamedGroupsCompileAsNamedGroups) {
    // "(?<who>" becomes a named group. The same text inside a class, or after an escaped
    // parenthesis, stays literal, so "who" is the only name. The result is a pointer to the
    // compiled regex with an error() for failures.
    auto compiled = logrules_compile(R"((?<who>\w+) x [(?<no>] \(?<lit>)");
    ASSERT_TRUE(compiled) << compiled.error();
    const auto& names = (*compiled)->NamedCapturingGroups();
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count("who"), 1u);
}

}  // namespace
}  // namespace quorrel
