// The HTTP server's accept thread and the connections it owns: the cap on open connections, the
// threads that serve them, and the stop that closes and joins them all.
#include "net/http_server.h"

#include <boost/beast/core.hpp>

#include "net/http_connection.h"
#include "platform/log.h"
#include "platform/open_files.h"
#include "platform/thread.h"
#include "text/unicode.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Errors that say something about one connection attempt or a passing shortage, not about the
// listening socket: accepting goes on after a pause.
bool accept_error_is_transient(const beast::error_code& ec) {
    return ec != asio::error::bad_descriptor && ec != asio::error::not_socket && ec != asio::error::invalid_argument &&
           ec != asio::error::operation_not_supported && ec != asio::error::fault;
}

class RateLimitedLog {
public:
    RateLimitedLog(std::string prefix, std::chrono::seconds interval) : m_prefix(std::move(prefix)), m_interval(interval) {}
    void line(const std::string& text) {
        auto now = std::chrono::steady_clock::now();
        if (m_logged && now - m_last < m_interval) return;
        m_logged = true;
        m_last = now;
        log_line(m_prefix + text);
    }

private:
    std::string m_prefix;
    std::chrono::seconds m_interval;
    bool m_logged = false;
    std::chrono::steady_clock::time_point m_last;
};

// What one connection holds: its socket and its own io_context (on Linux an epoll instance, an
// eventfd and a timerfd).
constexpr size_t k_descriptors_per_connection = 4;

// The configured cap, lowered so that every connection's descriptors fit under the process's limit
// with a share of it (a quarter, at least 64) left to the rest of the program: its files, its
// window and its other listeners. Running out of descriptors would stop accepting altogether, and
// the idle connections that could make room would never be found.
size_t connection_cap(size_t configured) {
    const size_t cap = std::max<size_t>(configured, 1);
    const size_t limit = open_file_limit();
    if (limit == 0) return cap;  // unknown: as configured
    const size_t kept = std::max<size_t>(64, limit / 4);
    const size_t fits = limit > kept ? (limit - kept) / k_descriptors_per_connection : 0;
    return std::clamp<size_t>(fits, 1, cap);
}

void pause_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
    auto until = std::chrono::steady_clock::now() + total;
    while (!stop.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

void close_socket(tcp::socket& socket) {
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// Joins the threads of connections that have ended.
void reap_finished(HttpServer::Shared& shared) {
    auto& slots = shared.connections;
    for (auto it = slots.begin(); it != slots.end();) {
        if (!it->connection->finished.load()) {
            ++it;
            continue;
        }
        if (it->thread.joinable()) it->thread.join();
        it = slots.erase(it);
    }
}

// At the cap: closes the connection that has waited longest for its next request and joins its
// thread. False when every connection is busy with a request or a stream.
bool make_room(HttpServer::Shared& shared) {
    auto& slots = shared.connections;
    auto oldest = slots.end();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        const HttpConnection& c = *it->connection;
        if (!c.waiting.load() || c.stop.load() || c.finished.load()) continue;
        if (oldest == slots.end() || c.waiting_since.load() < oldest->connection->waiting_since.load()) oldest = it;
    }
    if (oldest == slots.end()) return false;
    oldest->connection->interrupt();
    if (oldest->thread.joinable()) oldest->thread.join();
    slots.erase(oldest);
    return true;
}

void start_connection_thread(const std::shared_ptr<HttpServer::Shared>& shared, std::shared_ptr<HttpConnection> conn,
                             RateLimitedLog& transient) {
    // The thread holds the shared state only through a plain reference: the server (and with it
    // the state) outlives every connection thread, because stop() joins them all.
    HttpServer::Shared* state = shared.get();
    auto started = spawn_thread("", [state, conn] {
        try {
            serve_connection(*state, *conn);
        } catch (const std::exception& e) {
            log_line("[" + state->options.thread_name + "] ERROR connection failed: " + e.what());
        }
        close_socket(conn->socket);
        conn->finished.store(true);
    });
    if (!started) {
        // The client is closed at once; the next one may find a thread again.
        transient.line("no thread for a connection: " + started.error());
        close_socket(conn->socket);
        return;
    }
    shared->connections.push_back(HttpConnectionSlot{std::move(conn), std::move(*started)});
}

void accept_loop(const std::shared_ptr<HttpServer::Shared>& shared) {
    const std::string prefix = "[" + shared->options.thread_name + "] ";
    RateLimitedLog transient(prefix + "WARN accept failed, retrying: ", 10s);
    RateLimitedLog full(prefix + "WARN ", 60s);
    const size_t cap = shared->cap;
    std::chrono::milliseconds backoff = 20ms;
    std::string stopped_because;
    std::shared_ptr<HttpConnection> conn;
    while (!shared->stop.load()) {
        reap_finished(*shared);
        if (!conn) {
            try {
                conn = std::make_shared<HttpConnection>();
            } catch (const std::exception& e) {  // descriptor or memory shortage
                transient.line(e.what());
                pause_unless_stopped(shared->stop, backoff);
                backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
                continue;
            }
        }
        bool done = false;
        beast::error_code ec;
        shared->acceptor.async_accept(conn->socket, [&](const beast::error_code& e) {
            done = true;
            ec = e;
        });
        shared->accept_ioc.restart();
        while (!done && !shared->stop.load()) {
            shared->accept_ioc.run_for(200ms);
            if (!done) reap_finished(*shared);
        }
        if (!done) {
            beast::error_code ignored;
            shared->acceptor.cancel(ignored);
            while (!done) {  // the handler refers to this frame: let it run
                shared->accept_ioc.restart();
                shared->accept_ioc.run();
            }
            break;
        }
        if (ec) {
            if (!accept_error_is_transient(ec)) {
                stopped_because = ec.message();
                break;
            }
            transient.line(ec.message());
            pause_unless_stopped(shared->stop, backoff);
            backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
            continue;
        }
        backoff = 20ms;
        // Each message of a stream must leave at once, not wait for the client's acknowledgement of
        // the one before.
        conn->socket.set_option(tcp::no_delay(true), ec);
        reap_finished(*shared);  // connections that ended while we waited free their places
        if (shared->connections.size() >= cap) {
            if (make_room(*shared)) {
                full.line(std::to_string(cap) + " connections open; closed the longest idle one for a new one");
            } else {
                full.line(std::to_string(cap) + " connections open and busy; closed a new one");
                close_socket(conn->socket);
                continue;  // the same connection object takes the next client
            }
        }
        start_connection_thread(shared, std::move(conn), transient);
        conn.reset();
    }
    beast::error_code ignored;
    shared->acceptor.close(ignored);
    if (!shared->stop.load()) log_line(prefix + "ERROR stopped accepting connections: " + stopped_because);
}

}  // namespace

