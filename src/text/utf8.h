#pragma once
// UTF-8 and UTF-16 handling for text that comes from games, peers and files. Such text is checked
// on entry: every ill-formed byte sequence becomes U+FFFD, one replacement per "maximal subpart"
// (the practice of the WHATWG Encoding Standard and of most browsers), so the same bad bytes give
// the same text everywhere. Lengths and cuts count code points, never bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorrel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One step of decoding. `length` is the number of bytes taken (at least 1 for non-empty input);
// `valid` is false for an ill-formed maximal subpart, whose code point is then U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Decodes the code point that starts `text` (which must not be empty).
Utf8Step utf8_decode_next(std::string_view text);

// Appends the UTF-8 form of `code_point` (a surrogate or a value above U+10FFFF becomes U+FFFD).
void utf8_append(std::string& out, char32_t code_point);

bool utf8_is_valid(std::string_view text);

// The text with every ill-formed subsequence replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_sanitize(std::string_view text);

// Number of code points; each ill-formed subpart counts as the one U+FFFD it stands for.
std::size_t utf8_length(std::string_view text);

// The first `max_chars` code points (the whole text when it is shorter), sanitized.
std::string utf8_cut(std::string_view text, std::size_t max_chars);

// Decodes UTF-16LE bytes. Unpaired surrogates and an odd final byte become U+FFFD.
std::string utf16le_decode(std::string_view bytes);

// The same for UTF-16 code units already in memory.
std::string utf16_to_utf8(std::u16string_view units);

// Decodes ISO 8859-1 (Latin-1) bytes: each byte is the code point of the same number.
std::string latin1_decode(std::string_view bytes);

}  // namespace quorrel
