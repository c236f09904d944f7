/*
 * Walks UTF-8 text one decoded step at a time to trim and split it on Unicode White_Space, and
 * sends case mapping and accent stripping through ICU strings after sanitizing the input. Each
 * step comes from utf8_decode_next, which takes at least one byte, so every loop advances.
 * Ill-formed bytes count as non-space, so they stay inside words and trimmed results. The ASCII
 * helpers change only the bytes A to Z and leave every other byte as it is.
 */
#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/utf8.h"

namespace quorrel {

namespace {

bool is_white_space(const Utf8Step& step) {
    return step.valid && u_hasBinaryProperty(static_cast<UChar32>(step.code_point), UCHAR_WHITE_SPACE);
}

char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t i = 0;
    // begin starts at text.size() to mark that no character has been kept yet. end moves past each
    // non-space character. For "  ab " begin becomes 2 and end 4, which gives "ab".
    std::size_t begin = text.size();
    std::size_t end = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_decode_next(text.substr(i));
        if (!is_white_space(step)) {
            if (begin == text.size()) begin = i;
            end = i + step.length;
        }
        i += step.length;
    }
    // Empty or all-space text leaves begin at size and end at 0, so an empty view at the start
    // comes back.
    if (begin >= end) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::string_view first_unicode_word(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_decode_next(text.substr(i));
        if (!is_white_space(step)) break;
        i += step.length;
    }
    // begin is text.size() here when the text held only white space, which gives an empty word.
    const std::size_t begin = i;
    while (i < text.size()) {
        const Utf8Step step = utf8_decode_next(text.substr(i));
        if (is_white_space(step)) break;
        i += step.length;
    }
    return text.substr(begin, i - begin);
}

std::vector<std::string_view> unicode_words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        std::string_view word = first_unicode_word(text);
        if (word.empty()) break;
        words.push_back(word);
        // The word's offset inside text plus its size also drops the white space before it. Every
        // view returned points into the caller's buffer.
        text.remove_prefix(static_cast<std::size_t>(word.data() - text.data()) + word.size());
    }
    return words;
}

bool is_unicode_alphanumeric(char32_t code_point) {
    const auto c = static_cast<UChar32>(code_point);
    // The N mask adds numbers of any script, such as Roman numerals, that lack the Alphabetic
    // property.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
    // UTF-8 is decoded forwards only: a character cannot be told from the bytes before its end.
    std::size_t i = 0;
    std::size_t end = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_decode_next(text.substr(i));
        // When every character is white space, end stays 0 and the result is empty.
        if (!is_white_space(step)) end = i + step.length;
        i += step.length;
    }
    return text.substr(0, end);
}

std::string to_lower_full(std::string_view text) {
    const std::string clean = utf8_sanitize(text);
    // Sanitizing first means fromUTF8 sees only well-formed bytes. The root locale applies no
    // language-specific tailoring.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string to_upper_full(std::string_view text) {
    const std::string clean = utf8_sanitize(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string strip_accents(std::string_view text) {
    const std::string clean = utf8_sanitize(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If either normalizer is unavailable, the sanitized text comes back without accent stripping;
    // each later failure does the same.
    if (U_FAILURE(status)) return clean;
    const icu::UnicodeString decomposed = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size()))), status);
    if (U_FAILURE(status)) return clean;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Only general category Mn is dropped; combining marks of other categories stay.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // U16_LENGTH steps over both halves of a supplementary character, so char32At reads each
        // code point once.
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return clean;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Lengths that differ can never match, because folding maps one byte to one byte.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

}  // namespace quorrel
