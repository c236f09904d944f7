#include "net/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
// How often a long wait looks at the abort check.
constexpr auto kAbortSlice = std::chrono::milliseconds(50);
}  // namespace

bool ws_drive(WsClientStream& stream, const std::function<bool()>& done, Clock::time_point deadline,
              const WsAbortCheck* abort) {
    auto& io = stream.io;
    while (!done()) {
        auto now = Clock::now();
        if (now >= deadline) return false;
        if (abort != nullptr && *abort && (*abort)()) return false;
        if (io.stopped()) io.restart();
        auto slice_end = abort != nullptr ? std::min(deadline, now + kAbortSlice) : deadline;
        if (io.run_one_until(slice_end) == 0 && io.stopped() && !done()) {
            // No work left at all: nothing can complete any more.
            io.restart();
            if (io.poll() == 0) return done();
        }
    }
    return true;
}

void ws_shut(WsClientStream& stream) {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(stream.ws);
    if (socket.is_open()) {
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
    stream.io.restart();
    stream.io.poll();
}

std::optional<WsOpenFailure> ws_open(WsClientStream& stream, const WsPeer& peer, WsOpenLimits limits,
                                     const WsAbortCheck* abort) {
    using Step = WsOpenFailure::Step;
    using Why = WsOpenFailure::Why;
    auto fail = [&](Step step, Why why, beast::error_code error = {}) {
        ws_shut(stream);
        return WsOpenFailure{step, why, error};
    };
    // The wait ended without the operation: an abort, or the step's limit.
    auto unfinished = [&](Step step) {
        bool aborted = abort != nullptr && *abort && (*abort)();
        return fail(step, aborted ? Why::Aborted : Why::TimedOut);
    };

    tcp::resolver resolver(stream.io);
    beast::error_code ec;
    auto results = resolver.resolve(peer.host, peer.port, ec);
    if (ec) return fail(Step::Resolve, Why::Error, ec);
    if (results.empty()) return fail(Step::NoAddress, Why::Error);

    // Every address in turn: "localhost" often gives ::1 first while the server listens on IPv4 only.
    bool connected = false;
    beast::error_code connect_ec;
    boost::asio::async_connect(beast::get_lowest_layer(stream.ws), results,
                               [&](beast::error_code e, const tcp::endpoint&) {
                                   connect_ec = e;
                                   connected = true;
                               });
    if (!ws_drive(stream, [&] { return connected; }, Clock::now() + limits.connect, abort))
        return unfinished(Step::Connect);
    if (connect_ec) return fail(Step::Connect, Why::Error, connect_ec);

    bool shaken = false;
    beast::error_code handshake_ec;
    stream.ws.async_handshake(peer.host_header, peer.target, [&](beast::error_code e) {
        handshake_ec = e;
        shaken = true;
    });
    if (!ws_drive(stream, [&] { return shaken; }, Clock::now() + limits.handshake, abort))
        return unfinished(Step::Handshake);
    if (handshake_ec) return fail(Step::Handshake, Why::Error, handshake_ec);
    return std::nullopt;
}

}  // namespace quorrel
