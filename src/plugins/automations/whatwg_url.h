#pragma once
// A URL parser that reads absolute URLs the way browsers do (the WHATWG URL Standard's basic URL
// parser without a base URL): scheme and domain lower-cased, hosts percent-decoded and passed
// through IDNA (UTS #46), IPv4 hosts in every numeric form a browser accepts (127.1, 0x7f.0.0.1,
// 2130706433, 0177.0.0.1) and IPv6 hosts in every form, embedded IPv4 included.
//
// The webhook policy judges a URL by what this parser makes of it, and the webhook is then sent to
// the URL it serialises (`href`), so what is judged and what is contacted never differ in how the
// host is read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

enum class UrlHostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct IpAddress {
    bool v6 = false;
    uint32_t v4 = 0;                   // when !v6
    std::array<uint16_t, 8> pieces{};  // when v6
};

struct ParsedUrl {
    std::string scheme;  // lower-case, without ':'
    std::string username;
    std::string password;
    UrlHostKind host_kind = UrlHostKind::None;
    std::string host;  // Domain: ASCII form; Opaque: as encoded; Ipv4/Ipv6: serialised (v6 without brackets)
    IpAddress address; // Ipv4 / Ipv6 hosts
    std::optional<uint16_t> port;  // none for the scheme's default port
    bool opaque_path = false;
    std::string opaque;               // when opaque_path
    std::vector<std::string> path;    // segments otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Nothing when the text is no valid absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view input);

// The URL's text in its normal form (what a browser shows as href).
std::string url_href(const ParsedUrl& url);

// "host" or "[v6]", then ":port" when the port is not the scheme's default.
std::string url_host_serialized(const ParsedUrl& url);

// The port the URL names, or the scheme's default (443 for https); 0 when there is none.
uint16_t url_effective_port(const ParsedUrl& url);

// RFC 5952 text of an IPv6 address as the URL Standard writes it (lower case, longest zero run
// compressed, no brackets); dotted quad for IPv4.
std::string ip_to_text(const IpAddress& address);

// Reads an IP address written plainly ("192.0.2.1", "2001:db8::1"); nothing for anything else.
std::optional<IpAddress> ip_from_text(std::string_view text);

}  // namespace quorrel
