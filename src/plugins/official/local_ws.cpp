/*
 * Reads text messages from a WebSocket server named by URL, one bounded wait at a time.
 * ws_connect_local opens the connection; each ws_read_text drives at most one outstanding read per
 * Impl for up to 500 ms, assembling pieces into whole messages. The pending read, the partial
 * message and the ended flag live in Impl across calls, so a call that returns Idle mid-message
 * leaves both for the next call to continue. ws_close_local ends the connection, and after it, or
 * after any read error, every read returns Ended.
 */
#include "plugins/official/local_ws.h"

#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>

#include "net/url.h"
#include "net/ws_client.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// read_pending and completed let an async read begun in one call finish in a later one.
struct LocalWebSocket::Impl : WsClientStream {
    bool read_pending = false;
    bool ended = false;
    // The message being assembled across reads; `oversized` once it reached the limit.
    std::string message;
    bool oversized = false;
    // Result of the read that completed, until it is consumed.
    std::optional<beast::error_code> completed;
};

LocalWebSocket::LocalWebSocket(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LocalWebSocket::~LocalWebSocket() {
    // An outstanding read finishes (aborted) here, while the stream it refers to still exists.
    if (m_impl) ws_shut(*m_impl);
}

Result<std::unique_ptr<LocalWebSocket>> ws_connect_local(const std::string& url, const std::atomic<bool>* stop) {
    // A URL without a port gets 80.
    auto parsed = read_uri_address(url, 80, "bad url");
    if (!parsed) return make_error(parsed.error());

    auto impl = std::make_unique<LocalWebSocket::Impl>();
    WsPeer peer{parsed->host, std::to_string(parsed->port), parsed->host_header, parsed->target};
    // This dereferences stop, so it is handed on only when stop is given.
    const WsAbortCheck stopping = [stop] { return stop->load(); };
    auto failure =
        ws_open(*impl, peer, WsOpenLimits{std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(2)},
                stop != nullptr ? &stopping : nullptr);
    if (failure) {
        using Step = WsOpenFailure::Step;
        using Why = WsOpenFailure::Why;
        // A stop is reported as "stopped" whatever step it interrupted, before any step-specific
        // text.
        if (failure->why == Why::Aborted) return make_error("stopped");
        std::string text = failure->why == Why::TimedOut ? beast::error_code(asio::error::timed_out).message()
                                                         : failure->error.message();
        if (failure->step == Step::NoAddress) return make_error("host not found");
        if (failure->step == Step::Resolve) return make_error(failure->lookup_text);
        if (failure->step == Step::Handshake) return make_error("handshake: " + text);
        return make_error(text);
    }

    // Our own limit applies per message below; Beast's would close the connection instead.
    impl->ws.read_message_max(0);
    return std::make_unique<LocalWebSocket>(std::move(impl));
}

WsRead ws_read_text(LocalWebSocket& socket, const std::atomic<bool>* stop) {
    auto& s = socket.impl();
    if (s.ended) return {WsReadKind::Ended, {}};
    // The deadline covers the whole call, not each piece: pieces keep being read until a message
    // completes or 500 ms pass.
    auto deadline = Clock::now() + std::chrono::milliseconds(500);
    const WsAbortCheck stopping = [stop] { return stop->load(); };
    while (true) {
        if (!s.read_pending) {
            s.read_pending = true;
            s.ws.async_read_some(s.buffer, 65536, [&s](beast::error_code ec, std::size_t) {
                s.read_pending = false;
                s.completed = ec;
            });
        }
        // The stop flag is looked at every 50 ms, so a stop request gets through quickly.
        if (!ws_drive(s, [&s] { return s.completed.has_value(); }, deadline, stop != nullptr ? &stopping : nullptr))
            return {WsReadKind::Idle, {}};
        beast::error_code ec = *s.completed;
        s.completed.reset();
        // Any error, the peer's close included, makes the connection ended for good.
        if (ec) {
            s.ended = true;
            return {WsReadKind::Ended, {}};
        }
        // Once a message reaches kWsTextLimit its text is freed and the rest of its pieces are
        // read only to be discarded.
        if (!s.oversized) {
            auto data = s.buffer.cdata();
            s.message.append(static_cast<const char*>(data.data()), data.size());
            if (s.message.size() >= kWsTextLimit) {
                s.oversized = true;
                s.message.clear();
                s.message.shrink_to_fit();
            }
        }
        // The buffer is emptied after every piece so the next read starts fresh.
        s.buffer.consume(s.buffer.size());
        if (!s.ws.is_message_done()) continue;
        bool text = s.ws.got_text();
        bool oversized = s.oversized;
        // The assembly state is reset before returning, so the next message starts empty and not
        // oversized.
        std::string message = std::move(s.message);
        s.message.clear();
        s.oversized = false;
        // Binary and oversized messages are consumed but reported as Idle, never as Text.
        if (oversized || !text) return {WsReadKind::Idle, {}};
        return {WsReadKind::Text, std::move(message)};
    }
}

void ws_close_local(LocalWebSocket& socket) {
    auto& s = socket.impl();
    // No closing handshake is sent on a connection that already failed or closed.
    if (!s.ended && s.ws.is_open()) {
        bool closed = false;
        s.ws.async_close(beast::websocket::close_reason(), [&closed](beast::error_code) { closed = true; });
        // A read still outstanding ends with the closing handshake; both are driven here.
        ws_drive(s, [&] { return closed && !s.read_pending; }, Clock::now() + std::chrono::seconds(1));
    }
    s.ended = true;
    ws_shut(s);
}

}  // namespace quorrel
