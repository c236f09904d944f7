#pragma once
// A TCP server on 127.0.0.1 that stands in for a game whose local interface is a raw stream of
// bytes (Rocket League's Stats API in its raw TCP form). It tells the two kinds of client of such a
// port apart the way the game sees them: a WebSocket client sends its handshake ("GET ...") at once,
// a raw client sends nothing. A WebSocket client is always turned away (the connection is closed
// after its handshake arrives); a raw client gets the bytes the test scripted, in the given pieces,
// unless the test refuses raw clients too.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorrel::peers {

class RawTcpServer {
public:
    enum class Kind { WebSocket, Raw };
    struct Connection {
        Kind kind = Kind::Raw;
        bool refused = false;
        std::chrono::steady_clock::time_point at;  // when it was told apart
    };

    RawTcpServer();
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    uint16_t port() const;

    // Raw clients are closed at once (as a port that speaks nothing they understand).
    void refuse_raw(bool refuse);
    // What the next raw client gets: `pieces` written one after another, `gap` apart, then the
    // connection is closed when `close_after` is set (else it stays open). Without a script a raw
    // client gets nothing and stays connected.
    void script_raw(std::vector<std::string> pieces, std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                    bool close_after = false);
    // Closes every raw connection still open.
    void close_raw_clients();

    // Every client told apart so far, in order.
    std::vector<Connection> connections() const;
    bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Raw connections whose script has been written completely.
    std::size_t scripts_written() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace quorrel::peers
