#pragma once
// A TCP peer on 127.0.0.1 that accepts every connection and never sends a byte: the server that
// hangs. Tests use it as an OBS that never answers the handshake, or as an HTTP proxy that never
// answers (curl honours https_proxy), so that a webhook to any address hangs without a network.
// It records what each connection sent, and holds every connection open until it is destroyed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorrel::peers {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const;
    // Connections accepted so far.
    size_t accepted() const;
    bool wait_accepted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Accepted connections that the client has not closed yet.
    size_t open() const;
    // What each accepted connection has sent so far, in order of acceptance.
    std::vector<std::string> received() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace quorrel::peers
