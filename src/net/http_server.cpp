#include "net/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <charconv>

#include "net/timed_io.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "text/unicode.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

struct HttpServer::Shared {
    HttpServerOptions options;
    HttpHandler handler;
    std::atomic<bool> stop{false};
    asio::io_context accept_ioc{1};
    tcp::acceptor acceptor{accept_ioc};
};

namespace {

// One accepted client: its own io_context, so that its thread can time its reads and writes.
struct Connection {
    asio::io_context ioc{1};
    tcp::socket socket{ioc};
};

class ChunkWriter final : public HttpStreamWriter {
public:
    ChunkWriter(Connection& conn, const HttpServer::Shared& shared, const std::atomic<bool>& stop)
        : m_conn(conn), m_timeout(shared.options.write_timeout), m_stop(stop) {}

    bool write(std::string_view bytes) override {
        if (m_failed || m_stop.load()) return false;
        if (bytes.empty()) return true;  // an empty chunk would end the body
        std::array<char, 24> size_line{};
        auto [end, ec] = std::to_chars(size_line.data(), size_line.data() + 16, bytes.size(), 16);
        *end++ = '\r';
        *end++ = '\n';
        std::array<asio::const_buffer, 3> parts{asio::buffer(size_line.data(), end - size_line.data()),
                                                asio::buffer(bytes.data(), bytes.size()), asio::buffer("\r\n", 2)};
        if (send(parts)) m_failed = true;
        return !m_failed;
    }

    bool stopping() const override { return m_stop.load(); }

    void finish() {
        if (m_failed || m_stop.load()) return;
        send(std::array<asio::const_buffer, 1>{asio::buffer("0\r\n\r\n", 5)});
    }

private:
    template <class Buffers>
    beast::error_code send(const Buffers& buffers) {
        return run_timed(m_conn.ioc, m_conn.socket, m_timeout, &m_stop,
                         [&](auto handler) { asio::async_write(m_conn.socket, buffers, handler); });
    }
    Connection& m_conn;
    std::chrono::milliseconds m_timeout;
    const std::atomic<bool>& m_stop;
    bool m_failed = false;
};

std::string peer_text(const tcp::socket& socket) {
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return "";
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

template <class Message>
void add_headers(Message& msg, const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) msg.insert(name, value);
}

// Writes a whole response; false when the connection must close.
bool write_plain(Connection& conn, const HttpServer::Shared& shared, const ServedResponse& response, bool head,
                 unsigned version, bool keep_alive) {
    http::response<http::string_body> res;
    res.version(version);
    res.result(response.status);
    add_headers(res, response.headers);
    res.body() = response.body;
    res.keep_alive(keep_alive);
    res.prepare_payload();
    http::response_serializer<http::string_body> serializer{res};
    auto ec = run_timed(conn.ioc, conn.socket, shared.options.write_timeout, &shared.stop, [&](auto handler) {
        if (head) {
            http::async_write_header(conn.socket, serializer, handler);
        } else {
            http::async_write(conn.socket, serializer, handler);
        }
    });
    return !ec && keep_alive;
}

void write_stream(Connection& conn, const HttpServer::Shared& shared, const ServedResponse& response, bool head,
                  unsigned version) {
    http::response<http::empty_body> res;
    res.version(version);
    res.result(response.status);
    add_headers(res, response.headers);
    res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    auto ec = run_timed(conn.ioc, conn.socket, shared.options.write_timeout, &shared.stop,
                        [&](auto handler) { http::async_write_header(conn.socket, serializer, handler); });
    if (ec || head) return;
    ChunkWriter writer(conn, shared, shared.stop);
    response.stream(writer);
    writer.finish();
}

ServedResponse plain_status(unsigned status) {
    ServedResponse r;
    r.status = status;
    return r;
}

// After a refusal: stop sending, then read and discard what the client still sends, so that
// closing does not reset the connection under the answer it has not read yet.
void linger_after_refusal(const HttpServer::Shared& shared, Connection& conn) {
    const auto linger = shared.options.refusal_linger;
    if (linger <= std::chrono::milliseconds::zero()) return;
    constexpr size_t k_drain_limit = 4 * 1024 * 1024;
    beast::error_code ignored;
    conn.socket.shutdown(tcp::socket::shutdown_send, ignored);
    const auto deadline = std::chrono::steady_clock::now() + linger;
    std::array<char, 16384> discard{};
    size_t drained = 0;
    while (drained <= k_drain_limit) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return;
        size_t got = 0;
        auto ec = run_timed(conn.ioc, conn.socket, left, &shared.stop, [&](auto handler) {
            conn.socket.async_read_some(asio::buffer(discard), [&got, handler](const beast::error_code& e, size_t n) {
                got = n;
                handler(e, n);
            });
        });
        if (ec) return;  // the client closed (or time is up): done
        drained += got;
    }
}

