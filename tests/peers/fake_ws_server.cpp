/*
 * Runs a WebSocket server on one io_context thread that keeps only the most recent client: a new
 * connection closes the previous one. Test threads reach the session only by posting to that
 * thread, and the session's queue sends text, binary and close frames one at a time and in order.
 * The mutex guards only the accept count, the last target and the received texts, which the wait
 * and query methods read.
 */
#include "fake_ws_server.h"

#include "peers/loopback_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorrel::peers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

struct Outgoing {
    // Close carries no bytes and is sent with the normal close code.
    enum class Kind { Text, Binary, Close } kind = Kind::Text;
    std::string bytes;
};

struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
    std::deque<Outgoing> queue;
    // Allows only one async write or close in flight, as a WebSocket stream requires.
    bool writing = false;
    // True only between a finished handshake and the first read error; write does nothing while it
    // is false.
    bool open = false;
};

}  // namespace

struct FakeWsServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    // Touched only on the io thread.
    std::shared_ptr<Session> session;

    mutable std::mutex mutex;
    std::condition_variable changed;
    int accepted = 0;
    std::string target;
    std::vector<std::string> received;

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;  // the acceptor was closed
            auto next = std::make_shared<Session>(std::move(socket));
            // Zero lifts the message size limit.
            next->ws.read_message_max(0);
            if (session) {
                beast::error_code ignored;
                // Closing the old socket makes its pending read fail, which marks that session
                // closed.
                session->ws.next_layer().close(ignored);
            }
            session = next;
            auto request = std::make_shared<beast::http::request<beast::http::empty_body>>();
            auto request_buffer = std::make_shared<beast::flat_buffer>();
            // The HTTP upgrade request is read separately so its target can be recorded; the
            // request and its buffer are held by shared_ptr until both async steps finish.
            beast::http::async_read(next->ws.next_layer(), *request_buffer, *request,
                                    [this, next, request, request_buffer](beast::error_code ec, std::size_t) {
                                        if (ec) return;
                                        next->ws.async_accept(*request, [this, next, request](beast::error_code ec) {
                                            if (ec) return;
                                            next->open = true;
                                            {
                                                std::lock_guard lock(mutex);
                                                ++accepted;
                                                target = std::string(request->target());
                                            }
                                            changed.notify_all();
                                            read(next);
                                            // Frames queued before the handshake wait in the queue
                                            // and are flushed here.
                                            write(next);
                                        });
                                    });
            // The next accept is queued right away; only an acceptor error, such as closing it in
            // the destructor, ends the chain.
            accept();
        });
    }

    void read(const std::shared_ptr<Session>& s) {
        s->ws.async_read(s->buffer, [this, s](beast::error_code ec, std::size_t) {
            if (ec) {
                s->open = false;
                return;
            }
            if (s->ws.got_text()) {
                std::lock_guard lock(mutex);
                // Only text messages are logged; binary ones are read and dropped.
                received.push_back(beast::buffers_to_string(s->buffer.cdata()));
            }
            s->buffer.consume(s->buffer.size());
            read(s);
        });
    }

    void write(const std::shared_ptr<Session>& s) {
        if (s->writing || s->queue.empty() || !s->open) return;
        s->writing = true;
        if (s->queue.front().kind == Outgoing::Kind::Close) {
            // Writes stay in order: the close frame goes after everything queued before it.
            s->ws.async_close(websocket::close_code::normal, [s](beast::error_code) {
                s->writing = false;
                // Anything queued after the close frame is discarded.
                s->queue.clear();
            });
            return;
        }
        // Sets the frame type of the write that follows.
        s->ws.binary(s->queue.front().kind == Outgoing::Kind::Binary);
        s->ws.async_write(asio::buffer(s->queue.front().bytes), [this, s](beast::error_code ec, std::size_t) {
            s->writing = false;
            s->queue.pop_front();
            if (ec) return;
            // After a write error the chain stops and later frames stay queued.
            write(s);
        });
    }

    void enqueue(Outgoing out) {
        asio::post(io, [this, out = std::move(out)]() mutable {
            // Messages sent before any client has connected are dropped.
            if (!session) return;
            session->queue.push_back(std::move(out));
            write(session);
        });
    }
};

FakeWsServer::FakeWsServer() : m_impl(std::make_shared<Impl>()) {
    auto& impl = *m_impl;
    listen_on_loopback(impl.acceptor);
    // The first accept is queued before the io thread starts, so the context has work when it
    // runs.
    impl.accept();
    impl.thread = run_io_thread(impl.io);
}

FakeWsServer::~FakeWsServer() {
    auto& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        if (impl.session) impl.session->ws.next_layer().close(ignored);
        // Stopping the context means handlers still pending are never run.
        impl.io.stop();
    });
    impl.thread.join();
}

uint16_t FakeWsServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

std::string FakeWsServer::url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(port()) + path;
}

bool FakeWsServer::wait_for_clients(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->mutex);
    // Counts finished WebSocket handshakes, not TCP accepts; returns false if the timeout passes
    // first.
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->accepted >= count; });
}

int FakeWsServer::clients_accepted() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->accepted;
}

std::string FakeWsServer::last_target() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->target;
}

void FakeWsServer::send_text(std::string text) {
    m_impl->enqueue(Outgoing{Outgoing::Kind::Text, std::move(text)});
}

void FakeWsServer::send_binary(std::string bytes) {
    m_impl->enqueue(Outgoing{Outgoing::Kind::Binary, std::move(bytes)});
}

void FakeWsServer::close_client() { m_impl->enqueue(Outgoing{Outgoing::Kind::Close, {}}); }

void FakeWsServer::drop_client() {
    auto& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        if (!impl.session) return;
        beast::error_code ignored;
        // The socket is cut without a close frame, on the io thread, so the client sees an abrupt
        // end.
        impl.session->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        impl.session->ws.next_layer().close(ignored);
    });
}

std::vector<std::string> FakeWsServer::received() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

}  // namespace quorrel::peers
