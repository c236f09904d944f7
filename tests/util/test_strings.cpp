/*
 * Checks that count_text writes a count followed by the singular word only for 1 and the plural
 * otherwise, and that replace_all substitutes text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/strings.h"

using namespace quorrel;

// 11 and 21 still take the plural, and the largest uint64 value prints in full decimal.
TEST(CountText, TheWordAgreesWithTheCount) {
    struct Case {
        std::uint64_t count;
        const char* one;
        const char* many;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, "call", "calls", "0 calls"},
        {1, "call", "calls", "1 call"},
        {2, "call", "calls", "2 calls"},
        {11, "event", "events", "11 events"},
        {21, "event", "events", "21 events"},
        {1, "live stat", "live stats", "1 live stat"},
        {400, "live stat", "live stats", "400 live stats"},
        {18446744073709551615u, "rule", "rules", "18446744073709551615 rules"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(count_text(c.count, c.one, c.many), c.expected) << c.count << " " << c.one;
}

TEST(ReplaceAll, ReplacesEveryOccurrenceAndLeavesAnEmptyPatternAlone) {
    // Every match is replaced, and an empty pattern leaves the text unchanged instead of matching
    // at every position.
    EXPECT_EQ(replace_all("a {x} b {x}", "{x}", "1"), "a 1 b 1");
    EXPECT_EQ(replace_all("abc", "", "z"), "abc");
}
