/*
 * Opens a new IPv4 UDP socket for each call and sends one datagram to loopback. An error from
 * opening or sending comes back as false.
 */
#include "peers/udp_sender.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace quorrel::peers {

bool send_udp(uint16_t port, std::string_view bytes) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (ec) return false;
    socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                   asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), 0, ec);
    return !ec;
}

}  // namespace quorrel::peers
