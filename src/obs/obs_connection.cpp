#include "obs/obs_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kConnectLimit = std::chrono::seconds(3);
// The socket's send and receive limit while the handshake runs and for every write.
constexpr auto kIoLimit = std::chrono::seconds(5);
// How often a long step looks at the abort check.
constexpr auto kAbortSlice = std::chrono::milliseconds(50);
constexpr auto kCloseFrameLimit = std::chrono::milliseconds(100);
}  // namespace

struct ObsConnection::Impl {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    beast::flat_buffer buffer;

    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_ec;

    // Runs handlers until `done` is true or `deadline` passes; false on the deadline.
    bool drive(const bool& done, Clock::time_point deadline, const AbortCheck* abort = nullptr) {
        while (!done) {
            auto now = Clock::now();
            if (now >= deadline) return false;
            if (abort != nullptr && *abort && (*abort)()) return false;
            if (ioc.stopped()) ioc.restart();
            auto slice_end = abort != nullptr ? std::min(deadline, now + kAbortSlice) : deadline;
            if (ioc.run_one_until(slice_end) == 0 && ioc.stopped() && !done) {
                // No work left at all: nothing can complete any more.
                ioc.restart();
                if (ioc.poll() == 0) return done;
            }
        }
        return true;
    }

    void shut() {
        beast::error_code ignored;
        auto& socket = beast::get_lowest_layer(ws);
        if (socket.is_open()) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        // Let the aborted operations finish so that none outlives this connection.
        ioc.restart();
        ioc.poll();
        read_pending = false;
    }
};

ObsConnection::ObsConnection() : m_impl(std::make_unique<Impl>()) {}

ObsConnection::~ObsConnection() { m_impl->shut(); }

Status ObsConnection::open(const ObsAddress& address, const AbortCheck& abort) {
    Impl& m = *m_impl;
    tcp::resolver resolver(m.ioc);
    beast::error_code ec;
    auto results = resolver.resolve(address.host, std::to_string(address.port), ec);
    if (ec) return make_error(ec.message());
    if (results.empty()) return make_error("OBS host not found");
    tcp::endpoint endpoint = results.begin()->endpoint();

    auto& socket = beast::get_lowest_layer(m.ws);
    bool connected = false;
    beast::error_code connect_ec;
    socket.async_connect(endpoint, [&](beast::error_code e) {
        connect_ec = e;
        connected = true;
    });
    bool finished = m.drive(connected, Clock::now() + kConnectLimit, &abort);
    if (!finished) {
        bool aborted = abort && abort();
        m.shut();
        if (aborted) return make_error("disconnected");
        return make_error("OBS is not running or its WebSocket server is off");
    }
    if (connect_ec) {
        m.shut();
        return make_error("OBS is not running or its WebSocket server is off");
    }

    bool shaken = false;
    beast::error_code handshake_ec;
    m.ws.async_handshake(address.host_header, address.target, [&](beast::error_code e) {
        handshake_ec = e;
        shaken = true;
    });
    finished = m.drive(shaken, Clock::now() + kIoLimit, &abort);
    if (!finished) {
        bool aborted = abort && abort();
        m.shut();
        if (aborted) return make_error("disconnected");
        return make_error("handshake: " + beast::error_code(beast::error::timeout).message());
    }
    if (handshake_ec) {
        m.shut();
        return make_error("handshake: " + handshake_ec.message());
    }
    m.ws.text(true);
    return success();
}

Status ObsConnection::write_text(const std::string& text) {
    Impl& m = *m_impl;
    bool written = false;
    beast::error_code write_ec;
    m.ws.text(true);
    m.ws.async_write(asio::buffer(text), [&](beast::error_code e, size_t) {
        write_ec = e;
        written = true;
    });
    if (!m.drive(written, Clock::now() + kIoLimit)) {
        m.shut();
        return make_error(beast::error_code(beast::error::timeout).message());
    }
    if (write_ec) return make_error(write_ec.message());
    return success();
}

ObsRead ObsConnection::read(std::chrono::milliseconds wait) {
    Impl& m = *m_impl;
    if (!m.read_pending) {
        m.read_pending = true;
        m.read_done = false;
        m.buffer.clear();
        m.ws.async_read(m.buffer, [&m](beast::error_code e, size_t) {
            m.read_ec = e;
            m.read_done = true;
        });
    }
    ObsRead result;
    if (!m.drive(m.read_done, Clock::now() + wait)) return result;  // Idle: the read stays outstanding

    m.read_pending = false;
    if (m.read_ec == websocket::error::closed) {
        result.kind = ObsRead::Kind::Closed;
        auto code = m.ws.reason().code;
        if (code != websocket::close_code::none) result.close_code = static_cast<uint16_t>(code);
        return result;
    }
    if (m.read_ec) {
        result.kind = ObsRead::Kind::Failed;
        result.error = m.read_ec.message();
        return result;
    }
    if (m.ws.got_text()) {
        result.kind = ObsRead::Kind::Text;
        result.text = beast::buffers_to_string(m.buffer.data());
    } else {
        result.kind = ObsRead::Kind::Other;
    }
    m.buffer.clear();
    return result;
}

void ObsConnection::close_with_frame() {
    Impl& m = *m_impl;
    if (beast::get_lowest_layer(m.ws).is_open() && m.ws.is_open()) {
        bool closed = false;
        m.ws.async_close(websocket::close_reason(), [&](beast::error_code) { closed = true; });
        m.drive(closed, Clock::now() + kCloseFrameLimit);
        if (!closed) {
            m.shut();
            return;
        }
    }
    m.shut();
}

void ObsConnection::close_socket() { m_impl->shut(); }

}  // namespace quorrel
