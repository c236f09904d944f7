/*
 * Drives the feed server end to end over real loopback sockets, using the fixture's bus, port,
 * server and host() line. RoutingAndRefusals sends each Case row through http_exchange after
 * swapping in the placeholders. For every row it checks the status, the body and the CORS and
 * caching headers. The other tests cover HEAD, preflights, keep-alive, the exact feed document,
 * invalid UTF-8, an oversized body, garbage input, and starting or stopping a server on the
 * fixture's port.
 */
#include <gtest/gtest.h>

#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;

namespace {

// One request and the answer it must get; name is only printed when an expectation fails.
struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::vector<std::string> headers;  // "{host}" stands for the server's own Host line
    unsigned status;
    std::string body;  // "{feed}" stands for the feed document
    // Expected Access-Control-Allow-Origin value; nullopt means the header must be absent, and
    // then Vary must be absent too.
    std::optional<std::string> allow_origin;
};

}  // namespace

class FeedHttp : public FeedServerTest {};

TEST_F(FeedHttp, RoutingAndRefusals) {
    // The bus gets a game and plugin stats before any request, so every 200 body must carry them.
    bus_set_game(bus, "Dota 2", "process");
    bus_set_plugin_stats(bus, "dota2", Json{{"Kills", 3}});
    const Case cases[] = {
        {"no Host", "GET", "/feed.json", {}, 403, "Forbidden", std::nullopt},
        {"Host in capitals", "GET", "/feed.json", {"Host: LOCALHOST"}, 403, "Forbidden", std::nullopt},
        {"Host colon without digits", "GET", "/feed.json", {"Host: 127.0.0.1:"}, 403, "Forbidden", std::nullopt},
        {"IPv6 loopback Host", "GET", "/feed.json", {"Host: [::1]:7652"}, 403, "Forbidden", std::nullopt},
        {"other Host", "GET", "/feed.json", {"Host: evil.example"}, 403, "Forbidden", std::nullopt},
        {"localhost alone", "GET", "/feed.json", {"Host: localhost"}, 200, "{feed}", std::nullopt},
        {"own Host", "GET", "/feed.json", {"{host}"}, 200, "{feed}", std::nullopt},
        {"host header name in other case", "GET", "/feed.json", {"hOsT: 127.0.0.1:1"}, 200, "{feed}", std::nullopt},
        {"null origin", "GET", "/feed.json", {"{host}", "Origin: null"}, 200, "{feed}", "null"},
        {"empty origin", "GET", "/feed.json", {"{host}", "Origin:"}, 200, "{feed}", ""},
        {"local origin", "GET", "/feed.json", {"{host}", "Origin: http://localhost"}, 200, "{feed}", "http://localhost"},
        {"local origin with port", "GET", "/feed.json", {"{host}", "Origin: http://127.0.0.1:5500"}, 200, "{feed}",
         "http://127.0.0.1:5500"},
        {"listed origin in capitals", "GET", "/feed.json", {"{host}", "Origin: https://OVERLAY.quorrel.example"}, 200,
         "{feed}", "https://OVERLAY.quorrel.example"},
        {"https localhost origin", "GET", "/feed.json", {"{host}", "Origin: https://localhost"}, 403, "Forbidden",
         std::nullopt},
        {"local origin with letter port", "GET", "/feed.json", {"{host}", "Origin: http://127.0.0.1:80a"}, 403,
         "Forbidden", std::nullopt},
        {"listed origin with port", "GET", "/feed.json", {"{host}", "Origin: https://www.quorrel.example:443"}, 403,
         "Forbidden", std::nullopt},
        {"listed origin with slash", "GET", "/feed.json", {"{host}", "Origin: https://www.quorrel.example/"}, 403,
         "Forbidden", std::nullopt},
        {"foreign origin", "GET", "/feed.json", {"{host}", "Origin: https://evil.example"}, 403, "Forbidden",
         std::nullopt},
        {"foreign origin on a 404 path", "GET", "/nope", {"{host}", "Origin: https://evil.example"}, 403, "Forbidden",
         std::nullopt},
        {"query string", "GET", "/feed.json?t=1&x=?", {"{host}"}, 200, "{feed}", std::nullopt},
        {"other case path", "GET", "/Feed.json", {"{host}", "Origin: null"}, 404, "Not found", std::nullopt},
        {"root path", "GET", "/", {"{host}"}, 404, "Not found", std::nullopt},
        {"percent-encoded path", "GET", "/feed%2Ejson", {"{host}"}, 404, "Not found", std::nullopt},
        {"percent-encoded events", "GET", "/%65vents", {"{host}"}, 404, "Not found", std::nullopt},
        {"trailing slash", "GET", "/feed.json/", {"{host}"}, 404, "Not found", std::nullopt},
        {"absolute form target", "GET", "http://127.0.0.1/feed.json", {"{host}"}, 404, "Not found", std::nullopt},
        {"POST events", "POST", "/events", {"{host}", "Origin: null", "Content-Length: 2"}, 404, "Not found",
         std::nullopt},
        {"PUT feed", "PUT", "/feed.json", {"{host}", "Content-Length: 0"}, 404, "Not found", std::nullopt},
        {"lower-case method", "get", "/feed.json", {"{host}"}, 404, "Not found", std::nullopt},
        {"OPTIONS refused origin", "OPTIONS", "/feed.json", {"{host}", "Origin: https://evil.example"}, 403,
         "Forbidden", std::nullopt},
    };
    // Nothing is published while the table runs, so every 200 answer must equal this one dump byte
    // for byte.
    const std::string feed = json_dump(bus_feed_json(bus));
    for (const Case& c : cases) {
        std::vector<std::string> headers;
        // "{host}" becomes the fixture's own Host line; any other header is sent as written.
        for (const auto& h : c.headers) headers.push_back(h == "{host}" ? host() : h);
        // Only POST sends a body, "{}", matching the Content-Length: 2 its row declares.
        auto response = http_exchange(port, raw_request(c.method, c.target, headers, c.method == "POST" ? "{}" : ""));
        ASSERT_TRUE(response.has_value()) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        EXPECT_EQ(response->body, c.body == "{feed}" ? feed : c.body) << c.name;
        EXPECT_EQ(response->header("Access-Control-Allow-Origin"), c.allow_origin) << c.name;
        // Vary: Origin must appear exactly when an Allow-Origin value is expected.
        EXPECT_EQ(response->header("Vary"), c.allow_origin ? std::optional<std::string>("Origin") : std::nullopt)
            << c.name;
        // Feed answers are JSON marked no-store; every refusal or miss is plain UTF-8 text with no
        // Cache-Control header.
        if (c.status == 200) {
            EXPECT_EQ(response->header("Content-Type"), "application/json") << c.name;
            EXPECT_EQ(response->header("Cache-Control"), "no-store") << c.name;
        } else {
            EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=UTF-8") << c.name;
            EXPECT_FALSE(response->header("Cache-Control").has_value()) << c.name;
        }
    }
}

