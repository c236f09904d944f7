// Sending: stream-bot POSTs return the status without reading the body, webhooks never reach a
// local address however the name resolves, and a pinned connection goes to the checked address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "net/http_client.h"
#include "peers/fake_site.h"
#include "plugins/automations/effects.h"
#include "plugins/automations/url_policy.h"

using namespace quorrel;

namespace {

// A name from the hosts file that points at this computer and that the URL text test cannot
// recognise ("vm", "ip6-loopback" ...); empty when the file has none.
std::string loopback_alias() {
    std::ifstream in("/etc/hosts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string address, name;
        if (!(words >> address)) continue;
        auto parsed = ip_from_text(address);
        if (!parsed || !automations_is_local_address(*parsed)) continue;
        while (words >> name)
            if (!automations_check_webhook_url("https://" + name + "/")) return name;
    }
    return "";
}

}  // namespace

TEST(AutomationsPost, StatusIsReturnedWithoutReadingTheBody) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/big", FakeReply(200, std::string(4 * 1024 * 1024, 'x')));
    site.set_route("/moved", FakeReply(302, "", {{"Location", "http://127.0.0.1:1/"}}));
    site.set_route("/broken", FakeReply(500, "oops"));
    auto big = automations_post_json(site.base_url() + "/big", R"({"a":1})", PostTarget::ThisComputer);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(*big, 200);
    auto moved = automations_post_json(site.base_url() + "/moved", "{}", PostTarget::ThisComputer);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, 302);
    auto broken = automations_post_json(site.base_url() + "/broken", "{}", PostTarget::ThisComputer);
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(*broken, 500);
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(AutomationsPost, ClosedPortGivesTheClientsText) {
    std::string url;
    {
        FakeSite gone(FakeSite::Scheme::Http);
        url = gone.base_url() + "/x";
    }
    auto outcome = automations_post_json(url, "{}", PostTarget::ThisComputer);
    ASSERT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.error().empty());
}

TEST(AutomationsPost, WebhooksNeverReachLocalAddresses) {
    const std::string local = automations_webhook_local_error();
    for (const char* url : {"https://[fe90::1]/", "https://[febf::1]:8443/x", "https://localhost./", "https://127.1/"}) {
        auto outcome = automations_post_json(url, "{}", PostTarget::Webhook);
        ASSERT_FALSE(outcome.ok()) << url;
        EXPECT_EQ(outcome.error(), local) << url;
    }
    std::string alias = loopback_alias();
    if (alias.empty()) GTEST_SKIP() << "no loopback alias in /etc/hosts";
    auto outcome = automations_post_json("https://" + alias + "/hook", "{}", PostTarget::Webhook);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), local) << alias;
}

TEST(AutomationsPost, PinnedConnectionGoesToTheGivenAddress) {
    FakeSite site(FakeSite::Scheme::Https);
    site.set_route("/hook", FakeReply(204));
    HttpRequest request;
    request.method = "POST";
    request.body = "{}";
    request.timeout = std::chrono::milliseconds(5000);
    HttpSendOptions options;
    options.head_only = true;
    // The name does not resolve anywhere; the pin makes the connection, and TLS still checks the
    // certificate against the name in the URL.
    request.url = "https://localhost:" + std::to_string(site.port()) + "/hook";
    options.connect_to_address = "127.0.0.1";
    auto ok = http_request(request, options);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 204);

    request.url = "https://pinned.invalid:" + std::to_string(site.port()) + "/hook";
    auto mismatch = http_request(request, options);
    EXPECT_FALSE(mismatch.ok());  // the certificate does not name pinned.invalid

    FakeSite plain(FakeSite::Scheme::Http);
    plain.set_route("/hook", FakeReply(200));
    request.url = "http://pinned.invalid:" + std::to_string(plain.port()) + "/hook";
    auto pinned = http_request(request, options);
    ASSERT_TRUE(pinned.ok()) << pinned.error();
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].header("Host"), "pinned.invalid:" + std::to_string(plain.port()));

    options.connect_to_address = "127.0.0.1:80";
    EXPECT_FALSE(http_request(request, options).ok());
}
