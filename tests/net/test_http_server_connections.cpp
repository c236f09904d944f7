// The HTTP server owns its connections: a cap on how many are open, idle ones closed, and a stop
// that closes every connection and joins every thread. Real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "peers/http_client.h"
#include "peers/wait_until.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using peers::RawHttpConnection;
using peers::raw_request;
using peers::wait_until;

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Answers "/stream" with a body that says "x" every 50 ms until it may not any more, and anything
// else with 200 "ok".
std::unique_ptr<HttpServer> start_server(HttpServerOptions options, std::atomic<int>* streams_ended = nullptr) {
    auto started = HttpServer::start(std::move(options), [streams_ended](const ServedRequest& request) -> std::optional<ServedResponse> {
        ServedResponse response;
        if (request.target == "/stream") {
            response.stream = [streams_ended](HttpStreamWriter& out) {
                while (out.write("x")) std::this_thread::sleep_for(50ms);
                if (streams_ended) ++*streams_ended;
            };
        } else {
            response.body = "ok";
        }
        return response;
    });
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(started).value() : nullptr;
}

std::unique_ptr<RawHttpConnection> open_stream(uint16_t port) {
    auto conn = RawHttpConnection::connect(port);
    if (!conn || !conn->send(raw_request("GET", "/stream", {"Host: a"}))) return nullptr;
    auto head = conn->read_head();
    if (!head || head->status != 200 || !conn->read_chunk()) return nullptr;
    return conn;
}

bool get_ok(uint16_t port) {
    auto response = peers::http_exchange(port, raw_request("GET", "/", {"Host: a"}));
    return response && response->status == 200 && response->body == "ok";
}

TEST(HttpServerConnections, AtTheCapTheLongestIdleConnectionMakesRoom) {
    HttpServerOptions options;
    options.max_connections = 3;
    auto server = start_server(options);
    ASSERT_TRUE(server);
    const size_t base = thread_count();  // the accept thread included
    // The server has seen a closed client go: only `n` connection threads are left.
    auto connection_threads = [&](size_t n) { return wait_until([&] { return thread_count() == base + n; }); };
    std::vector<std::unique_ptr<RawHttpConnection>> idle;
    auto open_idle = [&] {
        idle.push_back(RawHttpConnection::connect(server->port()));
        std::this_thread::sleep_for(50ms);  // a clear order of arrival
        return idle.back() != nullptr;
    };
    // Whether the connection still serves requests (it was not closed).
    auto still_open = [&](size_t i) {
        if (!idle[i]->send(raw_request("GET", "/", {"Host: a"}))) return false;
        auto response = idle[i]->read_response();
        return response && response->status == 200;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(open_idle());
    EXPECT_TRUE(get_ok(server->port()));
    EXPECT_TRUE(idle[0]->closed_by_peer(3s));
    ASSERT_TRUE(connection_threads(2));

    // A connection in use waits only since its last answer: the oldest waiter is now idle[2].
    ASSERT_TRUE(open_idle());
    EXPECT_TRUE(still_open(1));
    EXPECT_TRUE(get_ok(server->port()));
    EXPECT_TRUE(idle[2]->closed_by_peer(3s));
    EXPECT_TRUE(still_open(1));
    EXPECT_TRUE(still_open(3));
}

TEST(HttpServerConnections, WhenEveryConnectionIsBusyANewOneIsClosedAtOnceWithOneLogLine) {
    HttpServerOptions options;
    options.max_connections = 3;
    options.thread_name = "capped";
    auto server = start_server(options);
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawHttpConnection>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(open_stream(server->port()));
        ASSERT_TRUE(streams.back());
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        auto refused = RawHttpConnection::connect(server->port());
        ASSERT_TRUE(refused);  // the system accepts it; the server closes it
        refused->send(raw_request("GET", "/", {"Host: a"}));
        EXPECT_TRUE(refused->closed_by_peer(3s));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[capped] WARN 3 connections open and busy; closed a new one\n");
    // A stream that ends frees its place.
    streams[0]->close();
    EXPECT_TRUE(wait_until([&] { return get_ok(server->port()); }, 10s));
}

TEST(HttpServerConnections, AKeepAliveConnectionIdleTooLongIsClosed) {
    HttpServerOptions options;
    options.idle_timeout = 300ms;
    auto server = start_server(options);
    ASSERT_TRUE(server);
    auto conn = RawHttpConnection::connect(server->port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send(raw_request("GET", "/", {"Host: a"})));
    ASSERT_TRUE(conn->read_response());
    const auto answered = Clock::now();
    EXPECT_TRUE(conn->closed_by_peer(5s));
    EXPECT_GE(Clock::now() - answered, 250ms);
}

// stop() with idle and streaming connections open: it returns promptly, every stream sees the
// stop, and no thread of the server is left.
TEST(HttpServerConnections, StopClosesEveryConnectionAndJoinsEveryThread) {
    const size_t before = thread_count();
    std::atomic<int> streams_ended{0};
    auto server = start_server(HttpServerOptions{}, &streams_ended);
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(RawHttpConnection::connect(server->port()));
        ASSERT_TRUE(held.back());
    }
    for (int i = 0; i < 5; ++i) {
        held.push_back(open_stream(server->port()));
        ASSERT_TRUE(held.back());
    }
    ASSERT_TRUE(wait_until([&] { return thread_count() >= before + 46; }));
    const auto begun = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - begun, 3s);
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(streams_ended.load(), 5);
    for (auto& conn : held) EXPECT_TRUE(conn->closed_by_peer(3s));
}

}  // namespace
}  // namespace quorrel
