// The HTTP server's options for listeners that refuse requests early (the game-state receivers):
// the header check, the linger after a refusal and the whole-request deadline, over real sockets
// on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/http_server.h"
#include "peers/http_client.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using peers::RawHttpConnection;
using peers::raw_request;

ServedResponse answer(unsigned status, std::string body = "") {
    ServedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A server whose handler counts its calls and answers 200 "ok".
struct CountingServer {
    explicit CountingServer(HttpServerOptions options) {
        HttpHandler handler = [this](const ServedRequest&) -> std::optional<ServedResponse> {
            ++handled;
            return answer(200, "ok");
        };
        auto started = HttpServer::start(std::move(options), std::move(handler));
        EXPECT_TRUE(started) << started.error();
        if (started) server = std::move(started).value();
    }
    uint16_t port() const { return server ? server->port() : 0; }
    std::atomic<int> handled{0};
    std::unique_ptr<HttpServer> server;
};

HttpServerOptions refusing_puts() {
    HttpServerOptions options;
    options.header_check = [](const ServedRequest& request) -> std::optional<ServedResponse> {
        if (request.method == "PUT") return answer(405, "no puts");
        if (request.target == "/throw") throw std::runtime_error("header check broke");
        return std::nullopt;
    };
    return options;
}

TEST(HttpServerHeaderCheck, RefusesBeforeTheBodyAndBeforeContinue) {
    CountingServer s(refusing_puts());
    auto conn = RawHttpConnection::connect(s.port());
    ASSERT_TRUE(conn);
    // The body is announced but never sent: the answer must come from the header alone.
    ASSERT_TRUE(conn->send(raw_request("PUT", "/", {"Host: a", "Content-Length: 500000", "Expect: 100-continue"})));
    auto response = conn->read_response(false, 3s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 405u);  // no 100 Continue first
    EXPECT_EQ(response->body, "no puts");
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_TRUE(conn->closed_by_peer(3s));
    EXPECT_EQ(s.handled.load(), 0);
}

TEST(HttpServerHeaderCheck, PassedRequestsReachTheHandlerAndAThrowingCheckGives500) {
    CountingServer s(refusing_puts());
    auto conn = RawHttpConnection::connect(s.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send(raw_request("POST", "/", {"Host: a", "Content-Length: 2"}, "{}")));
    auto passed = conn->read_response();
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->status, 200u);
    EXPECT_EQ(passed->body, "ok");
    // The same connection goes on: the check runs for every request.
    ASSERT_TRUE(conn->send(raw_request("POST", "/throw", {"Host: a", "Content-Length: 2"}, "{}")));
    auto thrown = conn->read_response();
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->status, 500u);
    EXPECT_TRUE(conn->closed_by_peer(3s));
    EXPECT_EQ(s.handled.load(), 1);
}

// A client that writes its whole body before reading must be able to, and then gets the refusal.
TEST(HttpServerRefusalLinger, TheClientReadsTheAnswerAfterSendingItsBody) {
    HttpServerOptions options = refusing_puts();
    options.body_limit_status = 500;
    options.refusal_linger = 2s;
    CountingServer s(options);
    // The header check sees a body within the cap; the others are above it (1 MiB).
    const std::string within(900 * 1024, 'x');
    const std::string big(3 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::string request;
        unsigned status;
    };
    const Case cases[] = {
        {"refused by the header check", raw_request("PUT", "/", {"Host: a", "Content-Length: 921600"}, within), 405},
        {"declared length above the cap", raw_request("POST", "/", {"Host: a", "Content-Length: 3145728"}, big), 500},
        {"chunked body above the cap",
         raw_request("POST", "/", {"Host: a", "Transfer-Encoding: chunked"}, "300000\r\n" + big + "\r\n0\r\n\r\n"),
         500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = RawHttpConnection::connect(s.port());
        ASSERT_TRUE(conn);
        // Closing with the body unread would reset the connection under the sending client
        // (and, on some systems, destroy the answer it has not read yet).
        EXPECT_TRUE(conn->send(c.request)) << "the connection was reset while the client was sending";
        auto response = conn->read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->header("Connection"), "close");
    }
    EXPECT_EQ(s.handled.load(), 0);
}

// The header is trickled in over 1.2 s and the body never comes; the read timeout is 2 s.
TEST(HttpServerReadTimeout, WholeRequestDeadlineCountsTheHeaderToo) {
    struct Case {
        bool whole_request;
        std::chrono::milliseconds earliest;
        std::chrono::milliseconds latest;
    };
    const Case cases[] = {{true, 1800ms, 2900ms}, {false, 3000ms, 5000ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole_request ? "whole request" : "header and body apart");
        HttpServerOptions options;
        options.read_timeout = 2s;
        options.whole_request_deadline = c.whole_request;
        CountingServer s(options);
        auto conn = RawHttpConnection::connect(s.port());
        ASSERT_TRUE(conn);
        auto begun = Clock::now();
        for (const char* line : {"POST / HTTP/1.1\r\n", "Host: a\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "X-C: 3\r\n",
                                 "X-D: 4\r\n", "Content-Length: 10\r\n"}) {
            ASSERT_TRUE(conn->send(line));
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(conn->send("\r\n"));
        ASSERT_TRUE(conn->closed_by_peer(6s));
        auto closed_after = Clock::now() - begun;
        EXPECT_GE(closed_after, c.earliest);
        EXPECT_LE(closed_after, c.latest);
        EXPECT_EQ(s.handled.load(), 0);
    }
}

}  // namespace
}  // namespace quorrel
