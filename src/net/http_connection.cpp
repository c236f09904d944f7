// Serving one connection of the HTTP server: requests are read and answered one after another
// (keep-alive), each wait bounded by the server's time-outs and ended by a stop.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "net/http_connection.h"
#include "net/timed_io.h"
#include "platform/log.h"
#include "text/unicode.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Writes a streaming body: each piece as one chunk, or (chunked = false, for HTTP/1.0) as it is.
class ChunkWriter final : public HttpStreamWriter {
public:
    // The writer keeps a reference to the connection, so it must not outlive it; write_stream
    // keeps it as a local for exactly that reason.
    ChunkWriter(HttpConnection& conn, std::chrono::milliseconds timeout, bool chunked)
        : m_conn(conn), m_timeout(timeout), m_chunked(chunked) {}

    // Returns false once a write has failed or the connection is stopping. In chunked mode, a
    // 300-byte piece goes out as one gather write: the size line "12c\r\n", the bytes, then
    // "\r\n".
    bool write(std::string_view bytes) override {
        if (m_failed || stopping()) return false;
        if (bytes.empty()) return true;  // an empty chunk would end the body
        if (!m_chunked) return send_or_fail(std::array<asio::const_buffer, 1>{asio::buffer(bytes.data(), bytes.size())});
        // The largest 64-bit size takes 16 hex digits, and with CRLF that is 18 bytes, which fits
        // in 24.
        std::array<char, 24> size_line{};
        const auto line = chunk_size_line(size_line, bytes.size());
        std::array<asio::const_buffer, 3> parts{asio::buffer(line.data(), line.size()),
                                                asio::buffer(bytes.data(), bytes.size()), asio::buffer("\r\n", 2)};
        return send_or_fail(parts);
    }

