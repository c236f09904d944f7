/*
 * Adapts the generic WebSocket client to one OBS connection. open runs ws_open with fixed limits
 * and turns each failed step into status text. write_text, read and the close calls each drive the
 * private io_context only until their own completion flag is set or their limit passes. Impl adds
 * the state of the single read that may stay outstanding between read calls, so read starts a new
 * async_read only after the previous one has delivered. Any step that gives up shuts the stream
 * through Impl::shut, which also clears that read state so the next read begins fresh.
 */
#include "obs/obs_connection.h"

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/ws_client.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

namespace {
// Passed to ws_open as its connect limit, which it applies through the stream's expiry.
constexpr auto kConnectLimit = std::chrono::seconds(3);
// A name server that does not answer must not keep the session from noticing a stop or new settings.
constexpr auto kLookupLimit = std::chrono::seconds(5);
// The limit of the handshake and of every write.
constexpr auto kIoLimit = std::chrono::seconds(5);
// After 100 ms without the close finishing, close_with_frame drops the socket without waiting
// longer.
constexpr auto kCloseFrameLimit = std::chrono::milliseconds(100);
}  // namespace

struct ObsConnection::Impl : WsClientStream {
    // Set while an async_read has been started and read has not yet taken its result; read_done
    // and read_ec are written by that read's handler.
    bool read_pending = false;
    bool read_done = false;
    beast::error_code read_ec;

    // The flag is taken by reference so the lambda sees the handler's later write; with no abort
    // check the wait ends only when done holds or the deadline passes.
    bool drive(const bool& done, Clock::time_point deadline) {
        return ws_drive(*this, [&done] { return done; }, deadline);
    }

    void shut() {
        ws_shut(*this);
        read_pending = false;
    }
};

ObsConnection::ObsConnection() : m_impl(std::make_unique<Impl>()) {}

// Shutting lets any aborted handler run now, before the Impl it refers to is freed.
ObsConnection::~ObsConnection() { m_impl->shut(); }

Status ObsConnection::open(const ObsAddress& address, const AbortCheck& abort) {
    using Step = WsOpenFailure::Step;
    using Why = WsOpenFailure::Why;
    WsPeer peer{address.host, std::to_string(address.port), address.host_header, address.target};
    auto failure = ws_open(*m_impl, peer, WsOpenLimits{kConnectLimit, kIoLimit, kLookupLimit}, &abort);
    if (!failure) {
        // Later messages go out as text frames; write_text sets this again before each write.
        m_impl->ws.text(true);
        return success();
    }
    // An abort gives the same text whatever step it interrupted.
    if (failure->why == Why::Aborted) return make_error("disconnected");
    switch (failure->step) {
        case Step::Resolve: return make_error("OBS host lookup: " + failure->lookup_text);
        case Step::NoAddress:
            return make_error("OBS host not found");
        case Step::Connect:
            return make_error("OBS is not running or its WebSocket server is off");
        case Step::Handshake:
            break;
    }
    // Only a failed handshake reaches here; a timeout carries no error code, so Beast's own
    // timeout text is used in its place.
    if (failure->why == Why::TimedOut)
        return make_error("handshake: " + beast::error_code(beast::error::timeout).message());
    return make_error("handshake: " + failure->error.message());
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
    // On timeout the write is still pending and its handler refers to written and write_ec; shut
    // closes the stream and runs that handler before these locals go out of scope.
    if (!m.drive(written, Clock::now() + kIoLimit)) {
        m.shut();
        return make_error(beast::error_code(beast::error::timeout).message());
    }
    if (write_ec) return make_error(write_ec.message());
    return success();
}

ObsRead ObsConnection::read(std::chrono::milliseconds wait) {
    Impl& m = *m_impl;
    // A read left unfinished by an earlier call is waited on again rather than restarted, so a
    // half-received frame is never abandoned.
    if (!m.read_pending) {
        m.read_pending = true;
        m.read_done = false;
        m.buffer.clear();
        // Captures m rather than locals, since the handler may run during a later call of read.
        m.ws.async_read(m.buffer, [&m](beast::error_code e, size_t) {
            m.read_ec = e;
            m.read_done = true;
        });
    }
    ObsRead result;
    // The default result is Idle, and read_pending stays true for the next call.
    if (!m.drive(m.read_done, Clock::now() + wait)) return result;  // Idle: the read stays outstanding

    m.read_pending = false;
    // A close frame from the peer ends the read this way; a frame without a code leaves close_code
    // empty.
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
    // A binary message gives Other with empty text.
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
    // Without an open socket and WebSocket layer there is no frame to send, and the socket is only
    // shut.
    if (beast::get_lowest_layer(m.ws).socket().is_open() && m.ws.is_open()) {
        bool closed = false;
        m.ws.async_close(websocket::close_reason(), [&](beast::error_code) { closed = true; });
        m.drive(closed, Clock::now() + kCloseFrameLimit);
        // An unfinished close is still pending and refers to closed; shut runs its handler before
        // the local goes away.
        if (!closed) {
            m.shut();
            return;
        }
    }
    m.shut();
}

void ObsConnection::close_socket() { m_impl->shut(); }

}  // namespace quorrel
