/*
 * Tests the program's HTTP client against local fake sites. http_request, http_get and
 * http_get_json each return either a response with status, body and headers, or an error with a
 * text and an HttpErrorKind. Each test sets routes on a FakeSite, makes a call, and checks both
 * the reply and the site's log of what actually arrived. Proxy tests point the environment's proxy
 * at a SilentListener, which accepts connections but never answers, so any request sent there can
 * only hang; counting its accepted connections shows whether a request went through it. An abort
 * check in HttpSendOptions is polled while a request waits and ends it with the cancelled text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "peers/env_guard.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/silent_listener.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(HttpClient, GetsStatusBodyAndHeadersOverHttps) {
    FakeSite site;
    site.set_route("/hello", FakeReply(200, "hi there", {{"X-Answer", "42"}}));
    HttpRequest request;
    request.url = site.base_url() + "/hello?x=1";
    request.headers = {{"Authorization", "Bearer abc"}, {"X-Empty", ""}};
    auto response = http_request(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hi there");
    // Header lookup ignores case: the route sets X-Answer and the lookup asks for x-answer; the
    // site's log is read the same way.
    EXPECT_EQ(http_header(*response, "x-answer"), "42");

    auto log = site.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/hello?x=1");
    EXPECT_EQ(log[0].header("authorization"), "Bearer abc");
    EXPECT_EQ(log[0].header("X-Empty"), "");
}

TEST(HttpClient, PostsBodyAndReturnsErrorStatusesAsReplies) {
    FakeSite site;
    site.set_route("/api", FakeReply(503, "{\"error\":\"busy\"}"));
    HttpRequest request;
    request.method = "POST";
    request.url = site.base_url() + "/api";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::string(5000, 'x');  // big enough that curl would otherwise ask for 100-continue
    auto response = http_request(request);
    ASSERT_TRUE(response.ok()) << response.error();
    // A 503 still counts as ok(): only a failure to get a reply is an error, and error statuses
    // come back as ordinary replies with their body.
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "{\"error\":\"busy\"}");
    auto log = site.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, request.body);
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    // An empty or missing Expect header shows that no 100-continue round trip was asked for, even
    // with a 5000-byte body.
    EXPECT_EQ(log[0].header("Expect"), "");
}

TEST(HttpClient, EmptyPostSendsNoBody) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/p", FakeReply(204));
    HttpRequest request;
    request.method = "POST";
    request.url = site.base_url() + "/p";
    auto response = http_request(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 204);
    // An empty POST still states its length as 0 rather than leaving the body length open.
    EXPECT_EQ(site.requests().at(0).header("Content-Length"), "0");
}

// With a cap of 1000 bytes, a 1000-byte body passes and a 1001-byte body fails, whether or not the
// reply gives its length in advance.
TEST(HttpClient, BodyCapHolds) {
    FakeSite site;
    site.set_route("/sized", FakeReply(200, std::string(1000, 'a')));
    site.set_route("/streamed", FakeReply(200, std::string(1001, 'b')).streamed());
    site.set_route("/sized-over", FakeReply(200, std::string(1001, 'c')));

    auto exact = http_get(site.base_url() + "/sized", 5s, 1000);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact->body.size(), 1000u);

    // Without a Content-Length the cap is enforced while reading; with one, before reading.
    for (const char* path : {"/streamed", "/sized-over"}) {
        auto over = http_get(site.base_url() + path, 5s, 1000);
        ASSERT_FALSE(over.ok()) << path;
        EXPECT_EQ(over.error(), "the reply is larger than 1000 bytes");
    }
}

TEST(HttpClient, OverallTimeoutEndsASlowReply) {
    FakeSite site;
    site.set_route("/slow", FakeReply(200, "late").delayed(60s));
    auto start = std::chrono::steady_clock::now();
    // The route would answer only after 60 s; the 300 ms overall limit must end the request first.
    // The 30 s bound leaves room for a slow machine while still proving the 60 s delay was never
    // waited out.
    auto response = http_get(site.base_url() + "/slow", 300ms, 1000);
    ASSERT_FALSE(response.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
    EXPECT_EQ(response.error_kind(), HttpErrorKind::TimedOut);
}

TEST(HttpClient, TransportFailureGivesCurlText) {
    uint16_t closed_port;
    {
        FakeSite site;
        closed_port = site.port();
    }
    auto response = http_get("https://127.0.0.1:" + std::to_string(closed_port) + "/", 5s, 1000);
    ASSERT_FALSE(response.ok());
    // "onnect" matches the word whether it starts with a capital letter or not.
    EXPECT_NE(response.error().find("onnect"), std::string::npos) << response.error();
    EXPECT_EQ(response.error_kind(), HttpErrorKind::CouldNotConnect);

    // A site that takes the request but gives no answer gives a non-empty error of kind Other,
    // which is told apart from CouldNotConnect above.
    FakeSite hangs;
    hangs.set_route("/x", FakeReply::no_answer());
    auto empty = http_get(hangs.base_url() + "/x", 5s, 1000);
    ASSERT_FALSE(empty.ok());
    EXPECT_FALSE(empty.error().empty());
    EXPECT_EQ(empty.error_kind(), HttpErrorKind::Other);
}

// The JSON form used by the game readers: a 2xx status and one JSON value, or an error whose kind
// tells "nobody there" from a fault.
TEST(HttpClient, GetJsonNeedsASuccessAndJson) {
    FakeSite site;
    site.set_json("/ok", R"({"a":[1,2]})");
    site.set_json("/missing", R"({"error":"no"})", 404);
    site.set_route("/text", FakeReply(200, "<html>"));
    site.set_route("/big", FakeReply(200, "[" + std::string(2000, ' ') + "]"));
    HttpAgent agent;
    agent.timeout = 10s;
    agent.max_body_bytes = 1000;
    // Headers passed to the JSON helper reach the site unchanged, as the log check below shows.
    auto ok = http_get_json(agent, site.base_url() + "/ok", {{"Authorization", "Basic eDp5"}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(json_dump(*ok), R"({"a":[1,2]})");
    EXPECT_EQ(site.requests().back().header("Authorization"), "Basic eDp5");
    // Each case fails differently but with kind Other: a 404 gives "HTTP 404" instead of its JSON
    // body, an HTML body is not JSON, and a body of 2002 bytes exceeds the agent's 1000-byte cap
    // and gives the same text as http_too_large_text(1000).
    const std::pair<const char*, std::string> failures[] = {
        {"/missing", "HTTP 404"},
        {"/text", "the reply is not valid JSON"},
        {"/big", http_too_large_text(1000)},
    };
    for (const auto& [path, text] : failures) {
        auto reply = http_get_json(agent, site.base_url() + path);
        ASSERT_FALSE(reply.ok()) << path;
        EXPECT_EQ(reply.error(), text) << path;
        EXPECT_EQ(reply.error_kind(), HttpErrorKind::Other) << path;
    }
}

TEST(HttpClient, RedirectsFollowPolicy) {
    FakeSite site;
    FakeSite plain(FakeSite::Scheme::Http);
    site.set_route("/to-https", FakeReply(302, "", {{"Location", site.base_url() + "/final"}}));
    site.set_route("/to-http", FakeReply(302, "", {{"Location", plain.base_url() + "/final"}}));
    site.set_route("/final", FakeReply(200, "https final"));
    plain.set_route("/final", FakeReply(200, "http final"));

    // With no policy given, no redirect is followed: the 302 and its Location come back as the
    // reply.
    auto none = http_get(site.base_url() + "/to-https", 5s, 1000);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(none->status, 302);
    EXPECT_EQ(http_header(*none, "Location"), site.base_url() + "/final");

    auto https_ok = http_get(site.base_url() + "/to-https", 5s, 1000, HttpRedirects::HttpsOnly);
    ASSERT_TRUE(https_ok.ok()) << https_ok.error();
    EXPECT_EQ(https_ok->status, 200);
    EXPECT_EQ(https_ok->body, "https final");

    // HttpsOnly refuses a redirect to plain http before anything is sent there: the http site's
    // /final count stays 0.
    auto refused = http_get(site.base_url() + "/to-http", 5s, 1000, HttpRedirects::HttpsOnly);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("redirect"), std::string::npos) << refused.error();
    EXPECT_EQ(plain.count("/final"), 0u);

    auto any = http_get(site.base_url() + "/to-http", 5s, 1000, HttpRedirects::Any);
    ASSERT_TRUE(any.ok()) << any.error();
    EXPECT_EQ(any->body, "http final");
}

TEST(HttpClient, CertificatesAreVerifiedUnlessLocalOptOut) {
    FakeSite untrusted(FakeSite::Scheme::HttpsUntrusted);
    untrusted.set_route("/liveclientdata", FakeReply(200, "game"));

    // With default settings the untrusted certificate fails the request, and the error names the
    // certificate.
    auto checked = http_get(untrusted.base_url() + "/liveclientdata", 5s, 1000);
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find("certificate"), std::string::npos) << checked.error();

    HttpRequest local;
    local.url = untrusted.base_url() + "/liveclientdata";
    local.verify_tls = false;
    auto skipped = http_request(local);
    ASSERT_TRUE(skipped.ok()) << skipped.error();
    EXPECT_EQ(skipped->body, "game");

    // The opt-out is only for 127.0.0.1: any other name is refused before anything is sent.
    HttpRequest elsewhere = local;
    elsewhere.url = "https://localhost:" + std::to_string(untrusted.port()) + "/liveclientdata";
    auto refused = http_request(elsewhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "refusing to skip certificate checks for " + elsewhere.url);
    const std::string port = std::to_string(untrusted.port());
    for (const std::string& url : std::vector<std::string>{"https://127.0.0.10/x", "https://127.0.0.1:" + port + "@localhost:" + port + "/liveclientdata",
                            "https://127.0.0.1@localhost:" + port + "/liveclientdata", "http://127.0.0.1:" + port + "/x"}) {
        elsewhere.url = url;
        EXPECT_FALSE(http_request(elsewhere).ok()) << url;
    }
    // Only the single opted-out request reached the site, so every refused URL was stopped before
    // it was sent.
    EXPECT_EQ(untrusted.count("/liveclientdata"), 1u);
}

// An unchecked connection to this machine never goes through a proxy from the environment, where
// anyone on the way could answer in the game's place and read the request's password.
TEST(HttpClient, TheLocalOptOutNeverUsesAProxy) {
    FakeSite untrusted(FakeSite::Scheme::HttpsUntrusted);
    untrusted.set_route("/lockfile-api", FakeReply(200, "local"));
    peers::SilentListener proxy;
    // The listener stands in for the environment's HTTPS proxy; a request sent to it would hang
    // until its 10 s limit. A quick ok reply and zero accepted connections show the request went
    // straight to the site.
    peers::HttpsThroughProxy through_proxy("http://127.0.0.1:" + std::to_string(proxy.port()));
    HttpRequest local;
    local.url = untrusted.base_url() + "/lockfile-api";
    local.verify_tls = false;
    local.headers = {{"Authorization", "Basic cmlvdDpzZWNyZXQ="}};
    local.timeout = 10s;
    auto reply = http_request(local);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->body, "local");
    EXPECT_EQ(proxy.accepted(), 0u);
}

// Programs on this PC (stream bots, game APIs) are called on the loopback address; a proxy from
// the environment can never reach them, so such calls never go through one.
TEST(HttpClient, LoopbackCallsNeverUseAProxy) {
    FakeSite bot(FakeSite::Scheme::Http);
    bot.set_route("/DoAction", FakeReply(204));
    peers::SilentListener proxy;
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    // Every proxy variable in the environment now points at the silent listener.
    peers::ProxyEverywhere proxied(proxy_url);

    HttpRequest post;
    post.method = "POST";
    post.url = bot.base_url() + "/DoAction";
    post.body = R"({"action":{"id":"abc-1"}})";
    post.timeout = 10s;
    auto reply = http_request(post);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 204);
    auto log = bot.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, post.body);

    // Every spelling of this machine reaches the program listening here, never the proxy (which
    // would hold the request until its time-out).
    HttpSendOptions stop_at_proxy;
    // The abort fires as soon as the proxy accepts anything, so a request wrongly sent there fails
    // at once rather than after its 10 s limit.
    stop_at_proxy.abort = [&] { return proxy.accepted() > 0; };
    const std::string port = std::to_string(bot.port());
    for (const std::string host : {"localhost", "LocalHost", "127.1", "0x7f.0.0.1", "2130706433"}) {
        post.url = "http://" + host + ":" + port + "/DoAction";
        auto answer = http_request(post, stop_at_proxy);
        ASSERT_TRUE(answer.ok()) << post.url << ": " << answer.error();
        EXPECT_EQ(answer->status, 204) << post.url;
    }
    // Six requests: the first POST plus one for each of the five spellings of this machine.
    EXPECT_EQ(bot.requests().size(), 6u);
    // The IPv6 spellings, which reach the program here only where this machine has IPv6, the name
    // with a final dot, which not every resolver knows, and an address where nothing listens: the
    // proxy hears nothing of them either.
    for (const std::string& url :
         {"http://[::ffff:127.0.0.1]:" + port, "http://[::1]:" + port, "http://localhost.:" + port,
          "http://127.0.0.2:" + std::to_string(peers::free_port())}) {
        post.url = url + "/DoAction";
        (void)http_request(post, stop_at_proxy);
    }
    EXPECT_EQ(proxy.accepted(), 0u);

    // Any other host still goes through the proxy the user set.
    HttpRequest remote;
    remote.url = "http://192.0.2.1/hook";
    remote.timeout = 10s;
    HttpSendOptions options;
    options.abort = [&] { return proxy.accepted() > 0; };
    EXPECT_FALSE(http_request(remote, options).ok());
    EXPECT_EQ(proxy.accepted(), 1u);
}

TEST(HttpClient, HeaderValuesWithLineBreaksAreRefused) {
    FakeSite site;
    site.set_route("/", FakeReply(200, "ok"));
    // A carriage return, a line feed or both in a value are each refused with the same text naming
    // the header.
    for (std::string value : {"a\r\nX-Injected: 1", "a\nb", "a\rb"}) {
        HttpRequest request;
        request.url = site.base_url() + "/";
        request.headers = {{"X-Name", value}};
        auto response = http_request(request);
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error(), "the value of header X-Name contains a line break");
    }
    HttpRequest bad_name;
    bad_name.url = site.base_url() + "/";
    bad_name.headers = {{"X-A\r\nB", "v"}};
    EXPECT_FALSE(http_request(bad_name).ok());
    // The site saw no request at all, so bad headers are refused before any connection is made.
    EXPECT_EQ(site.requests().size(), 0u);
}

TEST(HttpClient, OnlyHttpSchemesAreSpoken) {
    // A file URL is refused: only http and https are spoken.
    auto file = http_get("file:///etc/passwd", 5s, 100000);
    EXPECT_FALSE(file.ok());
}

TEST(HttpClient, AbortCheckEndsARequestThatGetsNoAnswer) {
    FakeSite site;
    site.set_route("/slow", FakeReply(200, "late").delayed(60s));
    peers::SilentListener proxy;  // takes the CONNECT of an https request and never answers
    struct Case {
        const char* name;
        std::string url;
        bool through_proxy;
    };
    // A request can wait in two places: at a server that answers only after 60 s, or at a proxy
    // that takes the CONNECT and never replies.
    const Case cases[] = {
        {"server never answers", site.base_url() + "/slow", false},
        {"proxy never answers", "https://192.0.2.1/hook", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::EnvGuard https_proxy("https_proxy");
        peers::EnvGuard no_proxy("no_proxy");
        peers::EnvGuard no_proxy_upper("NO_PROXY");
        if (c.through_proxy) {
            https_proxy.set(("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
            no_proxy.unset();
            no_proxy_upper.unset();
        }
        std::atomic<bool> stop{false};
        HttpRequest request;
        request.method = "POST";
        request.url = c.url;
        request.body = "{}";
        request.timeout = 30s;
        HttpSendOptions options;
        options.abort = [&] { return stop.load(); };
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stop = true;
        });
        auto begun = std::chrono::steady_clock::now();
        auto response = http_request(request, options);
        auto took = std::chrono::steady_clock::now() - begun;
        stopper.join();
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error(), http_cancelled_text());
        EXPECT_EQ(response.error_kind(), HttpErrorKind::Cancelled);
        // At least 300 ms shows the request ended because of the abort, which fires only after
        // that time, and not for some earlier reason.
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 10s);  // far below the request's own 30 s limit
    }
    ASSERT_EQ(proxy.accepted(), 1u);
    EXPECT_EQ(proxy.received()[0].rfind("CONNECT 192.0.2.1:443 HTTP/1.1\r\n", 0), 0u) << proxy.received()[0];
}

TEST(HttpClient, AbortCheckThatNeverFiresChangesNothing) {
    FakeSite site;
    site.set_route("/hello", FakeReply(200, "hi there"));
    site.set_route("/big", FakeReply(200, std::string(1001, 'b')).streamed());
    HttpRequest request;
    request.url = site.base_url() + "/hello";
    request.max_body_bytes = 1000;
    HttpSendOptions options;
    // A check that always returns false leaves both an ok reply and the body cap error as they are
    // without it.
    options.abort = [] { return false; };
    auto response = http_request(request, options);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hi there");

    request.url = site.base_url() + "/big";
    auto over = http_request(request, options);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "the reply is larger than 1000 bytes");

    // Already set: nothing is sent.
    options.abort = [] { return true; };
    request.url = site.base_url() + "/hello";
    auto cancelled = http_request(request, options);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), http_cancelled_text());
    // The count is still 1 from the first request, so an abort that is already set when the call
    // starts sends nothing.
    EXPECT_EQ(site.count("/hello"), 1u);
}
