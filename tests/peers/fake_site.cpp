/*
 * Runs a blocking HTTP or HTTPS server: one accept thread hands each socket to its own connection
 * thread, and that thread serves requests in a loop through serve. All threads share State through
 * a shared_ptr. Routes, the request log and the set of open sockets sit under State::mutex, and
 * handlers are called outside that lock. The destructor sets stopping, wakes the accept thread,
 * shuts down open sockets and joins every thread, so no thread outlives the object.
 */
#include "peers/fake_site.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "peers/loopback_listener.h"
#include "text/unicode.h"
#include "build_paths.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string path_of(std::string_view target) {
    size_t q = target.find('?');
    // The query is cut at the first '?', so "/a?b=1" becomes "/a"; a target with no '?' is
    // returned whole.
    return std::string(q == std::string_view::npos ? target : target.substr(0, q));
}

}  // namespace

std::string test_ca_file() { return std::string(quorrel::build_paths::test_certs_dir) + "/test-ca.pem"; }

std::string FakeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (ascii_iequals(key, name)) return value;
    return {};
}

// Shared by the FakeSite object, its accept thread and its connection threads.
struct FakeSite::State {
    Scheme scheme = Scheme::Https;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    uint16_t port = 0;
    // Stored under mutex even though it is atomic, so that a waiter in pause cannot miss the store
    // between checking the flag and sleeping.
    std::atomic<bool> stopping{false};
    std::thread accept_thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, FakeHandler> handlers;
    std::vector<FakeRequest> log;
    // Connections being served, and every connection thread: the destructor ends the connections
    // and joins the threads, so no thread is left tearing down its TLS state while the test
    // program exits.
    std::set<tcp::socket*> open_sockets;
    std::vector<std::thread> connection_threads;

    // Waits `delay` unless the site is stopping; false when it is.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        // The predicate makes wait_for return true once stopping is set, so this returns false
        // early on shutdown and true after a full delay.
        return !changed.wait_for(lock, delay, [&] { return stopping.load(); });
    }

    FakeReply answer(const FakeRequest& request) {
        FakeHandler handler;
        {
            std::lock_guard lock(mutex);
            // Every request is logged before routing, including those that get 404.
            log.push_back(request);
            auto it = handlers.find(path_of(request.target));
            // The handler is copied out and called after the lock is released; calling it under
            // the lock would deadlock any handler that calls set_handler and would stall other
            // connections.
            if (it != handlers.end()) handler = it->second;
        }
        if (!handler) return FakeReply(404, "Not found", {{"Content-Type", "text/plain"}});
        return handler(request);
    }
};

