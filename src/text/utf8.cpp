#include "text/utf8.h"

namespace quorrel {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The allowed range of the second byte after a lead byte; the later bytes are always 80..BF.
struct LeadInfo {
    std::size_t length;  // 0 for a byte that cannot start a sequence
    unsigned char second_low;
    unsigned char second_high;
};

LeadInfo lead_info(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC2) return {0, 0, 0};  // continuation bytes and the overlong leads C0, C1
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};  // below A0 would be overlong
    if (b == 0xED) return {3, 0x80, 0x9F};  // A0 and above would be a surrogate
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};  // below 90 would be overlong
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};  // 90 and above would exceed U+10FFFF
    return {0, 0, 0};                       // F5..FF never occur
}

// Appends the first character of `text` (U+FFFD for an invalid sequence) and returns how many
// bytes it took.
std::size_t append_first_char(std::string& out, std::string_view text) {
    const Utf8Step step = utf8_decode_next(text);
    if (step.valid) {
        out.append(text.substr(0, step.length));
    } else {
        utf8_append(out, kReplacementChar);
    }
    return step.length;
}

}  // namespace

Utf8Step utf8_decode_next(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const LeadInfo info = lead_info(p[0]);
    if (info.length == 1) return {p[0], 1, true};
    if (info.length == 0) return {kReplacementChar, 1, false};

    char32_t cp = p[0] & (info.length == 2 ? 0x1F : info.length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < info.length; ++i) {
        if (i >= n) return {kReplacementChar, i, false};  // truncated at the end of the text
        const unsigned char b = p[i];
        const bool fits = i == 1 ? (b >= info.second_low && b <= info.second_high) : is_continuation(b);
        // The maximal subpart ends before the first byte that cannot continue it; that byte is
        // looked at again as the start of what follows.
        if (!fits) return {kReplacementChar, i, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, info.length, true};
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool utf8_is_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_decode_next(text.substr(i));
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string utf8_sanitize(std::string_view text) {
    if (utf8_is_valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) i += append_first_char(out, text.substr(i));
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_decode_next(text.substr(i)).length;
        ++count;
    }
    return count;
}

std::string utf8_cut(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t i = 0;
    for (std::size_t count = 0; count < max_chars && i < text.size(); ++count) {
        i += append_first_char(out, text.substr(i));
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
                utf8_append(out, cp);
                ++i;
            } else {
                utf8_append(out, kReplacementChar);  // high surrogate without its low half
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            utf8_append(out, kReplacementChar);  // low surrogate on its own
        } else {
            utf8_append(out, u);
        }
    }
    return out;
}

std::string utf16le_decode(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    std::string out = utf16_to_utf8(units);
    if (bytes.size() % 2 != 0) utf8_append(out, kReplacementChar);
    return out;
}

std::string latin1_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) utf8_append(out, byte);
    return out;
}

}  // namespace quorrel
