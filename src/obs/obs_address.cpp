// Turning the configured OBS url into a host, a port and the handshake's Host and target.
// The url is read with the generic URI syntax (scheme ":" "//" authority path); the scheme is not
// checked, the connection is always plain TCP, and the port falls back to OBS's default 4455.
#include <charconv>

#include "obs/obs_shared.h"

namespace quorrel {
namespace {

constexpr uint16_t kDefaultPort = 4455;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that may appear in a URI (unreserved, reserved and "%" of an escape).
bool is_uri_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':                      // unreserved
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':  // gen-delims
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':             // sub-delims
        case '%':
            return true;
        default:
            return false;
    }
}

bool is_uri(const std::string& url, size_t& scheme_end) {
    if (url.empty() || !is_alpha(url[0])) return false;
    size_t i = 1;
    while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    if (i >= url.size() || url[i] != ':') return false;
    scheme_end = i;
    for (size_t k = 0; k < url.size(); ++k) {
        char c = url[k];
        if (!is_uri_char(c)) return false;
        if (c == '%' && (k + 2 >= url.size() || !is_hex(url[k + 1]) || !is_hex(url[k + 2]))) return false;
    }
    return true;
}

std::optional<uint16_t> parse_port(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!is_digit(c)) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

Result<ObsAddress> obs_parse_url(const std::string& url) {
    size_t scheme_end = 0;
    if (!is_uri(url, scheme_end)) return make_error("bad OBS url " + url);
    std::string_view rest = std::string_view(url).substr(scheme_end + 1);
    if (rest.substr(0, 2) != "//") return make_error("bad OBS url");
    rest.remove_prefix(2);
    size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    // The host part: no user information, and a bracketed IPv6 literal kept whole.
    size_t at = authority.rfind('@');
    std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    size_t bracket_end = host_port.rfind(']');
    size_t colon = host_port.rfind(':');
    if (colon != std::string_view::npos && bracket_end != std::string_view::npos && colon < bracket_end)
        colon = std::string_view::npos;
    std::string_view host = colon == std::string_view::npos ? host_port : host_port.substr(0, colon);
    if (host.empty()) return make_error("bad OBS url");

    ObsAddress address;
    address.port = kDefaultPort;
    if (colon != std::string_view::npos)
        address.port = parse_port(host_port.substr(colon + 1)).value_or(kDefaultPort);
    address.host_header = std::string(host) + ":" + std::to_string(address.port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return make_error("bad OBS url");
    address.host = std::string(host);

    std::string_view target = after.substr(0, after.find('#'));
    address.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    return address;
}

}  // namespace quorrel