    // Checks without blocking whether the client has closed. It switches the socket to
    // non-blocking mode and reads, throwing the data away. would_block means the peer is still
    // connected with nothing pending. Any other error or end of stream means the client is gone.
    // After 16 full 1 KiB reads the client is taken as still there.
    bool client_gone() override {
        if (m_failed) return true;
        beast::error_code ec;
        if (!m_conn.socket.non_blocking()) m_conn.socket.non_blocking(true, ec);
        if (ec) return true;
        std::array<char, 1024> scratch{};
        for (int reads = 0; reads < 16; ++reads) {
            m_conn.socket.read_some(asio::buffer(scratch), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return false;
            if (ec) return true;  // end of stream, reset or closed
        }
        return false;  // still sending: there
    }

    // Either the connection's own stop or the check set through give_up_when ends the stream.
    bool stopping() const override { return m_conn.stop.load() || (m_give_up && m_give_up()); }

    void give_up_when(std::function<bool()> check) override { m_give_up = std::move(check); }

    // Only chunked bodies need the closing zero-size chunk. An HTTP/1.0 body ends when the
    // connection closes, and a failed or stopping writer sends nothing more.
    void finish() {
        if (!m_chunked || m_failed || stopping()) return;
        send(std::array<asio::const_buffer, 1>{asio::buffer("0\r\n\r\n", 5)});
    }

private:
    // Writes the size in hex followed by CRLF into the caller's array and returns a view of it.
    // The 16-character bound for to_chars covers every 64-bit size.
    static std::string_view chunk_size_line(std::array<char, 24>& line, size_t size) {
        auto [end, ec] = std::to_chars(line.data(), line.data() + 16, size, 16);
        *end++ = '\r';
        *end++ = '\n';
        return {line.data(), static_cast<size_t>(end - line.data())};
    }

    // Any error from send latches m_failed. After that, every later write returns false and finish
    // sends nothing.
    template <class Buffers>
    bool send_or_fail(const Buffers& buffers) {
        if (send(buffers)) m_failed = true;
        return !m_failed;
    }

    // The immediate form consumes what it wrote from rest. So if run_timed_or_at_once goes on to
    // the queued async_write, that write sends only what is left.
    template <class Buffers>
    beast::error_code send(const Buffers& buffers) {
        beast::buffers_suffix<Buffers> rest(buffers);
        return run_timed_or_at_once(
            m_conn.ioc, m_conn.socket, m_timeout, [this] { return stopping(); },
            [&](beast::error_code& ec) { rest.consume(asio::write(m_conn.socket, rest, ec)); },
            [&](auto handler) { asio::async_write(m_conn.socket, rest, handler); });
    }
    HttpConnection& m_conn;
    std::chrono::milliseconds m_timeout;
    bool m_chunked;
    // Set by give_up_when. While empty, only the connection's stop ends the stream.
    std::function<bool()> m_give_up;
    bool m_failed = false;
};

// Gives "address:port" of the client, or an empty string when the socket has no remote endpoint.
std::string peer_text(const tcp::socket& socket) {
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return "";
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// Uses insert rather than set, so repeated header names each become their own field, in order.
template <class Message>
void add_headers(Message& msg, const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) msg.insert(name, value);
}

// Writes a whole response; false when the connection must close.
bool write_plain(HttpConnection& conn, const HttpServerOptions& opts, const ServedResponse& response, bool head,
                 unsigned version, bool keep_alive) {
    http::response<http::string_body> res;
    res.version(version);
    res.result(response.status);
    add_headers(res, response.headers);
    res.body() = response.body;
    res.keep_alive(keep_alive);
    // prepare_payload sets Content-Length from the body, and it throws when the status cannot
    // carry a body. For HEAD the header still gives the length a GET would return.
    res.prepare_payload();
    http::response_serializer<http::string_body> serializer{res};
    auto ec = run_timed_or_at_once(
        conn.ioc, conn.socket, opts.write_timeout, &conn.stop,
        [&](beast::error_code& e) {
            if (head) {
                http::write_header(conn.socket, serializer, e);
            } else {
                http::write(conn.socket, serializer, e);
            }
        },
        [&](auto handler) {
            if (head) {
                http::async_write_header(conn.socket, serializer, handler);
            } else {
                http::async_write(conn.socket, serializer, handler);
            }
        });
    // The caller's keep-alive loop goes on only when the write succeeded and keep-alive was
    // agreed.
    return !ec && keep_alive;
}

void write_stream(HttpConnection& conn, const HttpServerOptions& opts, const ServedResponse& response, bool head,
                  unsigned version) {
    // HTTP/1.0 has no chunked coding: its body runs until the connection closes.
    const bool chunked = version >= 11;
    // A streamed response has no Content-Length. Under HTTP/1.1 the chunked coding marks where it
    // ends.
    http::response<http::empty_body> res;
    res.version(version);
    res.result(response.status);
    add_headers(res, response.headers);
    if (chunked) res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    auto ec = run_timed_or_at_once(
        conn.ioc, conn.socket, opts.write_timeout, &conn.stop,
        [&](beast::error_code& e) { http::write_header(conn.socket, serializer, e); },
        [&](auto handler) { http::async_write_header(conn.socket, serializer, handler); });
    // HEAD gets the header only, and the stream callback is never run.
    if (ec || head) return;
    ChunkWriter writer(conn, opts.write_timeout, chunked);
    response.stream(writer);
    writer.finish();
}

// A response with only a status: no headers and an empty body.
ServedResponse plain_status(unsigned status) {
    ServedResponse r;
    r.status = status;
    return r;
}

// After a refusal: stop sending, then read and discard what the client still sends, so that
// closing does not reset the connection under the answer it has not read yet.
void linger_after_refusal(const HttpServerOptions& opts, HttpConnection& conn) {
    const auto linger = opts.refusal_linger;
    // A zero or negative refusal_linger turns lingering off, and the socket closes straight after
    // the answer.
    if (linger <= std::chrono::milliseconds::zero()) return;
    constexpr size_t k_drain_limit = 4 * 1024 * 1024;
    beast::error_code ignored;
    // Sending FIN tells the client the answer is complete while its own sends are still read.
    conn.socket.shutdown(tcp::socket::shutdown_send, ignored);
    const auto deadline = std::chrono::steady_clock::now() + linger;
    std::array<char, 16384> discard{};
    size_t drained = 0;
    // Drains until about 4 MiB have been read, the linger time runs out, the client closes, or the
    // connection stops. Each read gets only what remains of the deadline: with 2000 ms linger and
    // 1500 ms used, the next read waits at most 500 ms.
    while (drained <= k_drain_limit) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return;
        size_t got = 0;
        auto ec = run_timed(conn.ioc, conn.socket, left, &conn.stop, [&](auto handler) {
            conn.socket.async_read_some(asio::buffer(discard), [&got, handler](const beast::error_code& e, size_t n) {
                got = n;
                handler(e, n);
            });
        });
        if (ec) return;  // the client closed (or time is up): done
        drained += got;
    }
}

