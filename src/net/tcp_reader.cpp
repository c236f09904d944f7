#include "net/tcp_reader.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "net/timed_io.h"

namespace quorrel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {
// How often a wait looks at the stop flag.
constexpr auto kStopSlice = std::chrono::milliseconds(50);
}  // namespace

struct TcpReader::Impl {
    asio::io_context io{1};
    tcp::socket socket{io};
    std::vector<char> buffer;
    bool read_pending = false;
    bool ended = false;
    // The completed read, until it is consumed.
    std::optional<std::pair<error_code, std::size_t>> completed;

    // Runs handlers until `done` holds, the deadline passes or the stop flag is set; whether it holds.
    bool drive(const std::function<bool()>& done, Clock::time_point deadline, const std::atomic<bool>* stop) {
        return run_until_done(io, done, deadline, stop, kStopSlice);
    }

    // Closes the socket and lets the aborted operations finish, so none refers to this afterwards.
    void shut() {
        error_code ignored;
        if (socket.is_open()) socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        io.restart();
        io.poll();
    }
};

TcpReader::TcpReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TcpReader::~TcpReader() {
    if (m_impl) m_impl->shut();
}

Result<std::unique_ptr<TcpReader>> TcpReader::connect(const std::string& address, uint16_t port,
                                                      std::chrono::milliseconds limit, std::size_t read_size,
                                                      const std::atomic<bool>* stop) {
    error_code parse_error;
    auto ip = asio::ip::make_address(address, parse_error);
    if (parse_error) return make_error("bad address " + address);

    auto impl = std::make_unique<Impl>();
    impl->buffer.resize(std::max<std::size_t>(read_size, 1));
    bool connected = false;
    error_code connect_error;
    impl->socket.async_connect(tcp::endpoint(ip, port), [&](const error_code& ec) {
        connect_error = ec;
        connected = true;
    });
    if (!impl->drive([&] { return connected; }, Clock::now() + limit, stop)) {
        const bool stopped = stop != nullptr && stop->load();
        impl->shut();
        return make_error(stopped ? "stopped" : error_code(asio::error::timed_out).message());
    }
    if (connect_error) {
        impl->shut();
        return make_error(connect_error.message());
    }
    return std::make_unique<TcpReader>(std::move(impl));
}

TcpRead TcpReader::read_some(std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
    Impl& s = *m_impl;
    if (s.ended) return {TcpReadKind::Ended, {}};
    if (!s.read_pending) {
        s.read_pending = true;
        s.socket.async_read_some(asio::buffer(s.buffer), [&s](const error_code& ec, std::size_t n) {
            s.read_pending = false;
            s.completed.emplace(ec, n);
        });
    }
    if (!s.drive([&s] { return s.completed.has_value(); }, Clock::now() + wait, stop)) return {TcpReadKind::Idle, {}};
    auto [ec, n] = *s.completed;
    s.completed.reset();
    // End of stream, a reset, or any other failure ends the connection.
    if (ec || n == 0) {
        s.ended = true;
        return {TcpReadKind::Ended, {}};
    }
    return {TcpReadKind::Data, std::string_view(s.buffer.data(), n)};
}

}  // namespace quorrel
