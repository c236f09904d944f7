#include "plugins/automations/url_policy.h"

namespace quorrel {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The test on how the host is written. A domain with one trailing dot ("localhost.") names the
// same host as without it, so the dot is ignored. An IPv6 host is refused by its text ("fc::1"
// begins with "fc") as well as by its address range, and written as an IPv4-mapped address
// ("::ffff:8.8.8.8") whatever the IPv4 address, as a webhook has no reason to be written so.
bool host_text_is_local(const ParsedUrl& url) {
    switch (url.host_kind) {
    case UrlHostKind::Domain: {
        std::string_view name = url.host;
        if (ends_with(name, ".")) name.remove_suffix(1);
        return name == "localhost" || ends_with(name, ".localhost") || ends_with(name, ".local");
    }
    case UrlHostKind::Ipv4:
        return ip_is_local_or_special(url.address);
    case UrlHostKind::Ipv6: {
        const std::string& text = url.host;
        if (text == "::1" || text.rfind("fc", 0) == 0 || text.rfind("fd", 0) == 0 || text.rfind("fe80", 0) == 0)
            return true;
        return ip_is_v4_mapped(url.address) || ip_is_local_or_special(url.address);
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

bool automations_is_local_address(const IpAddress& address) { return ip_is_local_or_special(address); }

}  // namespace quorrel
