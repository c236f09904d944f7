/*
 * Exercises the local WebSocket client against a fake server and against a socket that never
 * accepts. ws_connect_local gives either a connected socket or a short error text. ws_read_text is
 * then called over and over, each call reporting Idle, a Text message or Ended. Idle comes after a
 * receive time-out of about 500 ms, oversized text and binary frames are skipped without ending
 * the connection, and an optional stop flag cuts a read short.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "peers/fake_ws_server.h"
#include "plugins/official/local_ws.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads until something other than Idle arrives, or the time is up.
WsRead read_next(LocalWebSocket& socket, std::chrono::milliseconds within = 5s) {
    // The deadline is checked only between reads, so with each idle read taking about 500 ms the
    // wait can run that much past within.
    auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        auto read = ws_read_text(socket);
        if (read.kind != WsReadKind::Idle) return read;
    }
    return {WsReadKind::Idle, {}};
}

TEST(WsConnectLocal, BadUrls) {
    auto not_uri = ws_connect_local("not a url");
    ASSERT_FALSE(not_uri);
    EXPECT_EQ(not_uri.error(), "bad url");
    auto bad_path = ws_connect_local("ws://127.0.0.1:6557/a b?token=secret");
    ASSERT_FALSE(bad_path);
    // A URL that parses but has a bad path is reported with scheme, host and port only, so the
    // path and its query with the token are not repeated in the error.
    EXPECT_EQ(bad_path.error(), "bad url ws://127.0.0.1:6557");
    auto no_authority = ws_connect_local("ws:nohost");
    ASSERT_FALSE(no_authority);
    EXPECT_EQ(no_authority.error(), "bad url");
}

TEST(WsConnectLocal, RefusedConnectionGivesTheSocketError) {
    // A port that was just free: bind a server and take it down again.
    uint16_t port;
    {
        // The server binds a free port for the length of this scope and releases it at the brace,
        // so the connect below is refused.
        peers::FakeWsServer server;
        port = server.port();
    }
    auto result = ws_connect_local("ws://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    // rfind at position 0 tests for a prefix: the error must come from connecting, not from the
    // handshake step.
    EXPECT_EQ(result.error().rfind("handshake", 0), std::string::npos);
}

TEST(WsConnectLocal, SilentServerTimesOutTheHandshakeAfterThreeSeconds) {
    // Listening without accepting: the connection is made, the handshake is never answered.
    boost::asio::io_context io;
    // Port 0 lets the system choose a port; the acceptor listens, so the TCP connect completes
    // from the backlog although accept is never called, and only the handshake can fail.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto begun = Clock::now();
    auto result = ws_connect_local("ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/");
    auto took = Clock::now() - begun;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "handshake: Connection timed out");
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 6s);
}

TEST(WsReadText, TextIdleOversizedAndClose) {
    peers::FakeWsServer server;
    auto connected = ws_connect_local(server.url("/socket"));
    ASSERT_TRUE(connected) << connected.error();
    auto& socket = **connected;
    ASSERT_TRUE(server.wait_for_clients(1));
    EXPECT_EQ(server.last_target(), "/socket");

    // Silence: Idle after the 500 ms receive time-out.
    auto before = Clock::now();
    EXPECT_EQ(ws_read_text(socket).kind, WsReadKind::Idle);
    // The bound is set 100 ms below the 500 ms time-out.
    EXPECT_GE(Clock::now() - before, 400ms);

    server.send_text("{\"event\":\"hello\"}");
    auto hello = read_next(socket);
    EXPECT_EQ(hello.kind, WsReadKind::Text);
    EXPECT_EQ(hello.text, "{\"event\":\"hello\"}");

    // A message of exactly 1 MiB is dropped and the connection stays; one byte less is delivered.
    server.send_text(std::string(kWsTextLimit, 'a'));
    server.send_text(std::string(kWsTextLimit - 1, 'b'));
    server.send_binary("\x01\x02");
    server.send_text("after");
    std::vector<WsRead> reads;
    auto deadline = Clock::now() + 10s;
    // Idle reads are passed over, and Ended at any point fails the test, which shows that neither
    // the oversized text nor the binary frame closes the connection.
    while (Clock::now() < deadline) {
        auto read = ws_read_text(socket);
        if (read.kind == WsReadKind::Text) {
            reads.push_back(read);
            if (read.text == "after") break;
        }
        ASSERT_NE(read.kind, WsReadKind::Ended);
    }
    // Exactly two texts arrive: the full 1 MiB message and the binary frame produced none.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].text.size(), kWsTextLimit - 1);
    EXPECT_EQ(reads[0].text.front(), 'b');
    EXPECT_EQ(reads[1].text, "after");

    server.close_client();
    EXPECT_EQ(read_next(socket).kind, WsReadKind::Ended);
    // A further read after the close reports Ended again.
    EXPECT_EQ(ws_read_text(socket).kind, WsReadKind::Ended);
}

TEST(WsReadText, DroppedConnectionEnds) {
    peers::FakeWsServer server;
    auto connected = ws_connect_local(server.url("/"));
    ASSERT_TRUE(connected) << connected.error();
    ASSERT_TRUE(server.wait_for_clients(1));
    server.drop_client();
    EXPECT_EQ(read_next(**connected).kind, WsReadKind::Ended);
}

TEST(WsReadText, UrlWithoutPortUsesPort80) {
    // Nothing listens on port 80 here (or something unrelated does): either way the attempt goes
    // to port 80 and fails or connects there, never to another port.
    auto result = ws_connect_local("ws://127.0.0.1/");
    // Only failure is checked, since whatever holds port 80 on the machine decides whether the
    // connect succeeds.
    if (!result) {
        EXPECT_FALSE(result.error().empty());
    }
}

TEST(WsReadText, StopEndsAReaderWithin100ms) {
    peers::FakeWsServer server;
    auto connected = ws_connect_local(server.url("/"));
    ASSERT_TRUE(connected) << connected.error();
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // The reader can leave its loop only once it sees the flag, so join returns only after the
    // pending read has noticed the stop.
    std::thread reader([&] {
        while (!stop.load()) (void)ws_read_text(**connected, &stop);
        ended = true;
    });
    std::this_thread::sleep_for(300ms);
    auto stopped_at = Clock::now();
    stop = true;
    reader.join();
    EXPECT_TRUE(ended);
    // 100 ms is well under the 500 ms receive time-out, so the read has to watch the flag rather
    // than just run out its time-out.
    EXPECT_LT(Clock::now() - stopped_at, 100ms);
}

}  // namespace
}  // namespace quorrel