// HEAD is not routed to the feed: it gets 404 and, even with Origin: null, no Allow-Origin header.
TEST_F(FeedHttp, HeadGetsNotFoundWithoutBody) {
    auto conn = RawHttpConnection::connect(port);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send(raw_request("HEAD", "/feed.json", {host(), "Origin: null"})));
    auto head = conn->read_response(/*head_request=*/true);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 404u);
    EXPECT_FALSE(head->header("Access-Control-Allow-Origin").has_value());
    // The connection stays usable: no body bytes were sent after the head.
    ASSERT_TRUE(conn->send(raw_request("GET", "/feed.json", {host()})));
    auto next = conn->read_response();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->status, 200u);
}

// OPTIONS is answered before routing. Every target here, the asterisk form included, gets an empty
// 204 with the origin echoed and the method, header and private-network grants.
TEST_F(FeedHttp, PreflightOnAnyPath) {
    for (const char* target : {"/feed.json", "/events", "/anything?x=1", "*"}) {
        auto response = http_exchange(port, raw_request("OPTIONS", target,
                                                        {host(), "Origin: https://www.quorrel.example",
                                                         "Access-Control-Request-Method: GET",
                                                         "Access-Control-Request-Private-Network: true"}));
        ASSERT_TRUE(response.has_value()) << target;
        EXPECT_EQ(response->status, 204u) << target;
        EXPECT_EQ(response->body, "") << target;
        EXPECT_EQ(response->header("Access-Control-Allow-Origin"), "https://www.quorrel.example") << target;
        EXPECT_EQ(response->header("Vary"), "Origin") << target;
        EXPECT_EQ(response->header("Access-Control-Allow-Methods"), "GET, OPTIONS") << target;
        EXPECT_EQ(response->header("Access-Control-Allow-Headers"), "*") << target;
        EXPECT_EQ(response->header("Access-Control-Allow-Private-Network"), "true") << target;
    }
    // Without an Origin the preflight headers come alone.
    auto response = http_exchange(port, raw_request("OPTIONS", "/", {host()}));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 204u);
    EXPECT_FALSE(response->header("Access-Control-Allow-Origin").has_value());
    EXPECT_EQ(response->header("Access-Control-Allow-Methods"), "GET, OPTIONS");
}