// Copies the method, the target and every header field in order, duplicates included, but no body.
// That is why the header check sees none, and serve_connection adds the body itself.
ServedRequest request_from(const http::request<http::string_body>& message, const std::string& peer) {
    ServedRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.peer = peer;
    return request;
}

// A refusal always closes the connection (keep_alive false). If writing throws, the error is
// logged and the linger is skipped.
void refuse(const HttpServerOptions& opts, HttpConnection& conn, const ServedResponse& response, bool head,
            unsigned version) {
    try {
        write_plain(conn, opts, response, head, version, false);
    } catch (const std::exception& e) {
        log_line("[" + opts.thread_name + "] ERROR bad response: " + e.what());
        return;
    }
    linger_after_refusal(opts, conn);
}

// Takes a place for a streaming response; false (and a log line now and then) when every place
// that streams may take is taken.
bool take_stream_place(HttpServer::Shared& shared) {
    // On failure compare_exchange_weak reloads open, so the loop checks the cap again before every
    // try. The count therefore never passes stream_cap.
    size_t open = shared.streams.load();
    while (open < shared.stream_cap) {
        if (shared.streams.compare_exchange_weak(open, open + 1)) return true;
    }
    // The warning is logged at most once a minute. The compare-exchange lets only one of several
    // refusing threads log within that window; 0 means nothing has been logged yet.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto last = shared.stream_refusal_logged.load();
    if ((last == 0 || now.count() - last >= std::chrono::steady_clock::duration(std::chrono::minutes(1)).count()) &&
        shared.stream_refusal_logged.compare_exchange_strong(last, now.count())) {
        log_line("[" + shared.options.thread_name + "] WARN " + std::to_string(shared.stream_cap) +
                 " streams open; closed a new one");
    }
    return false;
}

// The time is stored before the flag. A reader that sees waiting true also sees the time when the
// wait began, which make_room compares.
void mark_waiting(HttpConnection& conn, bool waiting) {
    if (waiting) conn.waiting_since.store(std::chrono::steady_clock::now().time_since_epoch().count());
    conn.waiting.store(waiting);
}

}  // namespace

