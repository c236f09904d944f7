/*
 * Table-driven tests of the Unicode text helpers: trimming and first-word extraction by Unicode
 * white space, full contextual lower-casing, ASCII-only case-insensitive comparison and lowering,
 * and accent stripping. Each test walks a table of rows with EXPECT_EQ and streams the row's name,
 * so a failure names the row that broke. The rows also pin down ill-formed input. Trimming and
 * word splitting treat a bad byte as ordinary content and keep it, while lower-casing and accent
 * stripping replace it with U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/unicode.h"

using namespace quorrel;

namespace {

// One row of a table: a text, what the function under test makes of it, and the row's name.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

}  // namespace

// Only characters with the Unicode White_Space property go from the two ends. Zero width space and
// the byte order mark lack it and stay. Blanks between words are never touched.
TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t\r\n ", ""},
        {"ascii", "  abc \r\n", "abc"},
        {"inner blanks kept", "\ta b\tc ", "a b\tc"},
        {"no-break space U+00A0", "\xC2\xA0x\xC2\xA0", "x"},
        {"next line U+0085", "\xC2\x85x", "x"},
        {"em space and ideographic space", "\xE2\x80\x83x y\xE3\x80\x80", "x y"},
        {"paragraph separator U+2029", "x\xE2\x80\xA9", "x"},
        {"vertical tab and form feed", "\x0B\x0Cx\x0C", "x"},
        {"zero width space U+200B is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"byte order mark is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"ill-formed byte is not white space", " \xFF ", "\xFF"},
        {"multibyte content", " \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
    };
    // Results are turned into std::string before comparing, so the check is on text rather than on
    // how the result is held. In the ill-formed row the spaces around the 0xFF byte go and the
    // byte itself stays, so trimming does not sanitize.
    for (const auto& c : cases) EXPECT_EQ(std::string(trim_unicode_whitespace(c.input)), c.expected) << c.name;
}

// Leading white space is skipped, and the word runs up to the first white-space character,
// multibyte ones included. Characters outside White_Space, like zero width space or a bad byte,
// stay inside the word.
TEST(Unicode, FirstWordEndsAtUnicodeWhiteSpace) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t ", ""},
        {"one word", "!scare", "!scare"},
        {"leading blanks skipped", "  !scare now", "!scare"},
        {"tab ends the word", "!fog\tnow", "!fog"},
        {"no-break space ends the word", "!fog\xC2\xA0now", "!fog"},
        {"ideographic space ends the word", "!fog\xE3\x80\x80now", "!fog"},
        {"zero width space does not", "!fog\xE2\x80\x8Bnow", "!fog\xE2\x80\x8Bnow"},
        {"ill-formed byte stays in the word", "!f\xFFg x", "!f\xFFg"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(first_unicode_word(c.input)), c.expected) << c.name;
}

// Only the end is trimmed, so leading blanks survive. The scan back from the end stops at the
// first character that is not white space, whether that is a bad byte or the last byte of a
// multibyte letter.
TEST(Unicode, TrimEndKeepsTheStart) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"only white space", " \r\n\xE3\x80\x80", ""},
        {"leading blanks kept", "  a b \r\n\r\n", "  a b"},
        {"no-break space and em space", "x\xC2\xA0\xE2\x80\x83", "x"},
        {"ill-formed last byte is kept", "x \xFF\t", "x \xFF"},
        {"multibyte last character", "\xC3\xA9\n", "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(trim_end_unicode_whitespace(c.input)), c.expected) << c.name;
}

TEST(Unicode, LowerCasingIsFullAndContextual) {
    const TextCase cases[] = {
        {"ascii", "Hello WORLD 42", "hello world 42"},
        {"capital I stays dotted i in the root locale", "I", "i"},
        {"capital I with dot above becomes i + combining dot", "\xC4\xB0", "i\xCC\x87"},
        {"istanbul", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
        {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"sigma alone", "\xCE\xA3", "\xCF\x83"},
        {"sigma inside a word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        {"final sigma before a blank", "\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},
        {"capital sharp s", "STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e"},
        {"sharp s unchanged", "\xC3\x9F", "\xC3\x9F"},
        {"titlecase digraph DZ caron", "\xC7\x84", "\xC7\x86"},
        {"ohm sign", "\xE2\x84\xA6", "\xCF\x89"},
        {"kelvin sign", "\xE2\x84\xAA", "k"},
        {"fullwidth letters", "\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},
        {"roman numeral twelve", "\xE2\x85\xAB", "\xE2\x85\xBB"},
        {"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},
        {"deseret (outside the BMP)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"ill-formed bytes become U+FFFD", "A\xC3", "a\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.input), c.expected) << c.name;
}

// Only A–Z and a–z fold together. Other bytes, non-ASCII letters included, must match exactly, so
// é and É differ, and so do [ and { even though they differ by one bit.
TEST(Unicode, AsciiCaseInsensitiveEquals) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"Hello", "hELLO", true},
        {"a1-_Z", "A1-_z", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"\xC3\xA9", "\xC3\x89", false},  // é and É: not ASCII
        {"\xC4\xB0", "i", false},
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // ascii_lower changes ASCII capitals and passes the two bytes of É through untouched.
    EXPECT_EQ(ascii_lower("MiXeD \xC3\x89"), "mixed \xC3\x89");
}

// Accents that come off by canonical decomposition are dropped, whether the input is precomposed
// or already decomposed, and the base letter keeps its case. ø, ß and ł have no such
// decomposition, so they stay. The Hangul row checks that a syllable which splits into jamo comes
// back as the same syllable.
TEST(Unicode, StripAccentsDropsCombiningMarksOnly) {
    const TextCase cases[] = {
        {"ascii unchanged", "Coup de Grace", "Coup de Grace"},
        {"precomposed letters", "D\xC3\xA9j\xC3\xA0 Vu", "Deja Vu"},
        {"decomposed letters", "De\xCC\x81ja\xCC\x80", "Deja"},
        {"capital with accent keeps its case", "\xC3\x89T\xC3\x89", "ETE"},
        {"letters without a separable mark stay", "\xC3\xB8 \xC3\x9F \xC5\x82", "\xC3\xB8 \xC3\x9F \xC5\x82"},
        {"hangul recomposes", "\xED\x95\x9C", "\xED\x95\x9C"},
        {"ill-formed byte becomes U+FFFD", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_accents(c.input), c.expected) << c.name;
}
