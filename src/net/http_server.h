#pragma once
// A small HTTP/1.1 server for the local listeners: the overlay feed and the game-state receivers.
//
// One accept thread plus one thread per connection, all owned by the server: stop() closes every
// connection and joins every thread. The handler runs on the connection's thread and returns a
// whole response, or a streaming one whose body it writes itself (server-sent events). Every read
// and write is bounded by a time-out, so a client that stops sending or stops reading costs one
// thread for a bounded time and never blocks other clients. The number of open connections is
// capped, and the cap never asks for more descriptors than the process may open: at the cap, the
// connection that has waited longest for its next request is closed to make room (clients reopen
// idle keep-alive connections as a matter of course); when every one is busy, the new connection
// is closed at once. A few places can be kept from streaming responses, so that plain requests are
// answered however many streams are open.
//
// Listeners that must handle requests one at a time on a thread of their own (the game-state
// receivers) answer in the handler and pass the body on through a channel; `body_limit_status`
// lets them choose the answer to an oversized body, `header_check` refuses a request before its
// body is read, and `refusal_linger` lets the client of a refused request see the answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/result.h"

namespace quorrel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct ServedRequest {
    std::string method;  // as sent ("GET", "HEAD", ...)
    std::string target;  // as sent, undecoded, query included
    HttpHeaders headers; // in the order received
    std::string body;
    std::string peer;    // "address:port" of the client
};

// The value of the first header whose name equals `name` ignoring ASCII case.
std::optional<std::string> header_value_ci(const HttpHeaders& headers, std::string_view name);

// Handed to a streaming response's body writer. Each write is sent at once as one chunk (over
// HTTP/1.0, which has no chunks, as it is: the body then ends when the connection closes).
class HttpStreamWriter {
public:
    virtual ~HttpStreamWriter() = default;
    // False once the client is gone, a write timed out, the server is stopping or the give-up
    // check holds: the writer should return then.
    virtual bool write(std::string_view bytes) = 0;
    // Whether the client has closed its end of the connection (or reset it). Never waits; what a
    // client sends on a stream is read and dropped. For writers that wait between writes, so that
    // a client that has gone frees its place at once instead of at the next write.
    virtual bool client_gone() = 0;
    virtual bool stopping() const = 0;
    // A write waiting for a slow client also ends (and the connection closes) once `check` returns
    // true; it is asked every 200 ms while a write waits. For streams whose source has ended.
    virtual void give_up_when(std::function<bool()> check) = 0;
};

struct ServedResponse {
    unsigned status = 200;
    HttpHeaders headers;  // Content-Length and Transfer-Encoding are set by the server
    std::string body;
    // When set, the response is sent with chunked transfer coding and this function writes the
    // body on the connection's thread; the connection closes when it returns. `body` is unused.
    std::function<void(HttpStreamWriter&)> stream;
};

// Returns the response, or nothing to let the server give its default answer (500, empty body).
using HttpHandler = std::function<std::optional<ServedResponse>(const ServedRequest&)>;

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;                   // 0 picks a free port (see HttpServer::port)
    std::string thread_name = "http";    // the accept thread's name; connection threads are unnamed
    size_t max_body_bytes = 1024 * 1024; // a longer body is answered with body_limit_status
    unsigned body_limit_status = 413;    // a declared Content-Length above the cap is refused unread
    size_t max_header_bytes = 16 * 1024;
    // The header (with the keep-alive wait before it), and then the body, each get this long; with
    // whole_request_deadline both share it, counted from the start of the wait for the request.
    std::chrono::milliseconds read_timeout{15000};
    // No connection waits longer than this for its next request (the header wait is the shorter
    // of this and read_timeout).
    std::chrono::milliseconds idle_timeout{60000};
    // Open connections at most (see the top of this file); lowered at start when the process may
    // not open enough descriptors for that many.
    size_t max_connections = 256;
    // Places that streaming responses never take: a request whose answer would stream while every
    // other place holds a stream is closed unanswered.
    size_t reserved_for_requests = 0;
    bool whole_request_deadline = false;
    std::chrono::milliseconds write_timeout{10000};  // one response, or one chunk of a stream
    // Called once a request's header is read, before any 100 Continue and before the body (the
    // request's `body` is empty). A response returned here refuses the request: it is sent with
    // "Connection: close" and the body is never read. Nothing lets the request go on to the handler.
    HttpHandler header_check;
    // After a refusal (header_check's answer or an oversized body) the client may still be sending
    // its body, and closing a socket with unread bytes resets the connection, which can destroy
    // our answer before the client reads it. For up to this long (and 4 MiB) the server then reads
    // and discards what comes before closing. Zero closes at once.
    std::chrono::milliseconds refusal_linger{0};
};

class HttpServer {
public:
    // Binds and starts the accept thread. Errors: "port {}: {}" (the port and the system's reason)
    // when the address cannot be bound; the system's text alone when no thread can be started.
    static Result<std::unique_ptr<HttpServer>> start(HttpServerOptions options, HttpHandler handler);

    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return m_port; }
    // The connection cap in force (see HttpServerOptions::max_connections).
    size_t max_connections() const;

    // Stops accepting, closes every connection and joins every thread of the server. Streaming
    // writers see stopping() and must return; handlers in progress are waited for.
    void stop();

    struct Shared;  // state shared with the threads

private:
    HttpServer() = default;
    std::shared_ptr<Shared> m_shared;
    std::thread m_accept;
    uint16_t m_port = 0;
};

}  // namespace quorrel
