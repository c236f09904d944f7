// The OBS connection's own texts when the peer accepts the TCP connection but never answers the
// WebSocket handshake: a time-out after 5 s, or "disconnected" when the session gives up first.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

#include "obs/obs_connection.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Listens without ever accepting: the system completes the connection, nobody answers on it.
struct SilentListener {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    ObsAddress address() const {
        uint16_t port = acceptor.local_endpoint().port();
        return ObsAddress{"127.0.0.1", port, "127.0.0.1:" + std::to_string(port), "/"};
    }
};

TEST(ObsConnectionOpen, SilentPeerTimesOutTheHandshake) {
    SilentListener silent;
    ObsConnection connection;
    auto begun = Clock::now();
    auto opened = connection.open(silent.address(), [] { return false; });
    auto took = Clock::now() - begun;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "handshake: The socket was closed due to a timeout");
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 8s);
}

TEST(ObsConnectionOpen, AnAbortEndsTheHandshakeAsDisconnected) {
    SilentListener silent;
    ObsConnection connection;
    auto begun = Clock::now();
    auto opened = connection.open(silent.address(), [&] { return Clock::now() - begun > 200ms; });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "disconnected");
    EXPECT_LT(Clock::now() - begun, 2s);
}

}  // namespace
}  // namespace quorrel
