// Matching rules against lines and rendering titles from the captured groups.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "plugins/logrules/matching.h"

namespace quorrel {
namespace {

// Builds a rule the way user settings do, by passing one element through logrules_check_rules, so
// the rule gets the same checks, field cutting and compilation. If the element is refused, the
// EXPECT prints the first refusal reason, and at(0) then throws instead of reading an empty
// vector.
LogRule rule(const std::string& regex, const std::string& type, const Json& title = nullptr,
             const std::string& stat = "") {
    // The title defaults to a JSON null, and stat defaults to an empty string, which means no
    // counter.
    Json element{{"regex", regex}, {"type", type}, {"title", title}, {"stat", stat}};
    LogRuleCheck check = logrules_check_rules(Json{{"rules", Json::array({element})}});
    EXPECT_EQ(check.rules.size(), 1u) << (check.errors.empty() ? "" : check.errors[0]);
    return check.rules.at(0);
}

// Placeholders work as follows: {N} takes group N, {name} takes a named group, and {0} takes the
// whole match. A placeholder with nothing behind it renders as empty. That covers a name the regex
// lacks, a group that took no part, a number past the last group, and a 20-digit number too big
// for any integer. Braces holding anything else stay literal. In "{{0}}" the inner {0} becomes
// "killed" and the outer braces remain, giving "{killed}".
TEST(LogRuleMatching, TitlesFromGroups) {
    struct Case {
        const char* name;
        std::string regex;
        Json title;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"empty title gives the type", R"((\w+) killed (\w+))", "", "ann killed bob", "kill"},
        {"numbered groups", R"((\w+) killed (\w+))", "{1} got {2}", "ann killed bob", "ann got bob"},
        {"whole match", R"(k\w+)", "<{0}>", "ann killed bob", "<killed>"},
        {"missing named group", R"((\w+) killed (\w+))", "{who}", "ann killed bob", ""},
        {"named group", R"((?P<who>\w+) killed)", "{who}!", "ann killed bob", "ann!"},
        {"angle named group", R"((?<who>\w+) killed)", "by {who}", "ann killed bob", "by ann"},
        {"group that took no part", R"((x)?killed)", "[{1}]", "killed", "[]"},
        {"group number out of range", R"(killed)", "[{3}][{99999999999999999999}]", "killed", "[][]"},
        {"braces that are no placeholder", R"(killed)", "{ 1} {} {a-b} {{0}}", "killed", "{ 1} {} {a-b} {killed}"},
        {"placeholder in the type", R"((\w+) killed)", nullptr, "ann killed", "kill"},
        {"first match anywhere", R"(hit (\d+))", "{1}", "hit 1 hit 2", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is tested for truth and read through ->, so a match comes back as an optional
        // hit. Every case uses the type "kill", and an empty or null title falls back to that
        // type.
        auto hit = logrules_match_rule(rule(c.regex, "kill", c.title), c.line);
        // ASSERT stops the whole test, not just this case, if a rule fails to match its line.
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->type, "kill");
        EXPECT_EQ(hit->title, c.expected);
    }
}

// With no title, a type holding a placeholder is itself rendered. For example, "death of {1}" with
// group 1 = "ann" gives "death of ann".
TEST(LogRuleMatching, TypeWithPlaceholderRendersFromGroups) {
    auto hit = logrules_match_rule(rule(R"((\w+) died)", "death of {1}"), "ann died");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, "death of ann");
}

// The cut counts characters, not bytes. 150 'x' become 120. 150 two-byte UTF-8 characters become
// 120 characters, which is 240 bytes, so no character is split.
TEST(LogRuleMatching, TitleIsCutTo120Characters) {
    auto hit = logrules_match_rule(rule(R"((\w+))", "long", std::string(150, 'x')), "a");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, std::string(120, 'x'));
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\xC3\xA9";
    hit = logrules_match_rule(rule("a", "long", wide), "a");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, wide.substr(0, 240));
}

// A rule with no type but with a stat still yields a hit when it matches. Its type and title are
// empty and it carries only the stat. A line it does not match yields no hit.
TEST(LogRuleMatching, CountOnlyRuleAndNoMatch) {
    auto counter = rule("kill", "", nullptr, "kills");
    auto hit = logrules_match_rule(counter, "a kill");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->type, "");
    EXPECT_EQ(hit->title, "");
    EXPECT_EQ(hit->stat, "kills");
    EXPECT_FALSE(logrules_match_rule(counter, "nothing"));
}

