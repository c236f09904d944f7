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
#include <cstddef>
#include <type_traits>

namespace quorrel {

namespace detail {
// A stop request is nullptr (none), a pointer to an atomic flag, or a callable returning bool.
template <class Stop>
bool stop_requested(const Stop& stop) {
    if constexpr (std::is_same_v<Stop, std::nullptr_t>) {
        return false;
    } else if constexpr (std::is_pointer_v<Stop>) {
        return stop != nullptr && stop->load();
    } else {
        return stop();
    }
}
}  // namespace detail

// Starts the operation with `start(handler)` and runs `ioc` until it completes, `timeout` passes or
// a stop is requested. The stop request is checked every 200 ms; another thread that sets it can
// call ioc.stop() to have it seen at once. Returns the operation's error, or timed_out /
// operation_aborted after closing `socket`. `ioc` must serve only this socket, and its handler has
// always run when this returns.
template <class Socket, class Stop, class Start>
boost::beast::error_code run_timed(boost::asio::io_context& ioc, Socket& socket, std::chrono::milliseconds timeout,
                                   const Stop& stop, Start&& start) {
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
        const bool stopping = detail::stop_requested(stop);
        if (now >= deadline || stopping) {
            boost::beast::error_code ignored;
            socket.close(ignored);
            // The operation now completes with operation_aborted. Its handler refers to this frame,
            // so it must have run before we return, even if an ioc.stop() cuts a run short.
            while (!done) {
                ioc.restart();
                ioc.run();
            }
            return stopping ? boost::asio::error::operation_aborted : boost::asio::error::timed_out;
        }
        ioc.run_for(std::min<clock::duration>(deadline - now, std::chrono::milliseconds(200)));
    }
    return result;
}

// The same for a socket that is ready more often than not: `try_now(ec)` first does what it can
// without waiting, on the socket switched to non-blocking mode (a ready socket then costs one
// system call instead of a trip through the reactor), and only an ending in would_block leaves the
// rest to run_timed and `start`. `try_now` must leave its operation resumable by `start` (Beast's
// parsers and serializers, a buffer sequence advanced by what was written).
template <class Socket, class Stop, class TryNow, class Start>
boost::beast::error_code run_timed_or_at_once(boost::asio::io_context& ioc, Socket& socket,
                                              std::chrono::milliseconds timeout, const Stop& stop, TryNow&& try_now,
                                              Start&& start) {
    // A wait whose time is already up makes no attempt: run_timed closes the socket at once.
    if (timeout > std::chrono::milliseconds::zero() && !detail::stop_requested(stop)) {
        boost::beast::error_code ec;
        if (!socket.non_blocking()) socket.non_blocking(true, ec);
        if (!ec) {
            try_now(ec);
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return ec;
        }
    }
    return run_timed(ioc, socket, timeout, stop, std::forward<Start>(start));
}

// Runs `io`'s handlers until `done()` holds (true), the deadline passes or `stop` (may be null) is
// set (false). The stop flag is looked at every `slice`. For a connection driven by its own
// io_context on its owner's thread, one operation at a time.
template <class Done>
bool run_until_done(boost::asio::io_context& io, Done&& done, std::chrono::steady_clock::time_point deadline,
                    const std::atomic<bool>* stop, std::chrono::steady_clock::duration slice) {
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (stop != nullptr && stop->load())) return false;
        if (io.stopped()) io.restart();
        io.run_one_until(std::min<std::chrono::steady_clock::time_point>(deadline, now + slice));
    }
    return true;
}

}  // namespace quorrel
