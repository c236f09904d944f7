// The game-state receiver's HTTP side over real sockets on 127.0.0.1: the answers and their
// timing, what reaches the receiver thread, and the 15 s a request may take.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "peers/http_client.h"
#include "plugins/official/gsi.h"
#include "plugins/official/gsi_listener.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using peers::RawHttpConnection;
using peers::raw_request;

class GsiListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto listening = gsi_listen(0, "gsitest");
        ASSERT_TRUE(listening) << listening.error();
        m_listening.emplace(std::move(listening).value());
        m_port = m_listening->server->port();
    }

    // The next body handed to the receiver thread, if one comes within `within`.
    std::optional<std::string> next_body(std::chrono::milliseconds within = 3s) {
        std::string body;
        if (m_listening->bodies.recv_timeout(body, within) != RecvStatus::Value) return std::nullopt;
        return body;
    }

    std::optional<GsiListening> m_listening;
    uint16_t m_port = 0;
};

TEST_F(GsiListenerTest, AnswersAreEmptyAndOnlyPostBodiesArePassedOn) {
    struct Case {
        std::string method;
        std::string body;
        unsigned status;
    };
    const Case cases[] = {
        {"GET", "", 405},  {"HEAD", "", 405},     {"PUT", "{\"a\":1}", 405}, {"DELETE", "", 405},
        {"post", "{}", 405},  // methods are case-sensitive
        {"POST", "", 200}, {"POST", "not json", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        auto request = raw_request(c.method, "/any/path?x=1",
                                   {"Host: 127.0.0.1", "Content-Length: " + std::to_string(c.body.size())}, c.body);
        auto response = peers::http_exchange(m_port, request, c.method == "HEAD");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->header("Content-Length"), "0");
        EXPECT_EQ(response->body, "");
        if (c.status == 200) {
            EXPECT_EQ(next_body(), c.body);
        } else {
            EXPECT_EQ(response->header("Connection"), "close");
        }
    }
    EXPECT_FALSE(next_body(200ms));  // nothing refused reached the receiver
}

TEST_F(GsiListenerTest, KeepAlivePostsArriveInOrder) {
    auto conn = RawHttpConnection::connect(m_port);
    ASSERT_TRUE(conn);
    for (const std::string body : {"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}) {
        ASSERT_TRUE(conn->send(raw_request("POST", "/", {"Host: a", "Content-Length: 7"}, body)));
        auto response = conn->read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200u);
        EXPECT_FALSE(response->header("Connection").has_value());
    }
    EXPECT_EQ(next_body(), "{\"n\":1}");
    EXPECT_EQ(next_body(), "{\"n\":2}");
    EXPECT_EQ(next_body(), "{\"n\":3}");
}

// Nothing of the body is sent: these answers must come from the header alone.
TEST_F(GsiListenerTest, RefusalsComeAtTheHeader) {
    struct Case {
        const char* name;
        std::string method;
        std::string length;
        unsigned status;
    };
    const Case cases[] = {
        {"other method with a body", "PUT", "500000", 405},
        {"declared length one above 1 MiB", "POST", std::to_string(kGsiBodyLimit + 1), 500},
        {"declared length far above", "POST", "99999999999", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = RawHttpConnection::connect(m_port);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->send(
            raw_request(c.method, "/", {"Host: a", "Content-Length: " + c.length, "Expect: 100-continue"})));
        auto response = conn->read_response(false, 3s);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);  // and no 100 Continue before it
        EXPECT_EQ(response->body, "");
    }
    EXPECT_FALSE(next_body(200ms));
}

TEST_F(GsiListenerTest, ContinueIsSentForAnAcceptablePost) {
    auto conn = RawHttpConnection::connect(m_port);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send(raw_request("POST", "/", {"Host: a", "Content-Length: 2", "Expect: 100-continue"})));
    auto interim = conn->read_response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100u);
    ASSERT_TRUE(conn->send("{}"));
    auto response = conn->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(next_body(), "{}");
}

