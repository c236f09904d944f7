#include "net/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

#include "net/host_lookup.h"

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
    auto& lowest = beast::get_lowest_layer(stream.ws);
    if (lowest.socket().is_open()) lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest.close();  // also cancels the expiry timer
    stream.io.restart();
    stream.io.poll();
}

std::optional<WsOpenFailure> ws_open(WsClientStream& stream, const WsPeer& peer, WsOpenLimits limits,
                                     const WsAbortCheck* abort) {
    using Step = WsOpenFailure::Step;
    using Why = WsOpenFailure::Why;
    auto fail = [&](Step step, Why why, beast::error_code error = {}) {
        ws_shut(stream);
        WsOpenFailure failure;
        failure.step = step;
        failure.why = why;
        failure.error = error;
        return failure;
    };
    // The wait ended without the operation: only an abort does that.
    auto unfinished = [&](Step step) { return fail(step, Why::Aborted); };

    HostLookup lookup = lookup_host(peer.host, peer.port, limits.lookup, abort != nullptr ? *abort : WsAbortCheck());
    if (lookup.outcome != HostLookup::Outcome::Found) {
        Why why = lookup.outcome == HostLookup::Outcome::Aborted    ? Why::Aborted
                  : lookup.outcome == HostLookup::Outcome::TimedOut ? Why::TimedOut
                                                                    : Why::Error;
        WsOpenFailure failure =
            fail(lookup.outcome == HostLookup::Outcome::NotFound ? Step::NoAddress : Step::Resolve, why, lookup.error);
        failure.lookup_text = host_lookup_error_text(lookup);
        return failure;
    }

    // The stream's expiry limits each step; the drive below only has to watch the abort check.
    const auto no_deadline = Clock::time_point::max();
    auto& lowest = beast::get_lowest_layer(stream.ws);
    // Every address in turn: "localhost" often gives ::1 first while the server listens on IPv4 only.
    bool connected = false;
    beast::error_code connect_ec;
    lowest.expires_after(limits.connect);
    lowest.async_connect(lookup.endpoints, [&](beast::error_code e, const tcp::endpoint&) {
        connect_ec = e;
        connected = true;
    });
    const auto connect_done = [&] { return connected; };
    if (!ws_drive(stream, connect_done, no_deadline, abort)) return unfinished(Step::Connect);
    if (connect_ec == beast::error::timeout) return fail(Step::Connect, Why::TimedOut);
    if (connect_ec) return fail(Step::Connect, Why::Error, connect_ec);

    bool shaken = false;
    beast::error_code handshake_ec;
    lowest.expires_after(limits.handshake);
    stream.ws.async_handshake(peer.host_header, peer.target, [&](beast::error_code e) {
        handshake_ec = e;
        shaken = true;
    });
    const auto handshake_done = [&] { return shaken; };
    if (!ws_drive(stream, handshake_done, no_deadline, abort)) return unfinished(Step::Handshake);
    if (handshake_ec == beast::error::timeout) return fail(Step::Handshake, Why::TimedOut);
    if (handshake_ec) return fail(Step::Handshake, Why::Error, handshake_ec);
    // From here on the owner limits each read and write itself.
    lowest.expires_never();
    return std::nullopt;
}

}  // namespace quorrel