void serve_connection(HttpServer::Shared& shared, HttpConnection& conn) {
    const HttpServerOptions& opts = shared.options;
    // Kept across requests because one read may already hold bytes of the client's next request.
    beast::flat_buffer buffer;
    const std::string peer = peer_text(conn.socket);
    // The wait for a new request's header is bounded by the shorter of the read and idle
    // time-outs.
    const auto header_wait = std::min(opts.read_timeout, opts.idle_timeout);
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(opts.max_header_bytes));
        parser.body_limit(opts.max_body_bytes);
        const auto started = std::chrono::steady_clock::now();
        // The connection counts as idle only while it waits for a header, so making room never
        // cuts a request that is being served.
        mark_waiting(conn, true);
        auto ec = run_timed_or_at_once(
            conn.ioc, conn.socket, header_wait, &conn.stop,
            [&](beast::error_code& e) { http::read_header(conn.socket, buffer, parser, e); },
            [&](auto handler) { http::async_read_header(conn.socket, buffer, parser, handler); });
        mark_waiting(conn, false);
        // A declared body over the limit is already found at the header. The header is not trusted
        // yet, so the refusal goes out as HTTP/1.1 and is never treated as HEAD.
        if (ec == http::error::body_limit) {
            refuse(opts, conn, plain_status(opts.body_limit_status), false, 11);
            return;
        }
        if (ec) return;  // closed, timed out, malformed or stopping: nothing to answer

        auto& header = parser.get();
        const bool head = header.method() == http::verb::head;
        // The header check runs before any body is read, so a refused request's body is never
        // taken in; lingering drains it instead. If the check throws, the client gets 500.
        if (opts.header_check) {
            std::optional<ServedResponse> refusal;
            try {
                refusal = opts.header_check(request_from(header, peer));
            } catch (const std::exception& e) {
                log_line("[" + opts.thread_name + "] ERROR request header check failed: " + e.what());
                refusal = plain_status(500);
            }
            if (refusal) {
                refuse(opts, conn, *refusal, head, header.version());
                return;
            }
        }
        // 100 Continue is sent only when a body is still to come and the header has passed the
        // check. It is written by hand as a fixed interim line.
        if (!parser.is_done() && ascii_iequals(header[http::field::expect], "100-continue")) {
            static constexpr std::string_view k_continue = "HTTP/1.1 100 Continue\r\n\r\n";
            auto wec = run_timed(conn.ioc, conn.socket, opts.write_timeout, &conn.stop, [&](auto handler) {
                asio::async_write(conn.socket, asio::buffer(k_continue.data(), k_continue.size()), handler);
            });
            if (wec) return;
        }
        if (!parser.is_done()) {
            auto body_timeout = opts.read_timeout;
            // With whole_request_deadline, read_timeout covers header and body together. For
            // example, with 10 s allowed and the header taking 3 s, the body gets 7 s.
            if (opts.whole_request_deadline) {
                body_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
                    started + opts.read_timeout - std::chrono::steady_clock::now());
                // An expired deadline still makes one attempt that closes at once: run_timed
                // closes the socket when its time is already up.
                body_timeout = std::max(body_timeout, std::chrono::milliseconds::zero());
            }
            ec = run_timed_or_at_once(
                conn.ioc, conn.socket, body_timeout, &conn.stop,
                [&](beast::error_code& e) { http::read(conn.socket, buffer, parser, e); },
                [&](auto handler) { http::async_read(conn.socket, buffer, parser, handler); });
            if (ec == http::error::body_limit) {
                refuse(opts, conn, plain_status(opts.body_limit_status), false, header.version());
                return;
            }
            if (ec) return;
        }

        auto message = parser.release();
        ServedRequest request = request_from(message, peer);
        request.body = std::move(message.body());

        std::optional<ServedResponse> response;
        try {
            // A handler that throws is logged and answered with 500.
            response = shared.handler(request);
        } catch (const std::exception& e) {
            log_line("[" + opts.thread_name + "] ERROR request handler failed: " + e.what());
        }
        if (!response) response = plain_status(500);

        // A streamed response needs a place among stream_cap. Place gives it back when this scope
        // ends, even if write_stream throws.
        if (response->stream) {
            if (!take_stream_place(shared)) return;  // closed unanswered, like a connection over the cap
            struct Place {
                std::atomic<size_t>& streams;
                ~Place() { --streams; }
            } place{shared.streams};
            write_stream(conn, opts, *response, head, message.version());
            // A stream is never followed by another request on the same connection.
            return;
        }
        try {
            // The loop reads the next request only after a successful write with keep-alive
            // agreed.
            if (!write_plain(conn, opts, *response, head, message.version(), message.keep_alive())) return;
        } catch (const std::exception& e) {
            // A response that HTTP cannot carry (a body on 204, say) is the handler's fault; close.
            log_line("[" + opts.thread_name + "] ERROR bad response: " + e.what());
            return;
        }
    }
}

}  // namespace quorrel