// The client writes everything before it reads: the refused body is drained, so the connection
// is not reset under the client while it sends (and its answer is not lost with it).
TEST_F(GsiListenerTest, RefusedClientsThatKeepSendingStillSeeTheAnswer) {
    const std::string mib(kGsiBodyLimit, ' ');
    const std::string big(3 * kGsiBodyLimit, ' ');
    struct Case {
        const char* name;
        std::string request;
        unsigned status;
    };
    const Case cases[] = {
        {"other method", raw_request("PUT", "/", {"Host: a", "Content-Length: " + std::to_string(mib.size())}, mib),
         405},
        {"declared length", raw_request("POST", "/", {"Host: a", "Content-Length: " + std::to_string(big.size())}, big),
         500},
        {"chunked, over at the second chunk",
         raw_request("POST", "/", {"Host: a", "Transfer-Encoding: chunked"},
                     "100000\r\n" + mib + "\r\n200000\r\n" + big.substr(0, 0x200000) + "\r\n0\r\n\r\n"),
         500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = RawHttpConnection::connect(m_port);
        ASSERT_TRUE(conn);
        EXPECT_TRUE(conn->send(c.request)) << "the connection was reset while the client was sending";
        auto response = conn->read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
    }
    EXPECT_FALSE(next_body(200ms));
}

TEST_F(GsiListenerTest, ExactlyOneMebibyteChunkedIsAccepted) {
    std::string body(kGsiBodyLimit, ' ');
    body.front() = '{';
    body.back() = '}';
    auto chunked = "100000\r\n" + body + "\r\n0\r\n\r\n";
    auto response =
        peers::http_exchange(m_port, raw_request("POST", "/", {"Host: a", "Transfer-Encoding: chunked"}, chunked));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200u);
    auto got = next_body();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, body);
}

// A request has 15 s in all, header included: one whose header (11 s) and then body trickle in
// is closed at 15 s, and meanwhile other posts are answered.
TEST_F(GsiListenerTest, ATricklingRequestIsClosedAfterFifteenSecondsInAll) {
    auto slow = RawHttpConnection::connect(m_port);
    ASSERT_TRUE(slow);
    auto begun = Clock::now();
    std::vector<std::string> pieces = {"POST / HTTP/1.1\r\n", "Host: a\r\n"};
    for (int i = 0; i < 8; ++i) pieces.push_back("X-Slow-" + std::to_string(i) + ": 1\r\n");
    pieces.push_back("Content-Length: 100\r\n\r\n");
    pieces.push_back("x");
    pieces.push_back("x");
    bool posted_meanwhile = false;
    for (const auto& piece : pieces) {
        ASSERT_TRUE(slow->send(piece));
        if (!posted_meanwhile) {
            auto other = peers::http_exchange(m_port, raw_request("POST", "/", {"Host: a", "Content-Length: 2"}, "{}"));
            posted_meanwhile = other && other->status == 200;
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(slow->closed_by_peer(8s));
    auto elapsed = Clock::now() - begun;
    EXPECT_TRUE(posted_meanwhile);
    EXPECT_GE(elapsed, 14s);
    EXPECT_LE(elapsed, 19s);
    EXPECT_EQ(next_body(), "{}");
    EXPECT_FALSE(next_body(200ms));  // the trickled body never arrived
}

TEST(GsiListen, PortInUseGivesTheServersText) {
    auto first = gsi_listen(0, "gsitest");
    ASSERT_TRUE(first) << first.error();
    uint16_t port = first->server->port();
    auto second = gsi_listen(port, "gsitest");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().rfind("port " + std::to_string(port) + ": ", 0), 0u) << second.error();
    // Once the first one is gone the port can be bound again.
    first->server.reset();
    auto again = gsi_listen(port, "gsitest");
    EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace quorrel