ServedRequest request_from(const http::request<http::string_body>& message, const std::string& peer) {
    ServedRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.peer = peer;
    return request;
}

void refuse(const std::shared_ptr<HttpServer::Shared>& shared, Connection& conn, const ServedResponse& response,
            bool head, unsigned version) {
    try {
        write_plain(conn, *shared, response, head, version, false);
    } catch (const std::exception& e) {
        log_line("[" + shared->options.thread_name + "] ERROR bad response: " + e.what());
        return;
    }
    linger_after_refusal(*shared, conn);
}

void serve_connection(const std::shared_ptr<HttpServer::Shared>& shared, Connection& conn) {
    const HttpServerOptions& opts = shared->options;
    beast::flat_buffer buffer;
    const std::string peer = peer_text(conn.socket);
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(opts.max_header_bytes));
        parser.body_limit(opts.max_body_bytes);
        const auto started = std::chrono::steady_clock::now();
        auto ec = run_timed(conn.ioc, conn.socket, opts.read_timeout, &shared->stop,
                            [&](auto handler) { http::async_read_header(conn.socket, buffer, parser, handler); });
        if (ec == http::error::body_limit) {
            refuse(shared, conn, plain_status(opts.body_limit_status), false, 11);
            return;
        }
        if (ec) return;  // closed, timed out, malformed or stopping: nothing to answer

        auto& header = parser.get();
        const bool head = header.method() == http::verb::head;
        if (opts.header_check) {
            std::optional<ServedResponse> refusal;
            try {
                refusal = opts.header_check(request_from(header, peer));
            } catch (const std::exception& e) {
                log_line("[" + opts.thread_name + "] ERROR request header check failed: " + e.what());
                refusal = plain_status(500);
            }
            if (refusal) {
                refuse(shared, conn, *refusal, head, header.version());
                return;
            }
        }
        if (!parser.is_done() && ascii_iequals(header[http::field::expect], "100-continue")) {
            static constexpr std::string_view k_continue = "HTTP/1.1 100 Continue\r\n\r\n";
            auto wec = run_timed(conn.ioc, conn.socket, opts.write_timeout, &shared->stop, [&](auto handler) {
                asio::async_write(conn.socket, asio::buffer(k_continue.data(), k_continue.size()), handler);
            });
            if (wec) return;
        }
        if (!parser.is_done()) {
            auto body_timeout = opts.read_timeout;
            if (opts.whole_request_deadline) {
                body_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
                    started + opts.read_timeout - std::chrono::steady_clock::now());
                // An expired deadline still makes one attempt that closes at once: run_timed
                // closes the socket when its time is already up.
                body_timeout = std::max(body_timeout, std::chrono::milliseconds::zero());
            }
            ec = run_timed(conn.ioc, conn.socket, body_timeout, &shared->stop,
                           [&](auto handler) { http::async_read(conn.socket, buffer, parser, handler); });
            if (ec == http::error::body_limit) {
                refuse(shared, conn, plain_status(opts.body_limit_status), false, header.version());
                return;
            }
            if (ec) return;
        }

        auto message = parser.release();
        ServedRequest request = request_from(message, peer);
        request.body = std::move(message.body());

        std::optional<ServedResponse> response;
        try {
            response = shared->handler(request);
        } catch (const std::exception& e) {
            log_line("[" + opts.thread_name + "] ERROR request handler failed: " + e.what());
        }
        if (!response) response = plain_status(500);

        if (response->stream) {
            write_stream(conn, *shared, *response, head, message.version());
            return;
        }
        try {
            if (!write_plain(conn, *shared, *response, head, message.version(), message.keep_alive())) return;
        } catch (const std::exception& e) {
            // A response that HTTP cannot carry (a body on 204, say) is the handler's fault; close.
            log_line("[" + opts.thread_name + "] ERROR bad response: " + e.what());
            return;
        }
    }
}