std::optional<std::string> header_value_ci(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (ascii_iequals(key, name)) return value;
    }
    return std::nullopt;
}

Result<std::unique_ptr<HttpServer>> HttpServer::start(HttpServerOptions options, HttpHandler handler) {
    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    shared->handler = std::move(handler);
    shared->cap = connection_cap(shared->options.max_connections);
    const size_t reserved = std::min(shared->options.reserved_for_requests, shared->cap - 1);
    shared->stream_cap = shared->cap - reserved;
    const uint16_t wanted = shared->options.port;
    auto fail = [&](const beast::error_code& ec) {
        return make_error("port " + std::to_string(wanted) + ": " + ec.message());
    };
    beast::error_code ec;
    auto address = asio::ip::make_address(shared->options.address, ec);
    if (ec) return fail(ec);
    tcp::endpoint endpoint(address, wanted);
    auto& acceptor = shared->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return fail(ec);
    // Lets a restarted program bind again while connections of the previous run linger.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return fail(ec);
    acceptor.bind(endpoint, ec);
    if (ec) return fail(ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec);
    auto local = acceptor.local_endpoint(ec);
    if (ec) return fail(ec);

    std::unique_ptr<HttpServer> server(new HttpServer());
    server->m_port = local.port();
    server->m_shared = shared;
    auto thread = spawn_thread(shared->options.thread_name, [shared] {
        try {
            accept_loop(shared);
        } catch (const std::exception& e) {
            log_line("[" + shared->options.thread_name + "] ERROR stopped accepting connections: " + e.what());
        }
    });
    if (!thread) return make_error(thread.error());
    server->m_accept = std::move(*thread);
    return server;
}

HttpServer::~HttpServer() { stop(); }

size_t HttpServer::max_connections() const { return m_shared ? m_shared->cap : 0; }

void HttpServer::stop() {
    if (!m_shared) return;
    m_shared->stop.store(true);
    m_shared->accept_ioc.stop();  // wakes the accept wait at once
    if (m_accept.joinable()) m_accept.join();
    // The accept thread is gone: the connection list is ours now.
    for (auto& slot : m_shared->connections) slot.connection->interrupt();
    for (auto& slot : m_shared->connections) {
        if (slot.thread.joinable()) slot.thread.join();
    }
    m_shared->connections.clear();
}

}  // namespace quorrel
