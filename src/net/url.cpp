// Ports, display forms and the generic URI reading of ws:// settings.
#include <re2/re2.h>

#include <charconv>

#include "net/url.h"

namespace quorrel {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Characters that may appear in a URI (unreserved, reserved and "%" of an escape).
bool is_uri_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':                                 // unreserved
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':  // gen-delims
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':                        // sub-delims
        case '%':
            return true;
        default:
            return false;
    }
}

// The length of the scheme that starts `text` (letters, digits, "+-." after a first letter, then
// ':'); 0 when there is none.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return 0;
    std::size_t i = 1;
    while (i < text.size() && is_scheme_char(text[i])) ++i;
    return i < text.size() && text[i] == ':' ? i : 0;
}

bool is_uri(std::string_view text) {
    if (scheme_length(text) == 0) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (!is_uri_char(c)) return false;
        if (c == '%' && (k + 2 >= text.size() || !is_hex(text[k + 1]) || !is_hex(text[k + 2]))) return false;
    }
    return true;
}

}  // namespace

std::optional<uint16_t> parse_port(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::string url_for_display(std::string_view url) {
    const std::size_t scheme = scheme_length(url);
    if (scheme == 0) return {};
    std::string shown(url.substr(0, scheme + 1));
    std::string_view rest = url.substr(scheme + 1);
    if (rest.substr(0, 2) != "//") return shown;
    rest.remove_prefix(2);
    // A browser also ends the authority at '\'; cutting there too never shows more.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return shown + "//" + std::string(authority);
}

Result<UriAddress> read_uri_address(std::string_view url, uint16_t default_port, std::string_view bad) {
    if (!is_uri(url)) {
        const std::string shown = url_for_display(url);
        return make_error(shown.empty() ? std::string(bad) : std::string(bad) + " " + shown);
    }
    const Error no_host{std::string(bad)};
    std::string_view rest = url.substr(scheme_length(url) + 1);
    if (rest.substr(0, 2) != "//") return no_host;
    rest.remove_prefix(2);
    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // The host part: no user information, and a bracketed IPv6 literal kept whole.
    const std::size_t at = authority.rfind('@');
    std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    const std::size_t bracket_end = host_port.rfind(']');
    std::size_t colon = host_port.rfind(':');
    if (colon != std::string_view::npos && bracket_end != std::string_view::npos && colon < bracket_end)
        colon = std::string_view::npos;
    std::string_view host = colon == std::string_view::npos ? host_port : host_port.substr(0, colon);
    if (host.empty()) return no_host;

    UriAddress address;
    address.port = default_port;
    if (colon != std::string_view::npos)
        address.port = parse_port(host_port.substr(colon + 1)).value_or(default_port);
    address.host_header = std::string(host) + ":" + std::to_string(address.port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return no_host;
    address.host = std::string(host);

    std::string_view target = after.substr(0, after.find('#'));
    address.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return address;
}

std::string is_local_ws_url(const Json& setting, const std::string& default_url) {
    static const re2::RE2 local(R"(^ws://(?:127\.0\.0\.1|localhost)(?::(\d+))?/)", re2::RE2::Quiet);
    if (!setting.is_string()) return default_url;
    const std::string& text = setting.get_ref<const std::string&>();
    std::string port;
    if (!re2::RE2::PartialMatch(text, local, &port)) return default_url;
    // The reader connects to what read_uri_address makes of the text: a setting it cannot read (a
    // blank or a control character further on) or whose port it would replace by its default (one
    // beyond 65535) is not taken either.
    if (!port.empty() && !parse_port(port)) return default_url;
    return read_uri_address(text, 80, "bad url") ? text : default_url;
}

}  // namespace quorrel