// Errors that say something about one connection attempt or a passing shortage, not about the
// listening socket: accepting goes on after a pause.
bool accept_error_is_transient(const beast::error_code& ec) {
    return ec != asio::error::bad_descriptor && ec != asio::error::not_socket && ec != asio::error::invalid_argument &&
           ec != asio::error::operation_not_supported && ec != asio::error::fault;
}

class RateLimitedLog {
public:
    explicit RateLimitedLog(std::string prefix) : m_prefix(std::move(prefix)) {}
    void line(const std::string& text) {
        auto now = std::chrono::steady_clock::now();
        if (m_logged && now - m_last < 10s) return;
        m_logged = true;
        m_last = now;
        log_line(m_prefix + text);
    }

private:
    std::string m_prefix;
    bool m_logged = false;
    std::chrono::steady_clock::time_point m_last;
};

void pause_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
    auto until = std::chrono::steady_clock::now() + total;
    while (!stop.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

void accept_loop(const std::shared_ptr<HttpServer::Shared>& shared) {
    const std::string prefix = "[" + shared->options.thread_name + "] ";
    RateLimitedLog transient(prefix + "WARN accept failed, retrying: ");
    std::chrono::milliseconds backoff = 20ms;
    std::string stopped_because;
    while (!shared->stop.load()) {
        std::unique_ptr<Connection> conn;
        try {
            conn = std::make_unique<Connection>();
        } catch (const std::exception& e) {  // descriptor or memory shortage
            transient.line(e.what());
            pause_unless_stopped(shared->stop, backoff);
            backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
            continue;
        }
        bool done = false;
        beast::error_code ec;
        shared->acceptor.async_accept(conn->socket, [&](const beast::error_code& e) {
            done = true;
            ec = e;
        });
        shared->accept_ioc.restart();
        while (!done && !shared->stop.load()) shared->accept_ioc.run_for(200ms);
        if (!done) {
            beast::error_code ignored;
            shared->acceptor.cancel(ignored);
            shared->accept_ioc.restart();
            shared->accept_ioc.run();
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
        std::shared_ptr<Connection> owned = std::move(conn);
        auto started = spawn_thread("", [shared, conn = owned] {
            serve_connection(shared, *conn);
            beast::error_code ignored;
            conn->socket.shutdown(tcp::socket::shutdown_both, ignored);
            conn->socket.close(ignored);
        });
        if (started) {
            started->detach();
        } else {
            // The client is closed at once; the next one may find a thread again.
            transient.line("no thread for a connection: " + started.error());
            beast::error_code ignored;
            owned->socket.close(ignored);
        }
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

void HttpServer::stop() {
    if (!m_shared) return;
    m_shared->stop.store(true);
    if (m_accept.joinable()) m_accept.join();
}

void HttpServer::detach() {
    if (m_accept.joinable()) m_accept.detach();
    m_shared.reset();
}

}  // namespace quorrel
