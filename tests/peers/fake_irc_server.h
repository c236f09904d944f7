#pragma once
// A stand-in for Twitch chat's IRC server, on 127.0.0.1 with an ephemeral port (Twitch itself is
// never reached by tests, and Debian's IRC servers neither send Twitch's message tags nor accept a
// client that skips USER and CAP END). It accepts any number of connections, records every byte
// each one sends, and writes exactly the bytes a test scripts: tagged PRIVMSG lines, PINGs, lines
// cut into pieces with pauses between them, bytes that are not UTF-8, a line with no line feed.
// It can close a connection or reset it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorrel::peers {

class FakeIrcServer {
public:
    FakeIrcServer();
    ~FakeIrcServer();
    FakeIrcServer(const FakeIrcServer&) = delete;
    FakeIrcServer& operator=(const FakeIrcServer&) = delete;

    uint16_t port() const;
    // "127.0.0.1:{port}", as the chat bot's test hook takes it.
    std::string address() const;

    // Connections accepted so far; connection indexes count from 0 in order of acceptance.
    std::size_t connections() const;
    bool wait_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Everything connection `index` has sent so far.
    std::string received(std::size_t index) const;
    // Whether what the connection sent satisfies `done` within the time.
    bool wait_received(std::size_t index, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Whether the client has closed connection `index` within the time.
    bool wait_client_closed(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Writes bytes to connection `index`, after everything written to it before.
    void send(std::size_t index, std::string bytes);
    // Closes connection `index` once what was written before has gone out.
    void close(std::size_t index);
    // Resets connection `index` at once (the client reads "Connection reset by peer").
    void reset(std::size_t index);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace quorrel::peers
