#pragma once
// A local WebSocket server for tests of the game readers that connect to a game's ws:// server
// (Beat Saber's HTTP Status mod, tosu, the Rocket League Stats API). It listens on 127.0.0.1 on an
// ephemeral port, serves one client at a time (a new client replaces the old one), sends what the
// test asks for and records the text messages it receives.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorrel::peers {

class FakeWsServer {
public:
    FakeWsServer();
    ~FakeWsServer();
    FakeWsServer(const FakeWsServer&) = delete;
    FakeWsServer& operator=(const FakeWsServer&) = delete;

    uint16_t port() const;
    // "ws://127.0.0.1:{port}{path}"
    std::string url(const std::string& path = "/") const;

    // Waits until a client has finished the handshake (counting all clients so far).
    bool wait_for_clients(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int clients_accepted() const;
    // The request target of the last handshake ("/socket").
    std::string last_target() const;

    void send_text(std::string text);
    void send_binary(std::string bytes);
    // Sends a close frame (normal closure).
    void close_client();
    // Drops the TCP connection without a close frame.
    void drop_client();

    // Text messages received from clients, in order.
    std::vector<std::string> received() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace quorrel::peers
