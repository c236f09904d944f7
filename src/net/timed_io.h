#pragma once
// Timed socket operations with Asio. Blocking Asio reads ignore SO_RCVTIMEO, so a timed read or
// write keeps one asynchronous operation outstanding and drives it with io_context::run_for. On a
// time-out (or a stop request) the socket is closed, because an HTTP stream cannot resume after a
// half-done read or write.
#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quorrel {

// Starts the operation with `start(handler)` and runs `ioc` until it completes, `timeout` passes or
// `*stop` becomes true (checked every 200 ms). Returns the operation's error, or timed_out /
// operation_aborted after closing `socket`. `ioc` must serve only this socket.
template <class Socket, class Start>
boost::beast::error_code run_timed(boost::asio::io_context& ioc, Socket& socket, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* stop, Start&& start) {
    using clock = std::chrono::steady_clock;
    bool done = false;
    boost::beast::error_code result;
    start([&](const boost::beast::error_code& ec, std::size_t) {
        done = true;
        result = ec;
    });
    ioc.restart();
    const auto deadline = clock::now() + timeout;
    while (!done) {
        const auto now = clock::now();
        const bool stopping = stop != nullptr && stop->load();
        if (now >= deadline || stopping) {
            boost::beast::error_code ignored;
            socket.close(ignored);
            ioc.restart();
            ioc.run();  // the operation completes with operation_aborted
            return stopping ? boost::asio::error::operation_aborted : boost::asio::error::timed_out;
        }
        ioc.run_for(std::min<clock::duration>(deadline - now, std::chrono::milliseconds(200)));
    }
    return result;
}

}  // namespace quorrel
