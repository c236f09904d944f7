#pragma once
// A feed server on a free port of 127.0.0.1 with its own bus, for the tests of this folder.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bus/bus.h"
#include "bus/bus_state.h"
#include "net/timed_io.h"
#include "peers/http_client.h"
#include "peers/sse_event_ids.h"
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

// How fast a NativeReader reads: as fast as the socket gives bytes (both 0), so many events a second
// (a page that does some work per event) or so many bytes a second (a page on a busy machine).
struct ReadPace {
    unsigned events_per_second = 0;
    size_t bytes_per_second = 0;
};

// Reads an /events stream as a native overlay does and checks that the events come whole and in
// order: 1, 2, 3, ...
class NativeReader {
public:
    explicit NativeReader(uint16_t port, ReadPace pace = {}) : m_socket(m_io), m_pace(pace) {
        boost::system::error_code ec;
        m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        const std::string request = peers::raw_request("GET", "/events", {"Host: localhost"});
        if (!ec) boost::asio::write(m_socket, boost::asio::buffer(request), ec);
        m_ok = !ec;
    }
    bool ok() const { return m_ok; }

    // Reads until `count` events have come, the stream ends or nothing comes for `quiet`.
    void read_events(uint64_t count, std::chrono::milliseconds quiet) {
        // Small reads when paced, so that the pace holds within a write of the server.
        const size_t size = m_pace.events_per_second != 0 ? 4096 : m_pace.bytes_per_second != 0 ? 65536 : 1 << 20;
        std::vector<char> buffer(size);
        while (m_ids.seen() < count && m_ids.in_order()) {
            size_t got = 0;
            auto ec = run_timed(m_io, m_socket, quiet, nullptr, [&](auto handler) {
                m_socket.async_read_some(boost::asio::buffer(buffer), [&got, handler](const auto& e, size_t n) {
                    got = n;
                    handler(e, n);
                });
            });
            const uint64_t before = m_ids.seen();
            m_ids.add(buffer.data(), got);
            if (ec) {
                m_ended = true;
                return;
            }
            std::chrono::microseconds rest{0};
            if (m_pace.events_per_second != 0)
                rest = std::chrono::microseconds(1000000 * (m_ids.seen() - before) / m_pace.events_per_second);
            if (m_pace.bytes_per_second != 0) rest = std::chrono::microseconds(1000000 * got / m_pace.bytes_per_second);
            if (rest.count() > 0) std::this_thread::sleep_for(rest);
        }
    }
    uint64_t seen() const { return m_ids.seen(); }
    bool in_order() const { return m_ids.in_order(); }
    // Whether the stream ended (the server closed it) or went quiet before all its events came.
    bool ended() const { return m_ended.load(); }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    ReadPace m_pace;
    bool m_ok = false;
    peers::SseEventIds m_ids;
    std::atomic<bool> m_ended{false};
};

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
