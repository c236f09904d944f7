// Opening a WebSocket with ws_open against real peers on 127.0.0.1: one that works, one that
// refuses, one that never answers the handshake and one that answers it with plain HTTP.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/http_server.h"
#include "net/ws_client.h"
#include "peers/fake_ws_server.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Step = WsOpenFailure::Step;
using Why = WsOpenFailure::Why;

WsPeer local_peer(uint16_t port, std::string target = "/") {
    return WsPeer{"127.0.0.1", std::to_string(port), "127.0.0.1:" + std::to_string(port), std::move(target)};
}

// Listens without ever accepting: the connection is made by the system, the handshake never ends.
struct SilentListener {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, which port() reads back. The acceptor listens from
    // construction, so clients' connections complete in its backlog even though accept is never
    // called.
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    uint16_t port() const { return acceptor.local_endpoint().port(); }
};

TEST(WsOpen, OpensAndTheStreamCarriesText) {
    peers::FakeWsServer server;
    WsClientStream stream;
    // ws_open returns an empty optional on success. The second limit bounds the handshake, as the
    // silent-peer test shows with 400 ms.
    auto failure = ws_open(stream, local_peer(server.port(), "/socket?x=1"), WsOpenLimits{2s, 3s});
    // The failure is dereferenced only when the assertion fails, which is when it holds a value.
    ASSERT_FALSE(failure) << failure->error.message();
    // Waits until the server has counted the client before reading the target it recorded.
    ASSERT_TRUE(server.wait_for_clients(1));
    EXPECT_EQ(server.last_target(), "/socket?x=1");
    stream.ws.text(true);
    bool written = false;
    // async_write only queues the write. Its handler runs, and sets written, only while ws_drive
    // pumps the stream.
    stream.ws.async_write(boost::asio::buffer(std::string_view("hello")),
                          [&](boost::beast::error_code, std::size_t) { written = true; });
    // Pumps the stream's I/O until written turns true, and fails the test if the 3 s deadline
    // comes first.
    ASSERT_TRUE(ws_drive(stream, [&] { return written; }, Clock::now() + 3s));
    // The server receives on its own schedule, so this polls every 20 ms for up to 3 s.
    auto until = Clock::now() + 3s;
    while (server.received().empty() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(server.received(), std::vector<std::string>{"hello"});
    ws_shut(stream);
}

TEST(WsOpen, RefusedConnection) {
    uint16_t port;
    {
        SilentListener taken;
        port = taken.port();
    }
    WsClientStream stream;
    auto failure = ws_open(stream, local_peer(port), WsOpenLimits{2s, 3s});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::Connect);
    EXPECT_EQ(failure->why, Why::Error);
    EXPECT_EQ(failure->error, boost::asio::error::connection_refused);
}

TEST(WsOpen, SilentPeerTimesOutOrIsAbortedDuringTheHandshake) {
    // One listener serves both cases, since neither connection is ever accepted.
    SilentListener silent;
    {
        WsClientStream stream;
        auto begun = Clock::now();
        // With the handshake limit at 400 ms, a duration of at least 400 ms but under 2 s shows
        // the handshake limit ended the wait, not the 2 s one.
        auto failure = ws_open(stream, local_peer(silent.port()), WsOpenLimits{2s, 400ms});
        auto took = Clock::now() - begun;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Step::Handshake);
        EXPECT_EQ(failure->why, Why::TimedOut);
        EXPECT_GE(took, 400ms);
        EXPECT_LT(took, 2s);
    }
    {
        WsClientStream stream;
        auto begun = Clock::now();
        // Turns true once 200 ms have passed. ws_open gets a pointer to it and consults it while
        // waiting.
        const WsAbortCheck abort = [&] { return Clock::now() - begun > 200ms; };
        // The 10 s handshake limit lies far past the 2 s bound, so only the abort can end the wait
        // in time.
        auto failure = ws_open(stream, local_peer(silent.port()), WsOpenLimits{2s, 10s}, &abort);
        auto took = Clock::now() - begun;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Step::Handshake);
        EXPECT_EQ(failure->why, Why::Aborted);
        EXPECT_LT(took, 2s);
    }
}

TEST(WsOpen, PlainHttpAnswerFailsTheHandshake) {
    // Every request, the upgrade included, gets a plain 404, so the handshake ends with an error
    // instead of a time-out.
    auto server = HttpServer::start(HttpServerOptions{}, [](const ServedRequest&) -> std::optional<ServedResponse> {
        ServedResponse response;
        response.status = 404;
        response.body = "Not found";
        return response;
    });
    ASSERT_TRUE(server) << server.error();
    WsClientStream stream;
    auto failure = ws_open(stream, local_peer((*server)->port()), WsOpenLimits{2s, 3s});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::Handshake);
    EXPECT_EQ(failure->why, Why::Error);
    // Only checks that some error code is set. Its exact value is not compared.
    EXPECT_TRUE(failure->error);
}

}  // namespace
}  // namespace quorrel
