// Window titles and classes arrive as bytes from other programs: they are made valid UTF-8 and cut
// by characters before anything compares them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11.h"

namespace quorrel::x11 {
namespace {

TEST(Utf8Sanitized, InvalidBytesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::size_t max_chars;
        std::string out;
    };
    const std::vector<Case> cases{
        {"Dead by Daylight", 255, "Dead by Daylight"},
        {"\xC3\x9C" "berleben \xF0\x9F\x8E\xAE", 255, "\xC3\x9C" "berleben \xF0\x9F\x8E\xAE"},
        {"a\xFF" "b", 255, "a" + r + "b"},
        {"\xC0\xAF", 255, r + r},                      // overlong "/"
        {"\xE0\x80\xAF", 255, r + r + r},              // overlong, three bytes
        {"\xED\xA0\x80", 255, r + r + r},              // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", 255, r + r + r + r},      // above U+10FFFF
        {"ok\xE2\x82", 255, "ok" + r + r},             // cut short at the end
        {"\xC3\x9C\xC3\x9C\xC3\x9C", 2, "\xC3\x9C\xC3\x9C"},  // characters, not bytes
        {"abc\xFF" "def", 4, "abc" + r},
        {std::string("a\0b", 3), 255, std::string("a\0b", 3)},
        {"", 255, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_sanitized(c.in, c.max_chars), c.out) << c.in;
}

}  // namespace
}  // namespace quorrel::x11