// One event is published before each request on the kept-alive socket, so request i must see i + 1
// events; the third sees 3. This shows each answer is built from the bus as it is at that moment.
TEST_F(FeedHttp, KeepAliveServesSeveralRequests) {
    auto conn = RawHttpConnection::connect(port);
    ASSERT_TRUE(conn);
    for (int i = 0; i < 3; ++i) {
        bus_publish(bus, Json{{"type", "kill"}, {"title", "K" + std::to_string(i)}});
        ASSERT_TRUE(conn->send(raw_request("GET", "/feed.json", {host()})));
        auto response = conn->read_response();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(Json::parse(response->body)["events"].size(), static_cast<size_t>(i + 1));
    }
}

// bus_set_game adds a game.start event with id 1 titled with the game name, so the published event
// becomes id 2.
TEST_F(FeedHttp, FeedDocumentAsTheBusBuildsIt) {
    bus_set_game(bus, "Counter-Strike 2", "foreground");
    bus_set_app(bus, "730");
    bus_set_scene_text(bus, "Scene: Game");
    bus_set_plugin_stats(bus, "cs2", Json{{"Kills", 12}, {"Map", "de_dust2"}});
    bus_publish(bus, Json{{"type", "kill"}, {"title", "Headshot"}, {"text", "AK-47"}, {"icon", "skull"},
                          {"source", "cs2"}, {"data", {{"weapon", "ak47"}}}});
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {"Host: localhost"}));
    ASSERT_TRUE(response.has_value());
    Json feed = Json::parse(response->body);
    // "at" is removed from every event so the comparison does not depend on when events were made.
    for (auto& e : feed["events"]) e.erase("at");
    // The published event keeps type, title, text and icon, while its source and data are left
    // out. Scene text is served as "text", the plugin's stats as "stats", and the app id comes
    // last. Key order is fixed, so the whole dump is compared as one string.
    EXPECT_EQ(feed.dump(),
              R"({"game":"Counter-Strike 2","text":"Scene: Game","stats":{"Kills":12,"Map":"de_dust2"},)"
              R"("events":[{"id":1,"type":"game.start","title":"Counter-Strike 2"},)"
              R"({"id":2,"type":"kill","title":"Headshot","text":"AK-47","icon":"skull"}],"app":"730"})");
}

// Bytes that are not valid UTF-8, in the game name and in a stat's key and value, must reach the
// client as the replacement character so the JSON still parses.
TEST_F(FeedHttp, InvalidUtf8ArrivesAsReplacementCharacter) {
    bus_set_game(bus, "Game\xff", "title");
    bus_set_plugin_stats(bus, "x", Json{{"Na\xc3me", "v\xfe"}});
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {host()}));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200u);
    Json feed = Json::parse(response->body);  // throws on invalid UTF-8
    EXPECT_EQ(feed["game"], "Game\xEF\xBF\xBD");
    EXPECT_EQ(feed["stats"].dump(), "{\"Na\xEF\xBF\xBDme\":\"v\xEF\xBF\xBD\"}");
}

TEST_F(FeedHttp, OversizedBodyIsRefusedWithoutCrash) {
    // 2 * 1024 * 1024 = 2,097,152 bytes, all announced in Content-Length.
    std::string body(2 * 1024 * 1024, 'x');
    auto response = http_exchange(port, raw_request("POST", "/feed.json",
                                                    {host(), "Content-Length: " + std::to_string(body.size())}, body));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413u);
    // A fresh connection after the 413 shows the server still serves.
    auto after = http_exchange(port, raw_request("GET", "/feed.json", {host()}));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200u);
}

// Each garbage input goes on its own connection, which is closed without reading any answer; a
// normal GET afterwards must still get 200.
TEST_F(FeedHttp, GarbageRequestsDoNotStopTheServer) {
    for (const char* garbage : {"\r\n\r\n", "GET\r\n\r\n", "HELLO WORLD\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
                                "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"}) {
        auto conn = RawHttpConnection::connect(port);
        ASSERT_TRUE(conn);
        conn->send(garbage);
        conn->close();
    }
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {host()}));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200u);
}

// A second server on the port of the fixture's one.
class FeedStart : public FeedServerTest {};

// A second server on the fixture's busy port must fail with the port and the system's error text,
// e.g. "port 7652: Address already in use" for port 7652.
TEST_F(FeedStart, PortInUseIsAnErrorText) {
    auto second = start_local_server(port, bus);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "port " + std::to_string(port) + ": Address already in use");
    // The first server is unharmed.
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {"Host: localhost"}));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200u);
}

// stop() must release the listening port, because a fresh server then starts on the same port.
TEST_F(FeedStart, StopFreesThePort) {
    server->stop();
    FeedServerOptions options;
    options.port = port;
    auto again = start_feed_server(bus, options);
    ASSERT_TRUE(again.ok()) << again.error();
}