namespace {

template <class Stream>
void serve(const std::shared_ptr<FakeSite::State>& state, Stream& stream) {
    // The buffer outlives each request because a read may already hold bytes of the next pipelined
    // request.
    beast::flat_buffer buffer;
    for (;;) {
        // A fresh parser per request, because a parser reads only one message; the body limit is
        // raised well above beast's default.
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        beast::error_code ec;
        http::read(stream, buffer, parser, ec);
        if (ec) return;
        const auto& req = parser.get();

        FakeRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        for (const auto& field : req) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = req.body();

        FakeReply reply = state->answer(request);
        // A delay cut short by shutdown ends the connection without answering.
        if (reply.delay.count() > 0 && !state->pause(reply.delay)) return;
        // Returning without writing leaves connection() to close the socket, so the client sees
        // the connection end with no response.
        if (reply.hang_up) return;

        http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
        res.set(http::field::server, "quorrel-fake-site");
        for (const auto& [name, value] : reply.headers) res.set(name, value);
        res.body() = std::move(reply.body);
        if (reply.chunked)
            res.chunked(true);
        else
            res.prepare_payload();
        res.keep_alive(req.keep_alive());
        http::write(stream, res, ec);
        // The connection is kept only while the client asks for keep-alive.
        if (ec || !req.keep_alive()) return;
    }
}

void connection(std::shared_ptr<FakeSite::State> state, tcp::socket socket) {
    {
        std::lock_guard lock(state->mutex);
        // A socket that arrives after shutdown has begun is never registered, and it closes when
        // this frame returns.
        if (state->stopping.load()) return;  // the destructor is already ending connections
        state->open_sockets.insert(&socket);
    }
    try {
        if (state->scheme == FakeSite::Scheme::Http) {
            serve(state, socket);
        } else {
            // The TLS stream wraps a reference, so the registered socket is the one the destructor
            // shuts down.
            asio::ssl::stream<tcp::socket&> stream(socket, state->tls);
            beast::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) serve(state, stream);
        }
    } catch (...) {
        // A test peer never takes the test program down; the client sees the connection end.
    }
    // Under the lock: the destructor may be shutting this socket down at the same moment.
    std::lock_guard lock(state->mutex);
    // Erasing before close means the destructor's shutdown loop only touches sockets that are
    // still alive.
    state->open_sockets.erase(&socket);
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace

FakeSite::FakeSite(Scheme scheme, uint16_t port) : m_state(std::make_shared<State>()) {
    State& s = *m_state;
    s.scheme = scheme;
    if (scheme != Scheme::Http) {
        // Https uses the test-server files and HttpsUntrusted uses test-untrusted; each needs a
        // .pem chain and a .key.
        std::string file = std::string(quorrel::build_paths::test_certs_dir) + (scheme == Scheme::Https ? "/test-server" : "/test-untrusted");
        s.tls.use_certificate_chain_file(file + ".pem");
        s.tls.use_private_key_file(file + ".key", asio::ssl::context::pem);
    }
    peers::listen_on_loopback(s.acceptor, port);
    // With port 0 the system picks the port, which is read back here.
    s.port = s.acceptor.local_endpoint().port();

    std::shared_ptr<State> state = m_state;
    s.accept_thread = std::thread([state] {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(state->io);
            state->acceptor.accept(socket, ec);
            // The flag is checked after every accept, because the destructor's waker connection is
            // what ends the blocking call.
            if (state->stopping.load()) return;
            if (ec) continue;
            std::lock_guard lock(state->mutex);
            state->connection_threads.emplace_back(connection, state, std::move(socket));
        }
    });
}

FakeSite::~FakeSite() {
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex so that connection() and pause see it consistently.
        m_state->stopping.store(true);
    }
    m_state->changed.notify_all();
    // Wake the blocking accept with a connection of our own; the accept thread then sees the flag.
    try {
        tcp::socket waker(m_state->io);
        waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_state->port));
    } catch (...) {
    }
    // Joining the accept thread first guarantees that no connection thread is added after the list
    // is swapped out below.
    if (m_state->accept_thread.joinable()) m_state->accept_thread.join();
    beast::error_code ignored;
    m_state->acceptor.close(ignored);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        // Shutting down each socket makes the blocking read in its serve loop fail, so its thread
        // finishes.
        for (tcp::socket* socket : m_state->open_sockets) socket->shutdown(tcp::socket::shutdown_both, ignored);
        threads.swap(m_state->connection_threads);
    }
    // Joined outside the lock, since each connection thread takes the mutex once more before it
    // exits.
    for (auto& t : threads) t.join();
}

std::string FakeSite::base_url() const {
    return std::string(m_state->scheme == Scheme::Http ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_state->port);
}

uint16_t FakeSite::port() const { return m_state->port; }

void FakeSite::set_route(std::string path, FakeReply reply) {
    // The reply is captured once and copied out for every request.
    set_handler(std::move(path), [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeSite::set_handler(std::string path, FakeHandler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->handlers[std::move(path)] = std::move(handler);
}

void FakeSite::set_json(std::string path, std::string json_text, unsigned status) {
    set_route(std::move(path), FakeReply(status, std::move(json_text), {{"Content-Type", "application/json"}}));
}

std::vector<FakeRequest> FakeSite::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->log;
}

size_t FakeSite::count(std::string_view path) const {
    std::lock_guard lock(m_state->mutex);
    size_t n = 0;
    for (const auto& r : m_state->log)
        if (path_of(r.target) == path) ++n;
    return n;
}

}  // namespace quorrel
