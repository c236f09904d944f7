// The game-state receiver's HTTP side over real sockets on 127.0.0.1: the answers and their
// timing, what reaches the receiver thread (only parsed payloads with the token, at most a few at
// a time), and the 15 s a request may take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "peers/http_client.h"
#include "plugins/official/gsi.h"
#include "plugins/official/gsi_listener.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using peers::RawHttpConnection;
using peers::raw_request;

const std::string k_token = "0123456789abcdef0123456789abcdef";

// A post as the game sends it: its state and the token of the cfg file.
std::string game_post(int n, const std::string& token = k_token) {
    return json_dump(Json{{"n", n}, {"auth", {{"token", token}}}});
}

class GsiListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto listening = gsi_listen(0, "gsitest", k_token);
        ASSERT_TRUE(listening) << listening.error();
        m_listening.emplace(std::move(listening).value());
        m_port = m_listening->server->port();
    }

    // The "n" of the next payload handed to the receiver thread, if one comes within `within`.
    std::optional<int> next_post(std::chrono::milliseconds within = 3s) {
        Json payload;
        if (m_listening->payloads.recv_timeout(payload, within) != RecvStatus::Value) return std::nullopt;
        return payload.value("n", -1);
    }

    int post(const std::string& body) {
        auto response = peers::http_exchange(
            m_port, raw_request("POST", "/", {"Host: 127.0.0.1", "Content-Length: " + std::to_string(body.size())}, body));
        return response ? static_cast<int>(response->status) : -1;
    }

    std::optional<GsiListening> m_listening;
    uint16_t m_port = 0;
};

TEST_F(GsiListenerTest, AnswersAreEmptyAndOnlyPostsWithTheTokenArePassedOn) {
    struct Case {
        std::string method;
        std::string body;
        unsigned status;
        bool passed;
    };
    std::string almost = k_token;
    almost.back() = 'e';
    const Case cases[] = {
        {"GET", "", 405, false},
        {"HEAD", "", 405, false},
        {"PUT", game_post(1), 405, false},
        {"DELETE", "", 405, false},
        {"post", game_post(2), 405, false},  // methods are case-sensitive
        {"POST", "", 200, false},
        {"POST", "not json", 200, false},
        {"POST", R"({"n":3})", 200, false},
        {"POST", game_post(4, almost), 200, false},
        {"POST", game_post(5, k_token + "0"), 200, false},
        {"POST", R"({"n":6,"auth":{"token":7}})", 200, false},
        {"POST", game_post(8), 200, true},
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
        if (c.passed) {
            EXPECT_EQ(next_post(), 8);
        }
        if (c.status != 200) {
            EXPECT_EQ(response->header("Connection"), "close");
        }
    }
    EXPECT_FALSE(next_post(200ms));  // nothing else reached the receiver
}

TEST_F(GsiListenerTest, KeepAlivePostsArriveInOrder) {
    auto conn = RawHttpConnection::connect(m_port);
    ASSERT_TRUE(conn);
    for (int n : {1, 2, 3}) {
        const std::string body = game_post(n);
        ASSERT_TRUE(conn->send(raw_request("POST", "/", {"Host: a", "Content-Length: " + std::to_string(body.size())}, body)));
        auto response = conn->read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200u);
        EXPECT_FALSE(response->header("Connection").has_value());
    }
    EXPECT_EQ(next_post(), 1);
    EXPECT_EQ(next_post(), 2);
    EXPECT_EQ(next_post(), 3);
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
    EXPECT_FALSE(next_post(200ms));
}

TEST_F(GsiListenerTest, ContinueIsSentForAnAcceptablePost) {
    auto conn = RawHttpConnection::connect(m_port);
    ASSERT_TRUE(conn);
    const std::string body = game_post(9);
    ASSERT_TRUE(conn->send(raw_request(
        "POST", "/", {"Host: a", "Content-Length: " + std::to_string(body.size()), "Expect: 100-continue"})));
    auto interim = conn->read_response();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100u);
    ASSERT_TRUE(conn->send(body));
    auto response = conn->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(next_post(), 9);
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
    EXPECT_FALSE(next_post(200ms));
}

