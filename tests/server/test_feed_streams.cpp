// /events streams and the places they take: a stream whose client has gone frees its place at
// once, streams never take the last few places (so /feed.json is always answered), a burst of
// events reaches a reader that reads as fast as it can, and an HTTP/1.0 client gets a body it can
// read. Real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "bus/bus_state.h"
#include "net/timed_io.h"
#include "peers/sse_event_ids.h"
#include "peers/wait_until.h"
#include "platform/open_files.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

// A stream read to the end of its hello message, or nothing when the server closed it unanswered.
std::unique_ptr<RawHttpConnection> open_to_hello(uint16_t port) {
    auto conn = open_event_stream(port, 10s);
    if (!conn) return nullptr;
    auto hello = conn->read_chunk(10s);
    if (!hello || hello->rfind("data: {\"type\":\"hello\"", 0) != 0) return nullptr;
    return conn;
}

bool feed_answered(uint16_t port) {
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {"Host: localhost"}), false, 5s);
    return response && response->status == 200 && response->body.rfind("{\"game\":", 0) == 0;
}

}  // namespace

class FeedStreams : public FeedServerTest {};

TEST_F(FeedStreams, ClosedStreamsFreeTheirPlacesAtOnce) {
    const size_t base = thread_count();  // the accept thread included
    // Overlays that reload: each stream is read to its hello and closed by its client, half of
    // them with an orderly end, half with a reset; 300 in all, a hundred at a time. Nothing is
    // published meanwhile, so no write can find a client gone: each stream must see it by itself.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawHttpConnection>> streams;
        for (int i = 0; i < 100; ++i) {
            streams.push_back(open_to_hello(port));
            ASSERT_TRUE(streams.back()) << "stream " << round * 100 + i << " got no hello";
        }
        for (size_t i = 0; i < streams.size(); ++i) {
            if (i % 2 == 0) {
                streams[i]->close();
            } else {
                streams[i]->reset();
            }
        }
        // Every stream's thread has ended (long before its first ping).
        ASSERT_TRUE(wait_until([&] { return thread_count() == base; }, 10s))
            << thread_count() - base << " streams of round " << round << " are still open";
    }
    EXPECT_TRUE(wait_until([&] { return feed_answered(port); }, 10s));
    bus_publish(bus, Json{{"type", "tick"}});  // the bus forgets ended streams when it next publishes
    EXPECT_EQ(subscriber_count(bus), 0u);
}

TEST_F(FeedStreams, StreamsNeverTakeThePlacesKeptForRequests) {
    // Every place of the server and every client socket are this process's descriptors.
    const size_t limit = raise_open_file_limit();
    if (limit < 3000) GTEST_SKIP() << "the open-file limit (" << limit << ") is too low";
    start();  // again, with the cap the raised limit allows
    const size_t cap = server->max_connections();
    ASSERT_GT(cap, k_feed_places_for_requests);
    // More live streams than the server has places, each reading on.
    std::vector<std::unique_ptr<RawHttpConnection>> streams;
    size_t refused = 0;
    for (size_t i = 0; i < cap + 20; ++i) {
        auto stream = open_to_hello(port);
        if (stream) {
            streams.push_back(std::move(stream));
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(streams.size(), cap - k_feed_places_for_requests);
    EXPECT_EQ(refused, k_feed_places_for_requests + 20);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(feed_answered(port)) << "request " << i;
    // A place given back by a stream can be taken by a stream again.
    streams.front()->close();
    streams.erase(streams.begin());
    EXPECT_TRUE(wait_until([&] { return open_to_hello(port) != nullptr; }, 10s));
}

TEST_F(FeedStreams, ABurstOfThirtyThousandEventsIsReadWholeAndInOrder) {
    // 30,000 events published at once, as when a game writes that many log lines in one go: the
    // bus takes them all long before the streams have written them. A reader as fast as loopback
    // allows and one taking 20,000 events a second still get every one whole and in order, and then
    // the events after them.
    constexpr uint64_t k_burst = 30000;
    NativeReader fast(port);
    NativeReader paced(port, ReadPace{20000, 0});
    ASSERT_TRUE(fast.ok() && paced.ok());
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 2; }));
    std::thread reading_fast([&] { fast.read_events(k_burst + 100, 30s); });
    std::thread reading_paced([&] { paced.read_events(k_burst + 100, 30s); });
    testing::internal::CaptureStderr();
    for (uint64_t i = 1; i <= k_burst; ++i) {
        bus_publish(bus, Json{{"type", "kill"}, {"source", "logrules"}, {"title", "Kill " + std::to_string(i)}});
    }
    wait_until(
        [&] {
            return (fast.seen() == k_burst || fast.ended() || !fast.in_order()) &&
                   (paced.seen() == k_burst || paced.ended() || !paced.in_order());
        },
        30s);
    for (uint64_t i = 1; i <= 100; ++i) bus_publish(bus, Json{{"type", "kill"}, {"title", "After"}});
    reading_fast.join();
    reading_paced.join();
    server->stop();
    for (const NativeReader* reader : {&fast, &paced}) {
        EXPECT_EQ(reader->seen(), k_burst + 100);
        EXPECT_TRUE(reader->in_order());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no stream was cut off
}

TEST_F(FeedStreams, AReaderCutOffForFallingBehindIsLoggedOnce) {
    // Never reads: its socket fills and the bus hangs its channel up.
    auto stalled = RawHttpConnection::connect(port);
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(stalled->send(raw_request("GET", "/events", {"Host: localhost"})));
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 1; }));
    testing::internal::CaptureStderr();
    // Until the bus lets it go (far fewer events than this).
    for (size_t i = 0; i < 20 * k_bus_stream_queue && subscriber_count(bus) == 1; ++i)
        bus_publish(bus, Json{{"type", "tick"}});
    EXPECT_EQ(subscriber_count(bus), 0u);
    EXPECT_TRUE(stalled->closed_by_peer(20s));
    const std::string expected = "[http] WARN an /events reader fell " + std::to_string(k_bus_stream_queue) +
                                 " events behind; closed its stream\n";
    server->stop();  // the stream's thread has logged and ended
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST_F(FeedStreams, OverHttp10TheStreamIsABodyThatEndsWithTheConnection) {
    auto conn = RawHttpConnection::connect(port);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send("GET /events HTTP/1.0\r\nHost: localhost\r\n\r\n"));
    auto head = conn->read_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200u);
    EXPECT_EQ(head->header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(head->header("Content-Length"), std::nullopt);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head->header("Cache-Control"), "no-store");

    // The messages come as they are, each with its padding, with no chunk framing around them.
    auto hello = conn->read_through("\n\n");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->rfind("data: {\"type\":\"hello\",\"feed\":{", 0), 0u) << *hello;
    auto padding = conn->read_through("\n\n");
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding->size() + hello->size(), 8303u);
    EXPECT_EQ(padding->front(), ':');

    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 1; }));
    auto event = bus_publish(bus, Json{{"type", "kill"}, {"title", "First blood"}});
    ASSERT_TRUE(event);
    auto first = conn->read_through("\n\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "data: " + serialize_event(*event) + "\n\n");
}
