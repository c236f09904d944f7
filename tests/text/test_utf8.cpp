/*
 * Tests the UTF-8 layer: sanitizing, validity, length in code points, decoding one character,
 * encoding one code point, cutting to a number of code points, and decoding Latin-1 and UTF-16LE
 * into UTF-8. Sanitizing replaces each maximal subpart of an ill-formed sequence with one U+FFFD.
 * One fixed table drives four linked checks per row, so sanitize, is_valid and length must all
 * agree about the same input. A seeded random test then compares utf8_sanitize with ICU's
 * substitution, run through utf16_to_utf8, so any differing round can be repeated.
 */
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "text/utf8.h"

using namespace quorrel;

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Builds n replacement characters, so the expectations count replacements rather than bytes;
// rep(3) is nine bytes.
std::string rep(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += R;
    return s;
}

struct SanitizeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// The rows fix where one replacement ends. A lead byte followed by valid continuations that then
// breaks off counts as one, as in F0 90 followed by A, which gives one U+FFFD and then A. A byte
// that cannot continue at that point starts over. In the E0 80 80 row, E0 needs A0..BF next, so E0
// alone is one replacement and each 80 is another, three in all.
std::vector<SanitizeCase> sanitize_cases() {
    return {
        {"empty", "", ""},
        {"ascii", "Hello, world", "Hello, world"},
        {"nul byte is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two byte", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three byte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"four byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"U+007F", "\x7F", "\x7F"},
        {"U+0080", "\xC2\x80", "\xC2\x80"},
        {"U+07FF", "\xDF\xBF", "\xDF\xBF"},
        {"U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+FFFE noncharacter is valid", "\xEF\xBF\xBE", "\xEF\xBF\xBE"},
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+10000", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // lone continuation bytes: one replacement each
        {"lone 80", "\x80", rep(1)},
        {"lone BF", "a\xBF" "b", "a" + rep(1) + "b"},
        {"three continuations", "\x80\x80\x80", rep(3)},
        // overlong forms
        {"overlong C0 80", "\xC0\x80", rep(2)},
        {"overlong C1 BF", "\xC1\xBF", rep(2)},
        {"overlong slash C0 AF", "\xC0\xAF", rep(2)},
        {"overlong E0 80 80", "\xE0\x80\x80", rep(3)},
        {"overlong E0 9F BF", "\xE0\x9F\xBF", rep(3)},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", rep(4)},
        {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", rep(4)},
        // UTF-16 surrogates encoded in UTF-8
        {"surrogate D800", "\xED\xA0\x80", rep(3)},
        {"surrogate DFFF", "\xED\xBF\xBF", rep(3)},
        {"surrogate pair as CESU-8", "\xED\xA0\xBD\xED\xB8\x80", rep(6)},
        // beyond U+10FFFF and bytes that never occur
        {"F4 90 80 80", "\xF4\x90\x80\x80", rep(4)},
        {"F5 lead", "\xF5\x80\x80\x80", rep(4)},
        {"five byte form", "\xF8\x88\x80\x80\x80", rep(5)},
        {"six byte form", "\xFC\x84\x80\x80\x80\x80", rep(6)},
        {"FE", "\xFE", rep(1)},
        {"FF", "\xFF", rep(1)},
        // truncated sequences: the started part is one replacement
        {"truncated two byte at end", "a\xC3", "a" + rep(1)},
        {"truncated three byte at end", "\xE2\x82", rep(1)},
        {"truncated four byte at end", "\xF0\x9F\x98", rep(1)},
        {"truncated three byte then ascii", "\xE2\x82" "A", rep(1) + "A"},
        {"truncated four byte then ascii", "\xF0\x9F\x98" "A", rep(1) + "A"},
        {"truncated then valid", "\xE2\x82\xE2\x82\xAC", rep(1) + "\xE2\x82\xAC"},
        {"lead then lead", "\xC3\xC3\xA9", rep(1) + "\xC3\xA9"},
        {"E0 then ascii", "\xE0" "A", rep(1) + "A"},
        {"F0 90 then bad", "\xF0\x90\x41", rep(1) + "A"},
        // the example table of the Unicode standard (U+FFFD substitution of maximal subparts)
        {"unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + rep(3) + "b" + rep(1) + "c" + rep(2) + "d"},
        {"mixed", "ok \xFF\xC3\xA9 \xED\xA0\x80!", "ok " + rep(1) + "\xC3\xA9 " + rep(3) + "!"},
    };
}

// Each input byte yields at most one UTF-16 unit: a four-byte character gives two units and each
// replaced subpart gives one. The buffer of twice the size plus four therefore always has room,
// and err stays a success code. len is the number of units written.
std::string icu_sanitize(const std::string& in) {
    std::vector<UChar> buf(in.size() * 2 + 4);
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buf.data(), static_cast<int32_t>(buf.size()), &len, in.data(), static_cast<int32_t>(in.size()),
                         0xFFFD, nullptr, &err);
    EXPECT_TRUE(U_SUCCESS(err));
    // ICU's output with substitution holds no lone surrogates, so converting it back to UTF-8
    // gives text directly comparable with utf8_sanitize.
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), len));
}

}  // namespace

