// The webhook policy refuses every way of writing a local, private or special-purpose address,
// with the same message for each. How URLs and addresses are read is tested with net/url.h.
#include <gtest/gtest.h>

#include "plugins/automations/url_policy.h"

using namespace quorrel;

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
        // Also refused: shared (carrier NAT), benchmarking, multicast, reserved and broadcast
        // addresses, and the whole IPv6 unique-local, link-local and multicast ranges.
        {"https://100.64.0.1/", local},
        {"https://100.127.255.255/", local},
        {"https://198.18.0.1/", local},
        {"https://198.19.255.255/", local},
        {"https://224.0.0.1/", local},
        {"https://239.1.2.3/", local},
        {"https://240.0.0.1/", local},
        {"https://255.255.255.255/", local},
        {"https://4294967295/", local},
        {"https://[fe90::1]/", local},
        {"https://[febf::1]/", local},
        {"https://[fc::1]/", local},  // refused by how it is written
        {"https://[ff02::1]/", local},
        {"https://[::ffff:100.64.0.1]/", local},
        // Pass: public addresses, also right beside the refused ranges.
        {"https://172.32.0.1/", ""},
        {"https://172.15.255.255/", ""},
        {"https://169.255.0.1/", ""},
        {"https://192.169.0.1/", ""},
        {"https://100.63.255.255/", ""},
        {"https://100.128.0.1/", ""},
        {"https://198.17.0.1/", ""},
        {"https://198.20.0.1/", ""},
        {"https://223.255.255.255/", ""},
        {"https://[fec0::1]/", ""},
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