// Hits come back in the order of the rule vector. The "z" rule misses "ab" and leaves no gap, and
// the count-only rule comes last.
TEST(LogRuleMatching, HitsInRuleOrder) {
    std::vector<LogRule> rules = {rule("a", "first"), rule("z", "never"), rule("b", "second"), rule("ab", "", nullptr, "n")};
    auto hits = logrules_collect_hits(rules, "ab");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].type, "first");
    EXPECT_EQ(hits[1].type, "second");
    EXPECT_EQ(hits[2].stat, "n");
}

// Flattens each hit to [type|title|stat], so that two hit lists compare as one string and a
// failure prints readably.
std::string hits_text(const std::vector<LogRuleHit>& hits) {
    std::string out;
    for (const auto& h : hits) out += "[" + h.type + "|" + h.title + "|" + h.stat + "]";
    return out;
}

// The matcher scans once for all rules and searches again only where a rule needs its groups; its
// hits must be exactly those of every rule searched on its own, in rule order.
TEST(LogRuleMatcher, SameHitsAsEachRuleSearchedAlone) {
    // The rules cover numbered groups, an angle-named group, a count-only rule, an anchor, an
    // inline case-insensitive flag, a word boundary, an optional group, a \x{20AC} code point
    // matched against UTF-8 bytes, and "$^".
    std::vector<LogRule> rules = {
        rule(R"((\w+) killed (\w+))", "kill", "{1} got {2}", "kills"),
        rule(R"((?<who>\w+) died)", "death", "{who} is down"),
        rule("killed", "", nullptr, "lines with kills"),
        rule(R"(^\[CHAT\])", "chat", "Chat line"),
        rule(R"((?i)level up)", "level", nullptr, "levels"),
        rule(R"(\bgg\b)", "gg", "{0}!"),
        rule(R"(boss (\w+)?defeated)", "boss", "[{1}]"),
        rule(R"(\x{20AC}(\d+))", "price", "{1} euro"),
        rule("$^", "never", nullptr),
    };
    // One matcher is built from the vector and reused for every line below.
    LogRuleMatcher matcher(rules);
    // The lines include an empty line, a line that several rules match, an anchor met at and away
    // from the start, a different letter case, a euro sign as raw UTF-8 bytes, and a match
    // preceded by 3000 characters.
    const std::string lines[] = {
        "",
        "nothing at all",
        "ann killed bob",
        "ann killed bob and cid died",
        "[CHAT] <dee> gg",
        "not [CHAT] at the start, eggs",
        "LEVEL UP to 3",
        "boss defeated",
        "boss Hogger defeated in 12s",
        std::string("price \xE2\x82\xAC") + "42",
        "killed",
        std::string(3000, 'x') + " killed " + std::string(10, 'y'),
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.substr(0, 60));
        EXPECT_EQ(hits_text(matcher.collect_hits(line)), hits_text(logrules_collect_hits(rules, line)));
    }
    // A fixed expectation for one line makes sure both paths are not agreeing on a wrong answer.
    // Rule 1 gives "ann got bob" with its stat. The count-only "killed" rule follows. The "died"
    // rule does not match.
    EXPECT_EQ(hits_text(matcher.collect_hits("ann killed bob")), "[kill|ann got bob|kills][||lines with kills]");
}

// A rule compiled with other options than the user's rules (case-insensitive here) cannot share the
// combined scan; it is still searched on its own, in its place among the others.
TEST(LogRuleMatcher, RuleWithOtherOptionsIsSearchedOnItsOwn) {
    // Starting from RE2::Quiet keeps RE2 from logging compile errors. Only case sensitivity is
    // changed here.
    re2::RE2::Options insensitive(re2::RE2::Quiet);
    insensitive.set_case_sensitive(false);
    // A rule built by hand skips logrules_check_rules, so its title and its shared, const compiled
    // regex are set directly.
    LogRule odd;
    odd.type = "shout";
    odd.title = "{0}";
    odd.regex = std::make_shared<const re2::RE2>("HELLO", insensitive);
    std::vector<LogRule> rules = {rule("a", "first"), odd, rule("o", "", nullptr, "o lines")};
    LogRuleMatcher matcher(rules);
    // On "a hello", "first" has no title and falls back to its type. The odd rule's {0} gives
    // "hello" in the line's own case. The "o" counter comes last, keeping vector order.
    EXPECT_EQ(hits_text(matcher.collect_hits("a hello")), "[first|first|][shout|hello|][||o lines]");
    // No rule matches "xyz", so there are no hits at all.
    EXPECT_EQ(hits_text(matcher.collect_hits("xyz")), "");
}

}  // namespace
}  // namespace quorrel
