#pragma once
// The listening half that the stand-in servers share: an acceptor on 127.0.0.1 (never reachable
// from another machine) on a port the system picks, and an io thread that runs until stopped.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <exception>
#include <iostream>
#include <thread>

namespace quorrel::peers {

// Opens `acceptor` on 127.0.0.1:`port` (0: a free one) and listens; throws when it cannot.
inline void listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port = 0) {
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
}

// A thread running `io` until io.stop(), even while no work is queued; its owner joins it.
inline std::thread run_io_thread(boost::asio::io_context& io) {
    return std::thread([&io] {
        try {
            auto guard = boost::asio::make_work_guard(io);
            io.run();
        } catch (const std::exception& e) {
            std::cerr << "stand-in server io thread: " << e.what() << "\n";
        }
    });
}

}  // namespace quorrel::peers
