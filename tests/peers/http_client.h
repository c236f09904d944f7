#pragma once
// A raw HTTP/1.1 client for tests: sends exactly the bytes it is given (so that odd or missing
// headers can be tried) and reads responses with time-outs, including chunked streams such as
// server-sent events.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorrel::peers {

using namespace std::chrono_literals;

struct RawResponse {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;
    // First header with this name, ignoring ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

class RawHttpConnection {
public:
    static std::unique_ptr<RawHttpConnection> connect(uint16_t port, std::chrono::milliseconds timeout = 5s);
    // A socket that exists but is not connected yet (its descriptors are taken now).
    static std::unique_ptr<RawHttpConnection> prepare();
    bool connect_prepared(uint16_t port, std::chrono::milliseconds timeout = 5s);
    ~RawHttpConnection();

    bool send(std::string_view bytes, std::chrono::milliseconds timeout = 5s);
    // Status line and headers only.
    std::optional<RawResponse> read_head(std::chrono::milliseconds timeout = 5s);
    // A whole response: the body by Content-Length, chunked coding, or (neither) nothing.
    std::optional<RawResponse> read_response(bool head_request = false, std::chrono::milliseconds timeout = 5s);
    // The next chunk's data of a chunked body after read_head; "" for the last chunk; nothing on
    // time-out or close.
    std::optional<std::string> read_chunk(std::chrono::milliseconds timeout = 5s);
    // True when the server closed the connection within the time (after any pending bytes). When
    // the time runs out the answer is false, and the connection is closed on this side.
    bool closed_by_peer(std::chrono::milliseconds timeout = 5s);
    // The bytes up to and including the first `marker`, read as they come (a body without chunks);
    // nothing on time-out or close before it.
    std::optional<std::string> read_through(std::string_view marker, std::chrono::milliseconds timeout = 5s);
    // Tells the server that nothing more will be sent (half-close); reading goes on.
    void shutdown_send();
    void close();
    // Closes with a reset (RST) instead of the orderly end (FIN), as a killed client does.
    void reset();

    struct Impl;

private:
    explicit RawHttpConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// "GET {target} HTTP/1.1" with the given header lines (each "Name: value"), then a blank line.
std::string raw_request(std::string_view method, std::string_view target, const std::vector<std::string>& headers,
                        std::string_view body = "");

// Connects, sends `request`, reads one response and closes.
std::optional<RawResponse> http_exchange(uint16_t port, std::string_view request, bool head_request = false,
                                         std::chrono::milliseconds timeout = 5s);

// A port of 127.0.0.1 that was free when asked, for a program that is told which port to take.
uint16_t free_port();
// Whether something accepts connections on 127.0.0.1:`port` now.
bool port_open(uint16_t port);
// Whether process `pid` itself holds a listening socket on `port` (0: on any port). Tests running
// side by side pick ports the same way, so "something answers" can be another test's program; this
// cannot.
bool process_listens_on(long pid, uint16_t port);

// Reads a server-sent event stream on a connection whose head has been read: yields each message
// (the bytes up to and including its blank line), padding comments included.
class SseReader {
public:
    explicit SseReader(RawHttpConnection& conn) : m_conn(conn) {}
    std::optional<std::string> next_block(std::chrono::milliseconds timeout = 5s);
    // The next message that is not a padding comment (a "data: " line or ": ping").
    std::optional<std::string> next_message(std::chrono::milliseconds timeout = 5s);
    // Every byte of the body decoded so far.
    const std::string& body() const { return m_body; }

private:
    RawHttpConnection& m_conn;
    std::string m_body;
    size_t m_pos = 0;
};

}  // namespace quorrel::peers
