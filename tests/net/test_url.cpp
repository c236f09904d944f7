// Reading URLs: the browser's reading agrees with a real browser's URL parser (the table was
// recorded from Node's URL), the generic reading of ws:// settings finds host, port and target,
// nothing secret in a URL reaches a message, and the address ranges a request must never reach.
#include <gtest/gtest.h>

#include "net/url.h"
#include "peers/temp_folder.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// ParsedUrl keeps an IPv6 host without brackets, while the browser's hostname keeps them, so only
// the Ipv6 kind is wrapped before comparing: a host of "::1" becomes "[::1]".
std::string hostname(const ParsedUrl& url) {
    return url.host_kind == UrlHostKind::Ipv6 ? "[" + url.host + "]" : url.host;
}

// Each table row holds an input and the browser's reading of it; a null href marks an input the
// browser refused, which parse_url has to refuse as well.
TEST(ParseUrl, AgreesWithBrowserUrlParser) {
    auto table = json_parse(peers::read_whole_file(std::string(quorrel::build_paths::source_dir) + "/tests/net/url_table.json"));
    ASSERT_TRUE(table);
    // A missing, empty or cut-short table would let the loop pass having checked nothing, so the
    // row count is asserted first.
    ASSERT_GT(table->size(), 150u);
    for (const Json& row : *table) {
        const std::string input = row["input"].get<std::string>();
        auto url = parse_url(input);
        if (row["href"].is_null()) {
            // gtest builds this message only when the expectation fails, that is when url has a
            // value, so the dereference inside it never meets an empty optional.
            EXPECT_FALSE(url.has_value()) << "should fail: " << input << " got " << url_href(*url);
            continue;
        }
        ASSERT_TRUE(url.has_value()) << "should parse: " << input;
        EXPECT_EQ(url_href(*url), row["href"].get<std::string>()) << input;
        // The browser's protocol carries the trailing colon and the parsed scheme does not, hence
        // the appended ":".
        EXPECT_EQ(url->scheme + ":", row["protocol"].get<std::string>()) << input;
        EXPECT_EQ(hostname(*url), row["hostname"].get<std::string>()) << input;
        EXPECT_EQ(url->username, row["username"].get<std::string>()) << input;
        EXPECT_EQ(url->password, row["password"].get<std::string>()) << input;
    }
}

// Only plain decimal digits are read: leading zeros are allowed ("00080" gives 80), while a sign,
// a space, a letter or a hex prefix is refused, and so is anything above 65535, including a
// 20-digit value beyond the range of any 64-bit integer.
TEST(ParsePort, DecimalDigitsUpTo65535) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"4455", 4455}, {"0", 0},       {"00080", 80},  {"65535", 65535}, {"65536", {}},
        {"", {}},       {"+80", {}},    {"-1", {}},     {" 80", {}},      {"80 ", {}},
        {"8o", {}},     {"0x50", {}},   {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

// Only the scheme, host and port survive, so user info, path, query and fragment never reach a
// message. A backslash ends the host, a scheme with no "//" keeps just "scheme:", and text with no
// scheme gives an empty string.
TEST(UrlForDisplay, KeepsSchemeAndHostOnly) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:4455", "ws://127.0.0.1:4455"},
        {"ws://user:secret@obs.lan:4455/path?token=secret#secret", "ws://obs.lan:4455"},
        {"ws://a@b@obs.lan/", "ws://obs.lan"},
        {"wss://[::1]:4455/x", "wss://[::1]:4455"},
        {"ws://obs lan:4455/?pw=secret", "ws://obs lan:4455"},
        {"https://evil.com\\@127.0.0.1/secret", "https://evil.com"},
        {"ws:secret", "ws:"},
        {"mailto:secret@example.com", "mailto:"},
        {"ws//secret", ""},
        {"secret", ""},
        {"127.0.0.1:4455/secret", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_for_display(c.url), c.shown) << c.url;
}