TEST(Utf8, SanitizeReplacesMaximalSubparts) {
    for (const auto& c : sanitize_cases()) {
        EXPECT_EQ(utf8_sanitize(c.input), c.expected) << c.name;
        // A row is valid exactly when sanitizing leaves it unchanged. This works because every
        // ill-formed row in the table expects at least one replacement.
        EXPECT_EQ(utf8_is_valid(c.input), c.input == c.expected) << c.name;
        EXPECT_TRUE(utf8_is_valid(utf8_sanitize(c.input))) << c.name;
        // Length counts each replacement as one character, so it agrees with the sanitized text.
        EXPECT_EQ(utf8_length(c.input), utf8_length(c.expected)) << c.name;
    }
}

// ICU follows the same substitution practice; random bytes (biased towards the interesting lead
// and continuation bytes) must give the same text.
TEST(Utf8, SanitizeAgreesWithIcuOnRandomBytes) {
    // The fixed seed makes the 20000 rounds the same on every run. Strings are 0 to 11 bytes long,
    // and each byte is equally likely to come from the boundary bytes of the lead and continuation
    // ranges or to be any byte. ASSERT stops at the first round that differs and prints its
    // number.
    std::mt19937 rng(12345);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) {
            s.push_back(static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256));
        }
        ASSERT_EQ(utf8_sanitize(s), icu_sanitize(s)) << "round " << round;
    }
}

TEST(Utf8, DecodeNextGivesCodePointAndLength) {
    auto s = utf8_decode_next("\xF0\x9F\x98\x80rest");
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.code_point, U'\U0001F600');
    EXPECT_EQ(s.length, 4u);
    // The length for an invalid start is its maximal subpart, two bytes here, so a caller that
    // advances by it resumes at A.
    s = utf8_decode_next("\xE2\x82" "A");
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.code_point, kReplacementChar);
    EXPECT_EQ(s.length, 2u);
}

// The rows sit on both sides of each encoding-length boundary. A surrogate or a value past
// U+10FFFF cannot be encoded, so it gives the replacement character.
TEST(Utf8, AppendEncodesAndReplacesImpossibleValues) {
    struct Case {
        char32_t cp;
        std::string expected;
    } cases[] = {{U'A', "A"},           {0x80, "\xC2\x80"},      {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                 {0xD800, R},           {0x110000, R}};
    for (const auto& c : cases) {
        std::string out;
        utf8_append(out, c.cp);
        EXPECT_EQ(out, c.expected) << std::hex << static_cast<uint32_t>(c.cp);
    }
}

// Code points are counted, not user-perceived characters, so e plus a combining acute is 2.
// Ill-formed bytes count as sanitize would replace them: two FF bytes are 2, and a truncated E2 82
// is 1.
TEST(Utf8, LengthCountsCodePoints) {
    struct Case {
        std::string text;
        std::size_t length;
    } cases[] = {{"", 0},
                 {"abc", 3},
                 {"caf\xC3\xA9", 4},
                 {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2},
                 {"e\xCC\x81", 2},  // e + combining acute: two code points
                 {"\xFF\xFF", 2},
                 {"\xE2\x82", 1}};
    for (const auto& c : cases) EXPECT_EQ(utf8_length(c.text), c.length) << c.text;
}

// The cut takes the first n code points and never splits a multibyte character. Ill-formed parts
// count as one and come out as U+FFFD, so FF followed by abc cut to 2 gives the replacement plus
// a.
TEST(Utf8, CutKeepsWholeCodePoints) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
        {"\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB", 3, "\xC3\xA9\xC3\xA8\xC3\xAA"},
        {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
        {"\xFF" "abc", 2, R + "a"},
        {"ab\xE2\x82", 3, "ab" + R},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_cut(c.text, c.n), c.expected) << c.text << " " << c.n;
}

// Bytes 0x80–0xFF each become a two-byte UTF-8 character of the same value. The NUL row uses an
// explicit length, because a plain literal would end at the NUL.
TEST(Latin1, EveryByteIsItsCodePoint) {
    EXPECT_EQ(latin1_decode(""), "");
    EXPECT_EQ(latin1_decode("Game 1"), "Game 1");
    EXPECT_EQ(latin1_decode("\xDC" "berleben \xFF\x80"), "\xC3\x9C" "berleben \xC3\xBF\xC2\x80");
    EXPECT_EQ(latin1_decode(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// Units are read low byte first, so the bytes 41 00 are A. A high surrogate followed by a low one
// makes one code point. Each unpaired surrogate becomes U+FFFD, so in high, high, low only the
// first high is replaced. An odd trailing byte is also replaced, and a zero unit stays a NUL byte.
TEST(Utf16, DecodeLittleEndianWithReplacement) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", std::string("A\0b\0", 4), "Ab"},
        {"bmp", std::string("\xE9\x00\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
        {"U+10FFFF", std::string("\xFF\xDB\xFF\xDF", 4), "\xF4\x8F\xBF\xBF"},
        {"lone high then ascii", std::string("\x3D\xD8" "A\0", 4), R + "A"},
        {"lone high at end", std::string("A\0\x3D\xD8", 4), "A" + R},
        {"lone low", std::string("\x00\xDE", 2), R},
        {"reversed pair", std::string("\x00\xDE\x3D\xD8", 4), R + R},
        {"high high low", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), R + "\xF0\x9F\x98\x80"},
        {"odd final byte", std::string("A\0B", 3), "A" + R},
        {"nul unit", std::string("\0\0", 2), std::string("\0", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16le_decode(c.bytes), c.expected) << c.name;
}
