// The WHATWG URL Standard's basic URL parser (no base URL) and serialiser.
#include <unicode/uidna.h>

#include "net/url.h"
#include "text/unicode.h"

namespace quorrel {
namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// Only called after is_hex has accepted the character, so anything that is not a digit is a letter
// a–f in either case and maps to 10–15.
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    return lower(char(c)) - 'a' + 10;
}

// The percent-encode sets, each a superset of the one before (userinfo adds to path, and so on).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets are checked through one another: Userinfo asks Path, which asks Query, so a character
// added to an inner set is encoded by every wider set as well.
bool in_set(unsigned char c, EncodeSet set) {
    // Controls, DEL and every byte of a UTF-8 sequence are encoded in every set, so the encoded
    // output is always printable ASCII.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

// Upper-case hex as the Standard writes it: a space (0x20) gives "%20", the byte 0xC3 gives "%C3".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static const char digits[] = "0123456789ABCDEF";
    if (!in_set(c, set)) {
        out.push_back(char(c));
        return;
    }
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
}

std::string percent_decode(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // A '%' not followed by two hex digits stays as it is, so "%zz" and a trailing "%4" pass
        // through unchanged; "%41" becomes "A".
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out.push_back(char(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Characters no host may contain, special or opaque; a '%' is allowed here because opaque hosts
// may carry percent escapes.
bool forbidden_host(unsigned char c) {
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// Applied only after IDNA, to the ASCII form of a special host, where controls, DEL and '%' are
// also refused.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// -1 marks a non-special scheme; "file" is special but has no default port, hence 0, which no
// parsed port can be reset against because file URLs never reach the port state.
int special_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    if (scheme == "file") return 0;
    return -1;
}

// ---- IPv4 -------------------------------------------------------------------------------------

// Saturates at 2^40 so that absurdly long numbers still fail the range checks.
std::optional<uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // "0x" alone leaves an empty string, which the loop reads as 0; a single "0" stays decimal
    // because the octal prefix needs a second character.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    uint64_t value = 0;
    for (unsigned char c : s) {
        int d;
        if (radix == 16 && is_hex(c)) d = hex_value(c);
        else if (radix == 10 && is_digit(c)) d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
        else return std::nullopt;
        value = value * uint64_t(radix) + uint64_t(d);
        if (value > (uint64_t(1) << 40)) value = uint64_t(1) << 40;
    }
    return value;
}

// Always returns at least one part; "a." gives "a" and an empty part, "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host must be read as IPv4: "foo.1" and "foo.0x1f." end in a number, so they
// are rejected later unless the whole host parses as IPv4, while "1.foo" is a domain.
bool ends_in_number(std::string_view s) {
    auto parts = split_dots(s);
    // A trailing dot ("127.0.0.1.") is ignored, but a host that is only empty is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (unsigned char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    // "0x" with no digits after it still counts as a number, matching ipv4_number reading it as 0.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (unsigned char c : last.substr(2))
            if (!is_hex(c)) return false;
        return true;
    }
    return false;
}

std::optional<uint32_t> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    // One trailing dot is allowed; an empty part anywhere else makes ipv4_number fail and so the
    // whole address.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last number fills all the bytes left over: with one number it may reach 2^32-1, with
    // four only 255.
    uint64_t limit = uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    uint64_t v = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
    return uint32_t(v);
}

// ---- IDNA -------------------------------------------------------------------------------------