// The second argument is the default port and the third is the error text. A port that is not a
// number or is out of range falls back to the default, the Host header always carries a port with
// IPv6 bracketed, the fragment is dropped, and an empty path becomes "/".
TEST(ReadUriAddress, HostPortTargetAndErrors) {
    struct Case {
        const char* url;
        // An error is either the bare prefix or the prefix followed by scheme and host, so the
        // user info, path and query of a bad URL are never echoed.
        const char* host;  // nullptr: the error below
        uint16_t port;
        const char* header_or_error;
        const char* target;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:6557/socket", "127.0.0.1", 6557, "127.0.0.1:6557", "/socket"},
        {"ws://localhost/x?y=1#f", "localhost", 80, "localhost:80", "/x?y=1"},
        {"ws://localhost:abc/", "localhost", 80, "localhost:80", "/"},
        {"ws://localhost:99999/", "localhost", 80, "localhost:80", "/"},
        {"ws://u:p@[::1]:9/", "::1", 9, "[::1]:9", "/"},
        {"ws://[::1]", "::1", 80, "[::1]:80", "/"},
        {"ws://h?q", "h", 80, "h:80", "/?q"},
        {"not a url", nullptr, 0, "bad url", nullptr},
        {"ws://h/a b?pw=secret", nullptr, 0, "bad url ws://h", nullptr},
        {"ws://user:pw@h/%zz", nullptr, 0, "bad url ws://h", nullptr},
        {"ws:nohost", nullptr, 0, "bad url", nullptr},
        {"ws://:80/", nullptr, 0, "bad url", nullptr},
        {"ws://[]:80/", nullptr, 0, "bad url", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto address = read_uri_address(c.url, 80, "bad url");
        // A null host marks a case that has to fail, with header_or_error holding the expected
        // error text.
        if (c.host == nullptr) {
            ASSERT_FALSE(address.ok());
            EXPECT_EQ(address.error(), c.header_or_error);
            continue;
        }
        ASSERT_TRUE(address.ok()) << address.error();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->host_header, c.header_or_error);
        EXPECT_EQ(address->target, c.target);
    }
}

// The setting is returned unchanged only when it is a lowercase ws URL to a loopback host with a
// valid port and a plain path. Any other value, wss, user info, an empty port, a non-string Json
// or null included, gives the default. "00080" stays as written.
TEST(IsLocalWsUrl, Table) {
    const std::string def = "ws://127.0.0.1:24050/websocket/v2";
    struct Case {
        Json setting;
        std::string expected;
    };
    // The entry built with length 19 keeps its embedded NUL byte, which a plain C string would cut
    // off at "/a".
    const Case cases[] = {
        {"ws://127.0.0.1:6557/socket", "ws://127.0.0.1:6557/socket"},
        {"ws://localhost/x?y=1", "ws://localhost/x?y=1"},
        {"ws://127.0.0.1:24050/websocket/v2", def},
        {"ws://127.0.0.1:24050", def},
        {"ws://192.168.1.5:24050/", def},
        {"wss://127.0.0.1:24050/", def},
        {"WS://127.0.0.1:24050/", def},
        {"ws://127.0.0.1.evil.com/", def},
        {"ws://user@localhost/", def},
        {"ws://localhost:/", def},
        {"ws://localhost:abc/", def},
        {"ws://localhost:99999/", def},
        {"ws://localhost/a b", def},
        {std::string("ws://localhost/a\0/b", 19), def},
        {"ws://localhost:00080/a", "ws://localhost:00080/a"},
        {24050, def},
        {nullptr, def},
    };
    // dump() prints the setting whatever its Json type, so number and null cases still get a
    // readable message.
    for (const auto& c : cases) EXPECT_EQ(is_local_ws_url(c.setting, def), c.expected) << c.setting.dump();
}

