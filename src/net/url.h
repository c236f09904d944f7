#pragma once
// Reading addresses out of settings and rules: the one place where URL text is taken apart.
//
// Two readings serve two kinds of caller:
// - `read_uri_address` reads the generic URI syntax (scheme ":" "//" authority path) the way the
//   OBS session and the games' local WebSockets read their ws:// settings: host, port with the
//   caller's default, the handshake's Host field and target. The scheme is not checked.
// - `parse_url` reads absolute URLs the way browsers do (the WHATWG URL Standard's basic URL parser
//   without a base URL): scheme and domain lower-cased, hosts percent-decoded and passed through
//   IDNA (UTS #46), IPv4 hosts in every numeric form a browser accepts (127.1, 0x7f.0.0.1,
//   2130706433) and IPv6 hosts in every form. Webhooks are judged by what it makes of a URL and
//   sent to the URL it serialises (`url_href`), so what is judged and what is contacted never
//   differ in how the host is read.
//
// URL text may carry secrets (a password as user info, a token in the path or query), and the
// window is often captured on stream: anything shown or logged about a URL goes through
// `url_for_display`, which keeps the scheme and the host only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// ---- Ports and display ---------------------------------------------------------------------

// A port written as decimal digits (leading zeros allowed) from 0 to 65535; none for anything
// else (empty text, a sign, blanks, a larger number).
std::optional<uint16_t> parse_port(std::string_view digits);

// The scheme and the host (with its port) of a URL, for messages and logs: never user info, path,
// query or fragment. "ws://user:pw@obs.lan:4455/x?token=1" gives "ws://obs.lan:4455"; a text
// without a scheme gives the empty text, since nothing in it can be told safe to show.
std::string url_for_display(std::string_view url);

// ---- Generic URI addresses (OBS, local WebSockets) ---------------------------------------------

struct UriAddress {
    std::string host;         // without the brackets of an IPv6 literal
    uint16_t port = 0;
    std::string host_header;  // "host:port" for a handshake's Host field (IPv6 in brackets)
    std::string target;       // path and query, "/" when empty
};

// Reads `url` as a generic URI. The port is the text after the authority's last ':' (outside an
// IPv6 literal's brackets) when `parse_port` reads it, else `default_port`; user info is skipped.
// Errors, with the caller's `bad` wording ("bad OBS url", "bad url"): "{bad} {shown}" when the text
// is not a URI (`url_for_display` of it; "{bad}" alone when that is empty), "{bad}" when it has no
// host part.
Result<UriAddress> read_uri_address(std::string_view url, uint16_t default_port, std::string_view bad);

// The "url" setting of a game's local WebSocket reader when it is a string of the form
// ws://127.0.0.1[:port]/... or ws://localhost[:port]/..., else `default_url`. Anything else (another
// host, wss, no '/' after the host, not a string) silently gives the default.
std::string is_local_ws_url(const Json& setting, const std::string& default_url);

// ---- IP addresses ------------------------------------------------------------------------------

struct IpAddress {
    bool v6 = false;
    uint32_t v4 = 0;                   // when !v6
    std::array<uint16_t, 8> pieces{};  // when v6
};

// Reads an IP address written plainly ("192.0.2.1", "2001:db8::1", "::ffff:10.0.0.1"); nothing for
// anything else (short IPv4 forms, names, scoped addresses such as "fe80::1%eth0").
std::optional<IpAddress> ip_from_text(std::string_view text);

// An IPv6 address in any form the URL Standard accepts (without brackets).
std::optional<IpAddress> ipv6_from_text(std::string_view text);

// Dotted quad for IPv4; RFC 5952 text for IPv6 as the URL Standard writes it (lower case, the
// longest run of zero pieces compressed, no brackets).
std::string ip_to_text(const IpAddress& address);

// True for an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
bool ip_is_v4_mapped(const IpAddress& address);

// True for addresses that reach this computer, a private or shared network, or no single public
// host: IPv4 0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16, 198.18/15, multicast
// 224/4, reserved 240/4 (with 255.255.255.255); IPv6 :: and ::1, unique-local fc00::/7, link-local
// fe80::/10, multicast ff00::/8, and IPv4-mapped forms (::ffff:a.b.c.d) of the IPv4 ones.
bool ip_is_local_or_special(const IpAddress& address);

// Whether a host, as a URL names it, is this computer's loopback interface: "localhost" in any
// letter case, with or without a final dot; an IPv4 address in 127.0.0.0/8 in any form a URL may
// write it ("127.0.0.1", "127.1", "0x7f.0.0.1", "2130706433"); the IPv6 loopback address, or the
// IPv4-mapped form of a 127.x.x.x address, in brackets ("[::1]", "[::ffff:127.0.0.1]") or without.
// Nothing else: other names under "localhost", "0.0.0.0" and scoped addresses are not.
bool is_loopback_host(std::string_view host);

// ---- WHATWG URLs (webhooks) ----------------------------------------------------------------------

enum class UrlHostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct ParsedUrl {
    std::string scheme;  // lower-case, without ':'
    std::string username;
    std::string password;
    UrlHostKind host_kind = UrlHostKind::None;
    std::string host;   // Domain: ASCII form; Opaque: as encoded; Ipv4/Ipv6: serialised (v6 without brackets)
    IpAddress address;  // Ipv4 / Ipv6 hosts
    std::optional<uint16_t> port;  // none for the scheme's default port
    bool opaque_path = false;
    std::string opaque;             // when opaque_path
    std::vector<std::string> path;  // segments otherwise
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

}  // namespace quorrel
