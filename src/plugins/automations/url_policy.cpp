#include "plugins/automations/url_policy.h"

namespace quorrel {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool local_ipv4(uint32_t v) {
    const unsigned a = v >> 24, b = (v >> 16) & 0xFF;
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

bool is_v4_mapped(const IpAddress& address) {
    for (size_t i = 0; i < 5; ++i)
        if (address.pieces[i] != 0) return false;
    return address.pieces[5] == 0xFFFF;
}

// The test on how the host is written. A domain with one trailing dot ("localhost.") names the
// same host as without it, so the dot is ignored; the unspecified address "::" and IPv4-mapped
// addresses ("::ffff:127.0.0.1") reach this computer or the network behind the IPv4 address.
bool host_text_is_local(const ParsedUrl& url) {
    switch (url.host_kind) {
    case UrlHostKind::Domain: {
        std::string_view name = url.host;
        if (ends_with(name, ".")) name.remove_suffix(1);
        return name == "localhost" || ends_with(name, ".localhost") || ends_with(name, ".local");
    }
    case UrlHostKind::Ipv4:
        return local_ipv4(url.address.v4);
    case UrlHostKind::Ipv6: {
        const std::string& text = url.host;
        if (text == "::1" || text == "::") return true;
        if (text.rfind("fc", 0) == 0 || text.rfind("fd", 0) == 0 || text.rfind("fe80", 0) == 0) return true;
        return is_v4_mapped(url.address);
    }
    default:
        return false;
    }
}

}  // namespace

std::string automations_webhook_local_error() {
    return "webhook must not point at this computer or the local network";
}

std::optional<std::string> automations_check_parsed_webhook_url(const ParsedUrl& url) {
    if (url.scheme != "https") return "webhook must be https";
    if (!url.username.empty() || !url.password.empty()) return "webhook URL must not contain credentials";
    if (host_text_is_local(url)) return automations_webhook_local_error();
    return std::nullopt;
}

std::optional<std::string> automations_check_webhook_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return "not a valid URL";
    return automations_check_parsed_webhook_url(*url);
}

bool automations_is_local_address(const IpAddress& address) {
    if (!address.v6) return local_ipv4(address.v4);
    const auto& p = address.pieces;
    if (is_v4_mapped(address)) return local_ipv4((uint32_t(p[6]) << 16) | p[7]);
    bool zero_head = true;
    for (size_t i = 0; i < 7; ++i) zero_head = zero_head && p[i] == 0;
    if (zero_head && (p[7] == 0 || p[7] == 1)) return true;  // :: and ::1
    if ((p[0] & 0xFE00) == 0xFC00) return true;              // fc00::/7 unique local
    if ((p[0] & 0xFFC0) == 0xFE80) return true;              // fe80::/10 link-local
    return false;
}

}  // namespace quorrel