// The URL Standard runs UTS #46 with CheckHyphens and VerifyDnsLength off, so those errors are
// not failures here.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once on first use and shared by every call afterwards; it is never closed.
const UIDNA* uts46() {
    static UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Nontransitional processing with the bidi and ContextJ checks on, so these flags decide
        // which names fail.
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        // When opening fails every later call gets null, and domain_to_ascii then refuses every
        // special host written outside brackets.
        return U_FAILURE(status) ? nullptr : made;
    }();
    return idna;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    // The size cap keeps the buffer length computed below within the int32_t the ICU call takes.
    if (!idna || domain.size() > 0x7fffff) return std::nullopt;
    // Four bytes per input byte plus slack usually suffices; the loop below grows the buffer once
    // when it does not.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(),
                                           int32_t(out.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second attempt allocates exactly
        // that plus one.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(size_t(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        // Any UTS #46 error outside the ignored hyphen and length errors makes the host invalid.
        if ((info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
        out.resize(size_t(n));
        // A name that maps to nothing, such as one made only of characters IDNA deletes, is not a
        // host.
        if (out.empty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// ---- Hosts ------------------------------------------------------------------------------------

bool parse_host(std::string_view input, bool special, ParsedUrl& url) {
    // Bracketed hosts are IPv6 for any scheme and skip IDNA; the stored text is the canonical RFC
    // 5952 form without brackets.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        auto v6 = ipv6_from_text(input.substr(1, input.size() - 2));
        if (!v6) return false;
        url.host_kind = UrlHostKind::Ipv6;
        url.address = *v6;
        url.host = ip_to_text(url.address);
        return true;
    }
    // Non-special schemes keep the host as opaque text, only encoding bytes outside printable
    // ASCII; an empty one is recorded as Empty.
    if (!special) {
        std::string out;
        for (unsigned char c : input) {
            if (forbidden_host(c)) return false;
            append_encoded(out, c, EncodeSet::C0Control);
        }
        url.host_kind = out.empty() ? UrlHostKind::Empty : UrlHostKind::Opaque;
        url.host = std::move(out);
        return true;
    }
    // Percent escapes are decoded before IDNA, so "%6C%6Fcalhost" is judged as "localhost" and
    // "127%2E0.0.1" as an IPv4 address.
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return false;
    for (unsigned char c : *ascii)
        if (forbidden_domain(c)) return false;
    // IPv4 is recognised on the ASCII result, so full-width digits that IDNA maps to ASCII also
    // become an IPv4 host.
    if (ends_in_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return false;
        url.host_kind = UrlHostKind::Ipv4;
        url.address = IpAddress{false, *v4, {}};
        url.host = ip_to_text(url.address);
        return true;
    }
    url.host_kind = UrlHostKind::Domain;
    url.host = std::move(*ascii);
    return true;
}

}  // namespace

// Reads the host with the same IPv6, ends_in_number and parse_ipv4 rules that parse_url uses, so
// any form it accepts as a URL host is judged the same way here.
bool is_loopback_host(std::string_view host) {
    // Brackets are optional: "[::1]" and "::1" are read alike.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.find(':') != std::string_view::npos) {
        auto v6 = ipv6_from_text(host);
        if (!v6) return false;
        const auto& p = v6->pieces;
        // For ::ffff:a.b.c.d the first IPv4 byte is the high byte of the seventh piece.
        if (ip_is_v4_mapped(*v6)) return (p[6] >> 8) == 127;
        for (std::size_t i = 0; i < 7; ++i)
            if (p[i] != 0) return false;
        return p[7] == 1;
    }
    std::string_view name = host;
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (ascii_iequals(name, "localhost")) return true;
    // A name ending in a number but not parsing as IPv4, such as "foo.127", is not loopback.
    if (host.empty() || !ends_in_number(host)) return false;
    auto v4 = parse_ipv4(host);
    return v4 && (*v4 >> 24) == 127;
}

namespace {

// A drive letter is a letter and ':'; before normalisation "C|" counts too.
bool is_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// "." and its encoded forms, ".%2E" among the double forms below, are dot segments whatever the
// case of the escape.
bool is_single_dot(std::string_view s) {
    std::string l;
    for (char c : s) l.push_back(lower(c));
    return l == "." || l == "%2e";
}

bool is_double_dot(std::string_view s) {
    std::string l;
    for (char c : s) l.push_back(lower(c));
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

namespace {

// The parser states of the URL Standard, without those that only serve a base URL or a state
// override.
enum class State {
    SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority,
    Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Leading and trailing C0 controls and blanks go, tabs and line breaks anywhere are dropped.
std::string preprocess(std::string_view input) {
    // Every byte up to 0x20 counts, so leading and trailing NULs, controls and spaces all go.
    size_t b = 0, e = input.size();
    while (b < e && (unsigned char)input[b] <= 0x20) ++b;
    while (e > b && (unsigned char)input[e - 1] <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
    return out;
}

void shorten_path(ParsedUrl& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_drive_letter(url.path[0], true)) return;
    if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view raw) {
    const std::string in = preprocess(raw);
    ParsedUrl url;
    State state = State::SchemeStart;
    std::string buffer;
    // at_seen and password_seen persist across several '@' in one authority, so later parts keep
    // adding to the password once a ':' has been seen.
    bool at_seen = false, inside_brackets = false, password_seen = false;
    bool special = false;
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    // Reading outside the input, including after a step back to -1, gives -1, which every state
    // treats as the end of input.
    auto at = [&](std::ptrdiff_t i) -> int { return (i >= 0 && i < n) ? (unsigned char)in[size_t(i)] : -1; };
    auto remaining_starts = [&](std::ptrdiff_t i, char c) { return at(i + 1) == (unsigned char)c; };

    // States that must see the current character again step p back by one so the next iteration
    // reads it in the new state.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);  // -1 is the end of input
        const bool eof = c == -1;
        switch (state) {
        case State::SchemeStart:
            if (!eof && is_alpha((unsigned char)c)) {
                buffer.push_back(lower(char(c)));
                state = State::Scheme;
            } else {
                return std::nullopt;  // no scheme, and there is no base URL
            }
            break;
        case State::Scheme:
            if (!eof && (is_alpha((unsigned char)c) || is_digit((unsigned char)c) || c == '+' || c == '-' || c == '.')) {
                buffer.push_back(lower(char(c)));
            } else if (c == ':') {
                url.scheme = std::move(buffer);
                buffer.clear();
                // Special schemes are http, https, ws, wss, ftp and file.
                special = special_port(url.scheme) >= 0;
                if (url.scheme == "file") state = State::File;
                else if (special) state = State::SpecialAuthoritySlashes;
                else if (remaining_starts(p, '/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    // Anything else after the colon, as in "mailto:someone", is kept as one opaque
                    // path.
                    url.opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                return std::nullopt;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining_starts(p, '/')) ++p;
            else --p;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') state = State::Authority;
            else {
                state = State::Path;
                --p;
            }
            break;
        case State::Authority:
            if (c == '@') {
                if (at_seen) buffer = "%40" + buffer;
                at_seen = true;
                for (unsigned char b : buffer) {
                    // Only the first ':' separates user name from password; later ones are encoded
                    // into the password.
                    if (b == ':' && !password_seen) {
                        password_seen = true;
                        continue;
                    }
                    append_encoded(password_seen ? url.password : url.username, b, EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_seen && buffer.empty()) return std::nullopt;
                // Rewinds to the first character after the last '@' (or after the slashes), so the
                // host state reads the host text again from its start.
                p -= std::ptrdiff_t(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(char(c));
            }
            break;
        case State::Host:
            // Colons inside brackets belong to an IPv6 literal and do not start the port.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return std::nullopt;
                if (!parse_host(buffer, special, url)) return std::nullopt;
                buffer.clear();
                state = State::Port;
            } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --p;
                if (special && buffer.empty()) return std::nullopt;
                if (!parse_host(buffer, special, url)) return std::nullopt;
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[') inside_brackets = true;
                if (c == ']') inside_brackets = false;
                buffer.push_back(char(c));
            }
            break;
        case State::Port:
            if (!eof && is_digit((unsigned char)c)) {
                buffer.push_back(char(c));
                // Leading zeros are allowed; anything past five significant digits is too big anyway.
                if (buffer.size() > 5 && buffer.find_first_not_of('0') != std::string::npos &&
                    buffer.size() - buffer.find_first_not_of('0') > 5)
                    return std::nullopt;
            } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    unsigned long value = 0;
                    for (char d : buffer) value = value * 10 + unsigned(d - '0');
                    if (value > 65535) return std::nullopt;
                    if (int(value) == special_port(url.scheme)) url.port.reset();
                    else url.port = uint16_t(value);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return std::nullopt;
            }
            break;
        case State::File:
            // A file URL always has a host, empty until one is written.
            url.host_kind = UrlHostKind::Empty;
            url.host.clear();
            if (c == '/' || c == '\\') state = State::FileSlash;
            else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') state = State::FileHost;
            else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_drive_letter(buffer, false)) {
                    state = State::Path;
                } else if (buffer.empty()) {
                    state = State::PathStart;
                } else {
                    if (!parse_host(buffer, true, url)) return std::nullopt;
                    // "localhost" is the same as no host for file URLs.
                    if (url.host == "localhost") {
                        url.host_kind = UrlHostKind::Empty;
                        url.host.clear();
                    }
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(char(c));
            }
            break;
        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (!eof) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;
        case State::Path:
            if (eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                const bool slash = c == '/' || (special && c == '\\');
                // ".." removes the last segment; when it ends the path, as in "/a/b/..", an empty
                // segment keeps the trailing slash: "/a/".
                if (is_double_dot(buffer)) {
                    shorten_path(url);
                    if (!slash) url.path.emplace_back();
                } else if (is_single_dot(buffer) && !slash) {
                    url.path.emplace_back();
                } else if (!is_single_dot(buffer)) {
                    // Only the first segment of a file URL is normalised from "C|" to "C:".
                    if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer, false)) buffer[1] = ':';
                    url.path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                append_encoded(buffer, (unsigned char)c, EncodeSet::Path);
            }
            break;
        case State::OpaquePath:
            if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (!eof) {
                append_encoded(url.opaque, (unsigned char)c, EncodeSet::C0Control);
            }
            break;
        case State::Query:
            // The query is encoded only once it is complete; special schemes also encode the
            // apostrophe.
            if (eof || c == '#') {
                for (unsigned char b : buffer)
                    append_encoded(*url.query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                buffer.push_back(char(c));
            }
            break;
        case State::Fragment:
            if (!eof) append_encoded(*url.fragment, (unsigned char)c, EncodeSet::Fragment);
            break;
        }
        if (eof && p >= n) break;  // a state that steps back sees the end of input again
    }
    return url;
}

std::string url_host_serialized(const ParsedUrl& url) {
    // Only IPv6 hosts are put in brackets.
    std::string out = url.host_kind == UrlHostKind::Ipv6 ? "[" + url.host + "]" : url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
}

uint16_t url_effective_port(const ParsedUrl& url) {
    if (url.port) return *url.port;
    // Gives 0 for file URLs and for schemes without a default port.
    int p = special_port(url.scheme);
    return p > 0 ? uint16_t(p) : 0;
}

std::string url_href(const ParsedUrl& url) {
    std::string out = url.scheme + ":";
    if (url.host_kind != UrlHostKind::None) {
        out += "//";
        // Credentials appear only when one of them is non-empty; an empty user with a password
        // gives ":pw@".
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += url_host_serialized(url);
    } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
        out += "/.";
    }
    if (url.opaque_path) out += url.opaque;
    else
        for (const auto& segment : url.path) out += "/" + segment;
    // A query or fragment that is present but empty still gives a bare "?" or "#".
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace quorrel
