// The URL parser agrees with a browser's URL parser (the table was recorded from Node's URL) on
// whether each text is a URL and how its host is read, and the webhook policy refuses every way of
// writing a local address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plugins/automations/url_policy.h"
#include "plugins/automations/whatwg_url.h"
#include "util/json.h"

using namespace quorrel;

namespace {

Json load_table() {
    std::ifstream in(std::string(QUORREL_SOURCE_DIR) + "/tests/plugins/automations/data/url_table.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json_parse(text.str());
    return parsed ? *parsed : Json::array();
}

std::string hostname(const ParsedUrl& url) {
    return url.host_kind == UrlHostKind::Ipv6 ? "[" + url.host + "]" : url.host;
}

}  // namespace

TEST(AutomationsUrl, AgreesWithBrowserUrlParser) {
    Json table = load_table();
    ASSERT_GT(table.size(), 150u);
    for (const Json& row : table) {
        const std::string input = row["input"].get<std::string>();
        auto url = parse_url(input);
        if (row["href"].is_null()) {
            EXPECT_FALSE(url.has_value()) << "should fail: " << input << " got " << url_href(*url);
            continue;
        }
        ASSERT_TRUE(url.has_value()) << "should parse: " << input;
        EXPECT_EQ(url_href(*url), row["href"].get<std::string>()) << input;
        EXPECT_EQ(url->scheme + ":", row["protocol"].get<std::string>()) << input;
        EXPECT_EQ(hostname(*url), row["hostname"].get<std::string>()) << input;
        EXPECT_EQ(url->username, row["username"].get<std::string>()) << input;
        EXPECT_EQ(url->password, row["password"].get<std::string>()) << input;
    }
}

TEST(AutomationsUrl, WebhookPolicyTable) {
    const std::string local = "webhook must not point at this computer or the local network";
    struct Case {
        const char* url;
        std::string expected;  // empty: passes
    };
    const Case cases[] = {
        {"https://discord.com/api/webhooks/1/x", ""},
        {"https://example.com:8443/a?b#c", ""},
        {"not a url", "not a valid URL"},
        {"", "not a valid URL"},
        {"https://", "not a valid URL"},
        {"https://[::1", "not a valid URL"},
        {"https://1.2.3.4.5/", "not a valid URL"},
        {"http://example.com/", "webhook must be https"},
        {"HTTP://127.0.0.1/", "webhook must be https"},
        {"mailto:a@b.c", "webhook must be https"},
        {"wss://example.com/", "webhook must be https"},
        {"https://user@example.com/", "webhook URL must not contain credentials"},
        {"https://:secret@example.com/", "webhook URL must not contain credentials"},
        {"https://user@127.0.0.1/", "webhook URL must not contain credentials"},
        {"https://@example.com/", ""},
        {"https://127.0.0.1/", local},
        {"https://127.1/", local},
        {"https://0x7f.0.0.1/", local},
        {"https://2130706433/", local},
        {"https://0177.0.0.1/", local},
        {"https://%31%32%37.0.0.1/", local},
        {"https://１２７.0.0.1/", local},
        {"https://127.0.0.1./", local},
        {"https://10.0.0.5/", local},
        {"https://172.16.0.1/", local},
        {"https://172.31.255.255/", local},
        {"https://169.254.1.1/", local},
        {"https://192.168.1.10/", local},
        {"https://0.0.0.0/", local},
        {"https://0/", local},
        {"https://[::1]/", local},
        {"https://[0:0:0:0:0:0:0:1]/", local},
        {"https://[fd12::1]/", local},
        {"https://[FC00::]/", local},
        {"https://[fe80::1]/", local},
        {"https://localhost/", local},
        {"https://LocalHost/", local},
        {"https://foo.localhost/", local},
        {"https://printer.local/", local},
        {"https://evil.com\\@127.0.0.1/", ""},  // a browser reads evil.com here
        {"https://127.0.0.1\\@evil.com/", local},
        // Also refused: the unspecified address, IPv4-mapped addresses and a trailing dot.
        {"https://[::]/", local},
        {"https://[::ffff:127.0.0.1]/", local},
        {"https://[::ffff:8.8.8.8]/", local},
        {"https://localhost./", local},
        {"https://foo.localhost./", local},
        {"https://printer.local./", local},
        // Pass, as written: other public and special-purpose addresses.
        {"https://172.32.0.1/", ""},
        {"https://172.15.255.255/", ""},
        {"https://169.255.0.1/", ""},
        {"https://192.169.0.1/", ""},
        {"https://100.64.0.1/", ""},
        {"https://224.0.0.1/", ""},
        {"https://255.255.255.255/", ""},
        {"https://[fe90::1]/", ""},  // refused at send time, by address
        {"https://[2001:db8::1]/", ""},
        {"https://localhostx/", ""},
        {"https://local/", ""},
        {"https://bücher.de/", ""},
    };
    for (const auto& c : cases) {
        auto got = automations_check_webhook_url(c.url);
        EXPECT_EQ(got.value_or(""), c.expected) << c.url;
    }
}

TEST(AutomationsUrl, LocalAddressRanges) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", true},     {"127.255.255.254", true}, {"10.1.2.3", true},      {"172.16.0.0", true},
        {"172.31.0.1", true},    {"192.168.0.1", true},     {"169.254.9.9", true},   {"0.0.0.0", true},
        {"0.1.2.3", true},       {"172.32.0.1", false},     {"11.0.0.1", false},     {"8.8.8.8", false},
        {"100.64.0.1", false},   {"::1", true},             {"::", true},            {"fc00::1", true},
        {"fdff::1", true},       {"fe80::1", true},         {"fe90::1", true},       {"febf::1", true},
        {"fec0::1", false},      {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false},  {"2606:4700::1111", false},
    };
    for (const auto& c : cases) {
        auto address = ip_from_text(c.address);
        ASSERT_TRUE(address.has_value()) << c.address;
        EXPECT_EQ(automations_is_local_address(*address), c.local) << c.address;
    }
    EXPECT_FALSE(ip_from_text("127.1").has_value());
    EXPECT_FALSE(ip_from_text("localhost").has_value());
}