TEST_F(GsiListenerTest, ExactlyOneMebibyteChunkedIsAccepted) {
    std::string body = game_post(10);
    body.resize(kGsiBodyLimit, ' ');
    auto chunked = "100000\r\n" + body + "\r\n0\r\n\r\n";
    auto response =
        peers::http_exchange(m_port, raw_request("POST", "/", {"Host: a", "Transfer-Encoding: chunked"}, chunked));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(next_post(), 10);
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
            posted_meanwhile = post(game_post(11)) == 200;
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(slow->closed_by_peer(8s));
    auto elapsed = Clock::now() - begun;
    EXPECT_TRUE(posted_meanwhile);
    EXPECT_GE(elapsed, 14s);
    EXPECT_LE(elapsed, 19s);
    EXPECT_EQ(next_post(), 11);
    EXPECT_FALSE(next_post(200ms));  // the trickled body never arrived
}

// While the receiver thread is busy, at most kGsiQueuedPosts payloads wait; later posts are
// answered 503 until one is taken. Strangers' posts never take a place.
TEST_F(GsiListenerTest, AFullQueueAnswers503) {
    for (int n = 1; n <= static_cast<int>(kGsiQueuedPosts); ++n) EXPECT_EQ(post(game_post(n)), 200);
    EXPECT_EQ(post(game_post(100)), 503);
    EXPECT_EQ(post(game_post(101)), 503);
    EXPECT_EQ(post(game_post(102, "not-the-token-at-all-not-at-all")), 200);  // dropped as always
    EXPECT_EQ(next_post(), 1);
    EXPECT_EQ(post(game_post(5)), 200);
    for (int n = 2; n <= static_cast<int>(kGsiQueuedPosts) + 1; ++n) EXPECT_EQ(next_post(), n);
    EXPECT_FALSE(next_post(200ms));
}

// Eight posters of 1 MiB bodies with the right token, nobody taking them: memory stays bounded
// because no more than the queue's few payloads are ever kept; everything else gets 503.
TEST_F(GsiListenerTest, AFloodOfMebibytePostsKeepsOnlyTheQueue) {
    std::string big = game_post(1);
    big.resize(kGsiBodyLimit, ' ');
    std::atomic<int> accepted{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};
    std::vector<std::thread> posters;
    const auto until = Clock::now() + 2s;
    for (int i = 0; i < 8; ++i) {
        posters.emplace_back([&] {
            while (Clock::now() < until) {
                const int status = post(big);
                (status == 200 ? accepted : status == 503 ? busy : other)++;
            }
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_EQ(accepted.load(), static_cast<int>(kGsiQueuedPosts));
    EXPECT_GT(busy.load(), 0);
    EXPECT_EQ(other.load(), 0);
    for (size_t i = 0; i < kGsiQueuedPosts; ++i) EXPECT_EQ(next_post(), 1);
    EXPECT_FALSE(next_post(200ms));
}

// The body that once overflowed the stack: 100,000 levels deep, no token. It is answered like any
// stranger's post, and the listener goes on.
TEST_F(GsiListenerTest, ADeeplyNestedBodyIsAnsweredAndDropped) {
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"y\":0}";
    EXPECT_EQ(post(deep), 200);
    EXPECT_EQ(post(game_post(12)), 200);
    EXPECT_EQ(next_post(), 12);
    EXPECT_FALSE(next_post(200ms));
}

TEST(GsiListen, PortInUseGivesTheServersText) {
    auto first = gsi_listen(0, "gsitest", k_token);
    ASSERT_TRUE(first) << first.error();
    uint16_t port = first->server->port();
    auto second = gsi_listen(port, "gsitest", k_token);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().rfind("port " + std::to_string(port) + ": ", 0), 0u) << second.error();
    // Once the first one is gone the port can be bound again.
    first->server.reset();
    auto again = gsi_listen(port, "gsitest", k_token);
    EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace quorrel
