#pragma once
// A feed server on a free port of 127.0.0.1 with its own bus, for the tests of this folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bus/bus.h"
#include "bus/bus_state.h"
#include "peers/http_client.h"
#include "server/local_server.h"

namespace quorrel {

// The bus's subscribers: each /events stream is one, until the bus publishes after it has ended.
inline size_t subscriber_count(const Bus& bus) {
    std::lock_guard lock(bus.state().mutex);
    return bus.state().subscribers.size();
}

// The threads of this process: the server's accept thread and one per open connection among them.
inline size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// GET /events on a new connection, read to the end of its 200 head; nothing otherwise.
inline std::unique_ptr<peers::RawHttpConnection> open_event_stream(uint16_t port,
                                                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto conn = peers::RawHttpConnection::connect(port);
    if (!conn || !conn->send(peers::raw_request("GET", "/events", {"Host: localhost"}))) return nullptr;
    auto head = conn->read_head(timeout);
    if (!head || head->status != 200) return nullptr;
    return conn;
}

class FeedServerTest : public ::testing::Test {
protected:
    void start(FeedServerOptions options = {}) {
        options.port = 0;
        auto started = start_feed_server(bus, options);
        ASSERT_TRUE(started.ok()) << started.error();
        server = std::move(*started);
        port = server->port();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        if (server) server->stop();
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port); }

    Bus bus = bus_new();
    std::unique_ptr<HttpServer> server;
    uint16_t port = 0;
};

}  // namespace quorrel
