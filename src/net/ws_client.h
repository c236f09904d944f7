#pragma once
// The client side of a plain ws:// WebSocket to a local peer (OBS, a game's own server), owned by
// one thread. The connection has its own io_context, which the owner drives for bounded times, so
// every step has a limit and a read can stay outstanding between calls (never cancelled mid-frame).
// The host-name lookup runs apart (net/host_lookup.h), so a silent name server holds no one up;
// connecting and the handshake are limited by the stream's own expiry.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorrel {

struct WsClientStream {
    boost::asio::io_context io{1};
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws{io};
    boost::beast::flat_buffer buffer;
};

// Polled while a step waits; true ends the wait early.
using WsAbortCheck = std::function<bool()>;

// Runs the stream's handlers until `done` holds or `deadline` passes; false when it does not hold
// by then (the operation stays pending). With an abort check, it is asked every 50 ms and a true
// answer also gives false. Operations limited by the stream's expiry pass the largest deadline.
bool ws_drive(WsClientStream& stream, const std::function<bool()>& done,
              std::chrono::steady_clock::time_point deadline, const WsAbortCheck* abort = nullptr);

// Shuts the socket down and closes it, then lets the aborted operations finish so that none
// refers to the stream afterwards.
void ws_shut(WsClientStream& stream);

struct WsPeer {
    std::string host;         // for the resolver, without IPv6 brackets
    std::string port;         // digits
    std::string host_header;  // the handshake's Host header
    std::string target;       // the handshake's path and query
};

struct WsOpenLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds handshake;
    std::chrono::milliseconds lookup{5000};
};

struct WsOpenFailure {
    enum class Step { Resolve, NoAddress, Connect, Handshake };
    enum class Why { Error, TimedOut, Aborted };
    Step step = Step::Resolve;
    Why why = Why::Error;
    boost::beast::error_code error;  // for Why::Error: the resolver's, socket's or handshake's own
    std::string lookup_text;         // for Step::Resolve: what went wrong, in words
};

// Looks the host up, connects to the first of its addresses that answers and runs the WebSocket
// handshake, each step within its limit; the abort check ends any step early. On failure the
// stream is shut (ws_shut) and the caller chooses the words.
std::optional<WsOpenFailure> ws_open(WsClientStream& stream, const WsPeer& peer, WsOpenLimits limits,
                                     const WsAbortCheck* abort = nullptr);

}  // namespace quorrel
