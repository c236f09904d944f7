#pragma once
// Unicode-aware operations that need the character database (ICU): trimming white space and full
// lower-casing. Matching rules on user and game text use these so that "İSTANBUL" and "ΟΔΟΣ" are
// lower-cased the way the Unicode standard says, not byte by byte.
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// `text` without leading and trailing characters of the Unicode White_Space property (blanks, tabs,
// line breaks, U+00A0, U+2003, U+3000, ...). Ill-formed bytes are not white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// The first word of `text`: its first run of characters that are not White_Space (empty when there
// is none).
std::string_view first_unicode_word(std::string_view text);

// The words of `text`: its runs of characters that are not White_Space, in order.
std::vector<std::string_view> unicode_words(std::string_view text);

// Whether the character is a letter or a number (the Alphabetic property or a general category N).
bool is_unicode_alphanumeric(char32_t code_point);

// `text` without its trailing characters of the Unicode White_Space property; the start is kept.
std::string_view trim_end_unicode_whitespace(std::string_view text);

// Full lower-casing in the root locale (one character may become several: U+0130 gives "i̇", and a
// final capital sigma becomes "ς"). Ill-formed input is sanitized first.
std::string to_lower_full(std::string_view text);

// Full upper-casing in the root locale ("ß" becomes "SS"). Ill-formed input is sanitized first.
std::string to_upper_full(std::string_view text);

// `text` without its accents: canonically decomposed, stripped of the non-spacing marks (U+0300
// and the like), recomposed. "Déjà Vu" gives "Deja Vu"; letters such as "ø" or "ß", which carry no
// separable mark, stay. Ill-formed input is sanitized first.
std::string strip_accents(std::string_view text);

// Case-insensitive comparison of the ASCII letters only; every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace quorrel
