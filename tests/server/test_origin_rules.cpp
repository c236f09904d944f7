/*
 * Table tests of the pure checks the feed server relies on: which Host values count as local, how
 * an origin host is matched against a comma-separated list, which Origin values are allowed, and
 * how sse_pad_chunk pads a stream message.
 */
#include <gtest/gtest.h>

#include "server/local_server.h"

using namespace quorrel;

TEST(FeedRules, LocalHost) {
    struct Case {
        const char* value;
        bool local;
    };
    const Case cases[] = {
        {"localhost", true},       {"127.0.0.1", true},        {"localhost:7652", true},
        {"127.0.0.1:0", true},     {"127.0.0.1:999999", true}, {"LOCALHOST", false},
        {"Localhost:7652", false}, {"127.0.0.1:", false},      {"127.0.0.1:80a", false},
        {"127.0.0.1:+80", false},  {"127.0.0.1: 80", false},   {"[::1]:7652", false},
        {"[::1]", false},          {"", false},                {"localhost.", false},
        {"127.0.0.2", false},      {"evil.example", false},    {"localhost:80:80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_local_host(c.value), c.local) << c.value;
}

TEST(FeedRules, OriginHostInList) {
    struct Case {
        const char* host;
        const char* list;
        bool found;
    };
    // List entries are trimmed of spaces and compared without case, and empty entries are skipped.
    // An empty host never matches, and a port or slash on the host makes it differ.
    const Case cases[] = {
        {"a.example", "a.example,b.example", true},
        {"B.Example", "a.example, b.example ", true},
        {"b.example", "a.example,,b.example", true},
        {"", "a.example,,b.example", false},
        {"", " , ", false},
        {"a.example:443", "a.example,b.example", false},
        {"a.example/", "a.example,b.example", false},
        {"example", "a.example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_host_in_list(c.host, c.list), c.found) << c.host << " in " << c.list;
}

TEST(FeedRules, OriginAllowList) {
    const std::string site = product_site_origin();
    ASSERT_EQ(site.rfind("https://", 0), 0u);
    std::string site_upper = site;
    for (size_t i = 8; i < site_upper.size(); ++i) site_upper[i] = static_cast<char>(std::toupper(site_upper[i]));

    struct Case {
        std::string origin;
        bool allowed;
    };
    // An empty or literal "null" origin is allowed. The product site must match in exact case,
    // while the other listed hosts match in any case. Listed hosts need https with no port or
    // path; local ones need http, optionally with a digit port.
    const Case cases[] = {
        {"", true},
        {"null", true},
        {"NULL", false},
        {site, true},
        {site_upper, site_upper == site},
        {site + "/", false},
        {site + ":443", false},
        {"https://www.quorrel.example", true},
        {"https://WWW.Quorrel.Example", true},
        {"https://quorrel-overlay.dev", true},
        {"https://overlay.quorrel.example", true},
        {"https://OVERLAY.QUORREL-OVERLAY.DEV", true},
        {"https://overlay.quorrel.example:443", false},
        {"https://overlay.quorrel.example/", false},
        {"http://overlay.quorrel.example", false},
        {"https://evil.example", false},
        {"https://overlay.quorrel.example.evil.example", false},
        {"http://localhost", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:", false},
        {"http://127.0.0.1:80a", false},
        {"https://localhost", false},
        {"http://LOCALHOST", false},
        {"http://[::1]:8080", false},
        {"http://localhost/", false},
        {"file://", false},
        {"chrome-extension://abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_allowed(c.origin), c.allowed) << "'" << c.origin << "'";
}

TEST(FeedRules, PaddingSizes) {
    struct Case {
        size_t length;
        size_t spaces;
    };
    // Spaces fill the message to 8300 characters before ":" and the closing blank line. A
    // 100-character message gets 8200 spaces, so 100 + 1 + 8200 + 2 = 8303. From 8300 characters
    // on, only ":\n\n" is added.
    const Case cases[] = {{0, 8300}, {100, 8200}, {8299, 1}, {8300, 0}, {8301, 0}, {9000, 0}};
    for (const Case& c : cases) {
        std::string message(c.length, 'x');
        std::string padded = sse_pad_chunk(message);
        EXPECT_EQ(padded, message + ":" + std::string(c.spaces, ' ') + "\n\n") << c.length;
        EXPECT_GE(padded.size(), 8303u);
    }
}