TEST(IpAddresses, LocalAndSpecialRanges) {
    struct Case {
        const char* address;
        bool refused;
    };
    const Case cases[] = {
        // IPv4: this network, private, loopback, link-local.
        {"0.0.0.0", true}, {"0.1.2.3", true}, {"10.1.2.3", true}, {"127.0.0.1", true}, {"127.255.255.254", true},
        {"169.254.9.9", true}, {"172.16.0.0", true}, {"172.31.0.1", true}, {"192.168.0.1", true},
        // Shared address space, benchmarking, multicast, reserved and broadcast.
        {"100.64.0.0", true}, {"100.127.255.255", true}, {"100.63.255.255", false}, {"100.128.0.0", false},
        {"198.18.0.0", true}, {"198.19.255.255", true}, {"198.17.255.255", false}, {"198.20.0.0", false},
        {"224.0.0.1", true}, {"239.255.255.255", true}, {"240.0.0.1", true}, {"255.255.255.255", true},
        {"223.255.255.255", false},
        // Public IPv4.
        {"8.8.8.8", false}, {"11.0.0.1", false}, {"172.15.255.255", false}, {"172.32.0.1", false},
        {"169.255.0.1", false}, {"192.169.0.1", false},
        // IPv6: unspecified, loopback, unique-local, link-local, multicast, mapped IPv4.
        {"::", true}, {"::1", true}, {"fc00::1", true}, {"fdff::1", true}, {"fe80::1", true}, {"fe90::1", true},
        {"febf::1", true}, {"ff02::1", true}, {"ff0e::1", true}, {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true}, {"::ffff:100.64.0.1", true}, {"::ffff:224.0.0.1", true},
        // Public IPv6.
        {"fec0::1", false}, {"fe00::1", false}, {"fb00::1", false}, {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false}, {"2606:4700::1111", false}, {"::2", false},
    };
    for (const auto& c : cases) {
        auto address = ip_from_text(c.address);
        // Every entry has to parse, so a failure here points at the parser rather than at the
        // classification.
        ASSERT_TRUE(address.has_value()) << c.address;
        EXPECT_EQ(ip_is_local_or_special(*address), c.refused) << c.address;
    }
}

// ip_from_text takes only a full dotted quad or a bare IPv6 address: short or padded forms, host
// names, zone ids and brackets are refused. ip_to_text prints lowercase, compresses the longest
// zero run and shows a mapped address as hex groups ("::ffff:a00:1").
TEST(IpAddresses, TextForms) {
    for (const char* text : {"127.1", "localhost", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1.2.3.04x", "fe80::1%eth0",
                             "", "[::1]"})
        EXPECT_FALSE(ip_from_text(text).has_value()) << text;
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:10.0.0.1", "::ffff:a00:1"},
    };
    for (const auto& c : cases) {
        auto address = ip_from_text(c.in);
        ASSERT_TRUE(address.has_value()) << c.in;
        EXPECT_EQ(ip_to_text(*address), c.out);
    }
}

// Unlike ip_from_text, the host may be localhost in any case, take one trailing dot, or spell
// 127/8 in short, hex, octal or single-integer form. Bracketed IPv6 counts only as ::1 or mapped
// 127/8, and a zone id or unbalanced bracket makes it false.
TEST(IsLoopbackHost, EverySpellingOfThisMachineAndNothingElse) {
    struct Case {
        const char* host;
        bool loopback;
    };
    // clang-format off
    const Case cases[] = {
        {"localhost", true}, {"LOCALHOST", true}, {"LocalHost", true}, {"localhost.", true},
        {"127.0.0.1", true}, {"127.0.0.1.", true}, {"127.1", true}, {"127.255.255.254", true},
        {"127.0.0.2", true}, {"0x7f.0.0.1", true}, {"0X7F.1", true}, {"0177.0.0.1", true},
        {"2130706433", true}, {"0x7f000001", true},
        {"[::1]", true}, {"::1", true}, {"[0:0:0:0:0:0:0:1]", true}, {"[::ffff:127.0.0.1]", true},
        {"[::FFFF:7f00:1]", true}, {"[::ffff:127.9.8.7]", true},
        // Not this machine's loopback, or not surely: the proxy the user set still applies.
        {"", false}, {"localhost..", false}, {"localhostx", false}, {"xlocalhost", false},
        {"app.localhost", false}, {"localhost.example", false}, {"127.0.0.1.example", false},
        {"128.0.0.1", false}, {"126.255.255.255", false}, {"0.0.0.0", false}, {"10.0.0.1", false},
        {"127.0.0.256", false}, {"127.0.0.1.2", false}, {"0x80.0.0.1", false}, {"2147483649", false},
        {"[::]", false}, {"[::2]", false}, {"[::ffff:10.0.0.1]", false}, {"[::127.0.0.1]", false},
        {"[::1%25lo]", false}, {"[::1", false}, {"::1]", false}, {"[fe80::1]", false},
        {"[1::1]", false}, {"example.com", false},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace quorrel
