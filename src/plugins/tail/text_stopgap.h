#pragma once
// Stands in for the shared text helpers (text/utf8.h) until they are on main; same names and
// behaviour, replaced by an include when they land.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorrel::tail_text {

inline void utf8_append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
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

// Every ill-formed maximal subpart becomes one U+FFFD.
inline std::string utf8_sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    while (i < n) {
        uint8_t b = byte(i);
        if (b < 0x80) {
            size_t j = i + 1;
            while (j < n && byte(j) < 0x80) ++j;
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        size_t need = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC) need = 2;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xEE && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        if (need == 0) {
            utf8_append(out, 0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        bool ok = true;
        for (; k <= need; ++k) {
            if (i + k >= n) { ok = false; break; }
            uint8_t c = byte(i + k);
            uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) { ok = false; break; }
        }
        if (!ok) {
            utf8_append(out, 0xFFFD);
            i += k;
            continue;
        }
        out.append(s.substr(i, need + 1));
        i += need + 1;
    }
    return out;
}

// UTF-16LE bytes to UTF-8; unpaired surrogates and an odd final byte become U+FFFD.
inline std::string utf16le_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) {
        return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * k]) | (static_cast<uint8_t>(bytes[2 * k + 1]) << 8));
    };
    for (size_t k = 0; k < units; ++k) {
        char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            char16_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                utf8_append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        utf8_append(out, u);  // lone surrogates become U+FFFD here
    }
    if (bytes.size() % 2) utf8_append(out, 0xFFFD);
    return out;
}

}  // namespace quorrel::tail_text
