#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <thread>

#include "bus/bus_state.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

std::string data_message(const Event& event) { return "data: " + serialize_event(event) + "\n\n"; }

// The writes of a stream, as its chunks, until `count` messages have come: each one must be its
// messages padded exactly as one message would be, unless it holds several that come to the padding
// target or more, which go out as they are. Gives the messages; nothing when the stream ended or
// broke the rule (the failure says which).
struct StreamWrites {
    std::vector<std::string> messages;
    size_t writes = 0;
    size_t unpadded = 0;  // writes of several messages that needed no padding
};
std::optional<StreamWrites> read_writes(RawHttpConnection& conn, size_t count) {
    StreamWrites got;
    while (got.messages.size() < count) {
        auto chunk = conn.read_chunk(10s);
        if (!chunk || chunk->empty()) {
            ADD_FAILURE() << "the stream ended after " << got.messages.size() << " messages";
            return std::nullopt;
        }
        ++got.writes;
        size_t in_write = 0;
        size_t at = 0;
        while (at < chunk->size() && chunk->compare(at, 6, "data: ") == 0) {
            const size_t end = chunk->find("\n\n", at);
            if (end == std::string::npos) break;
            got.messages.push_back(chunk->substr(at, end + 2 - at));
            ++in_write;
            at = end + 2;
        }
        const std::string messages = chunk->substr(0, at);
        if (in_write > 1 && messages.size() >= k_sse_padding_target) {
            ++got.unpadded;
            if (*chunk != messages) {
                ADD_FAILURE() << "a long write of " << in_write << " messages carries more than them";
                return std::nullopt;
            }
        } else if (in_write == 0 || *chunk != sse_pad_chunk(messages)) {
            ADD_FAILURE() << "a write of " << in_write << " messages is not padded as one message";
            return std::nullopt;
        }
    }
    return got;
}

}  // namespace

class FeedEvents : public FeedServerTest {
protected:
    // Opens /events and checks the head; the reader then yields the messages.
    std::unique_ptr<RawHttpConnection> open_events(const std::vector<std::string>& extra = {}) {
        auto conn = RawHttpConnection::connect(port);
        if (!conn) return nullptr;
        std::vector<std::string> headers{host()};
        headers.insert(headers.end(), extra.begin(), extra.end());
        if (!conn->send(raw_request("GET", "/events", headers))) return nullptr;
        auto head = conn->read_head();
        if (!head) return nullptr;
        EXPECT_EQ(head->status, 200u);
        EXPECT_TRUE(head->chunked);
        EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
        EXPECT_EQ(head->header("Cache-Control"), "no-store");
        return conn;
    }

    void wait_for_subscribers(size_t n) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (subscriber_count(bus) < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(subscriber_count(bus), n);
    }

    // Publishes a tick now and then until at most `n` subscribers remain (a gone client is noticed at
    // its next write and forgotten at the publish after that).
    void publish_until_subscribers(size_t n, std::chrono::seconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (subscriber_count(bus) > n && std::chrono::steady_clock::now() < until) {
            bus_publish(bus, Json{{"type", "tick"}});
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(subscriber_count(bus), n);
    }
};

TEST_F(FeedEvents, HelloThenEveryEventInOrderPaddedExactly) {
    bus_set_game(bus, "Dota 2", "process");
    bus_set_plugin_stats(bus, "dota2", Json{{"Kills", 1}});
    auto conn = open_events({"Origin: null"});
    ASSERT_TRUE(conn);
    Json expected_hello = Json::object();
    expected_hello["type"] = "hello";
    expected_hello["feed"] = bus_feed_json(bus);
    const std::string hello_message = "data: " + json_dump(expected_hello) + "\n\n";
    EXPECT_EQ(conn->read_chunk(), sse_pad_chunk(hello_message));

    // One at a time: each message is a write of its own, with exactly its padding.
    std::string big(9000, 'b');
    std::vector<Json> objects{
        Json{{"type", "kill"}, {"source", "dota2"}, {"title", "First blood"}},
        Json{{"type", "x"},
             {"title", ""},
             {"text", "line\n\"two\"\t\x01"},
             {"icon", "i"},
             {"data", {{"n", nullptr}, {"a", {1, 2}}}}},
        Json{{"type", "big"}, {"title", big}},
    };
    for (Json& object : objects) {
        auto event = bus_publish(bus, std::move(object));
        ASSERT_TRUE(event);
        EXPECT_EQ(conn->read_chunk(), sse_pad_chunk(data_message(*event)));
    }
    // Published together (game.end and game.start): in one write or two, each by the rule.
    bus_set_game(bus, "Counter-Strike 2", "obs");
    auto snapshot = bus_snapshot(bus);
    auto writes = read_writes(*conn, 2);
    ASSERT_TRUE(writes);
    EXPECT_EQ(writes->messages, (std::vector<std::string>{data_message(snapshot.history[snapshot.history.size() - 2]),
                                                          data_message(snapshot.history.back())}));
}

TEST_F(FeedEvents, ABurstGoesOutInLongWritesThatNeedNoPadding) {
    auto conn = open_events();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->read_chunk().has_value());  // the hello
    constexpr size_t k_burst = 3000;
    std::vector<std::string> expected;
    for (size_t i = 0; i < k_burst; ++i) {
        auto event =
            bus_publish(bus, Json{{"type", "kill"}, {"source", "logrules"}, {"title", "Kill " + std::to_string(i)}});
        expected.push_back(data_message(*event));
    }
    auto writes = read_writes(*conn, k_burst);
    ASSERT_TRUE(writes);
    EXPECT_EQ(writes->messages, expected);
    // The stream's thread cannot write each message alone before the next is published.
    EXPECT_GT(writes->unpadded, 0u);
    EXPECT_LT(writes->writes, k_burst);
}

TEST_F(FeedEvents, EventRightAfterSubscribingIsNotInTheHello) {
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        while (!stop) {
            bus_publish(bus, Json{{"type", "tick"}, {"title", "T"}});
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 5; ++round) {
        auto conn = open_events();
        ASSERT_TRUE(conn);
        SseReader reader(*conn);
        auto hello = reader.next_message();
        ASSERT_TRUE(hello.has_value());
        Json feed = Json::parse(hello->substr(6))["feed"];
        uint64_t last = feed["events"].empty() ? 0 : feed["events"].back()["id"].get<uint64_t>();
        for (int i = 0; i < 5; ++i) {
            auto message = reader.next_message();
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(Json::parse(message->substr(6))["id"].get<uint64_t>(), last + 1);
            last += 1;
        }
    }
    stop = true;
    publisher.join();
}

TEST_F(FeedEvents, InvalidUtf8ArrivesAsReplacementCharacter) {
    auto conn = open_events();
    ASSERT_TRUE(conn);
    SseReader reader(*conn);
    ASSERT_TRUE(reader.next_message().has_value());
    bus_publish(bus, Json{{"type", "chat\xff"}, {"title", "gg \xc3\x28 wp"}, {"data", {{"k\xfe", "\xed\xa0\x80"}}}});
    auto message = reader.next_message();
    ASSERT_TRUE(message.has_value());
    Json event = Json::parse(message->substr(6));
    EXPECT_EQ(event["type"], "chat\xEF\xBF\xBD");
    EXPECT_EQ(event["title"], "gg \xEF\xBF\xBD( wp");
    // The stream goes on.
    bus_publish(bus, Json{{"type", "next"}});
    message = reader.next_message();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(Json::parse(message->substr(6))["type"], "next");
}

TEST_F(FeedEvents, DisconnectedClientIsDroppedFromTheBus) {
    auto keep = open_events();
    auto leave = open_events();
    ASSERT_TRUE(keep && leave);
    wait_for_subscribers(2);
    leave->close();
    publish_until_subscribers(1);
}

TEST_F(FeedEvents, HundredStreamsLeaveTheFeedAnswering) {
    std::vector<std::unique_ptr<RawHttpConnection>> streams;
    for (int i = 0; i < 100; ++i) {
        auto conn = open_events();
        ASSERT_TRUE(conn) << i;
        SseReader reader(*conn);
        ASSERT_TRUE(reader.next_message().has_value()) << i;
        streams.push_back(std::move(conn));
    }
    wait_for_subscribers(100);
    for (int i = 0; i < 20; ++i) {
        auto response = http_exchange(port, raw_request("GET", "/feed.json", {host()}), false, 2s);
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->status, 200u);
    }
    auto event = bus_publish(bus, Json{{"type", "all"}, {"title", "Everyone"}});
    for (auto& conn : streams) {
        SseReader reader(*conn);
        auto message = reader.next_message();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, data_message(*event));
    }
}

class FeedEventsShortTimes : public FeedEvents {
protected:
    void SetUp() override {
        FeedServerOptions options;
        options.ping_after = 300ms;
        options.write_timeout = 8000ms;
        start(options);
    }
};

TEST_F(FeedEventsShortTimes, PingAfterSilenceIsPadded) {
    auto conn = open_events();
    ASSERT_TRUE(conn);
    SseReader reader(*conn);
    ASSERT_TRUE(reader.next_message().has_value());
    ASSERT_TRUE(reader.next_block().has_value());  // the hello's padding
    EXPECT_EQ(reader.next_block(3s), ": ping\n\n");
    EXPECT_EQ(reader.next_block(), ":" + std::string(8300 - 8, ' ') + "\n\n");
    // An event resets the silence; the next message after it is again a ping.
    auto event = bus_publish(bus, Json{{"type", "kill"}});
    EXPECT_EQ(reader.next_message(), data_message(*event));
    EXPECT_EQ(reader.next_message(3s), ": ping\n\n");
}

TEST_F(FeedEventsShortTimes, ClientThatStopsReadingBlocksNobody) {
    auto stuck = open_events();  // never read again
    ASSERT_TRUE(stuck);
    auto live = open_events();
    ASSERT_TRUE(live);
    wait_for_subscribers(2);

    constexpr int k_events = 3000;  // about 25 MB of messages: far beyond the socket buffers
    const std::string title(8000, 'S');
    std::atomic<int> received{0};
    std::atomic<bool> in_order{true};
    std::thread reader_thread([&] {
        SseReader reader(*live);
        reader.next_message();  // hello
        for (int i = 1; i <= k_events; ++i) {
            auto message = reader.next_message(20s);
            if (!message) break;
            if (message->rfind("data: {\"id\":" + std::to_string(i) + ",", 0) != 0) in_order = false;
            received = i;
        }
    });
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < k_events; ++i) bus_publish(bus, Json{{"type", "spam"}, {"title", title}});
    // Publishing never waits for a consumer (a wait would last until the stuck write times out).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    auto feed = http_exchange(port, raw_request("GET", "/feed.json", {host()}), false, 5s);
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(feed->status, 200u);
    reader_thread.join();
    EXPECT_EQ(received.load(), k_events);
    EXPECT_TRUE(in_order.load());

    // The stuck client's write times out; its subscription ends.
    publish_until_subscribers(1);
}

TEST_F(FeedEvents, StoppingTheServerEndsStreams) {
    auto conn = open_events();
    ASSERT_TRUE(conn);
    SseReader reader(*conn);
    ASSERT_TRUE(reader.next_message().has_value());
    server->stop();
    EXPECT_TRUE(conn->closed_by_peer(10s));
    publish_until_subscribers(0);
}

TEST_F(FeedEvents, AcceptingGoesOnAfterDescriptorsRanOut) {
    // The clients' sockets exist before the descriptors run out, so only the server's side fails.
    std::vector<std::unique_ptr<RawHttpConnection>> clients;
    for (int i = 0; i < 2; ++i) clients.push_back(RawHttpConnection::prepare());
    // Served and closed connections first: the sanitizers' type checks need descriptors the first
    // time they meet a type, so they must have met the server's types before descriptors run out.
    for (int i = 0; i < 3; ++i) {
        auto warm = http_exchange(port, raw_request("GET", "/feed.json", {host(), "Connection: close"}));
        ASSERT_TRUE(warm.has_value());
    }
    std::this_thread::sleep_for(200ms);
    ::testing::internal::CaptureStderr();
    {
        boost::asio::io_context ioc;
        std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> hogs;
        for (;;) {
            auto s = std::make_unique<boost::asio::ip::tcp::socket>(ioc);
            boost::system::error_code ec;
            s->open(boost::asio::ip::tcp::v4(), ec);
            if (ec) break;
            hogs.push_back(std::move(s));
            ASSERT_LT(hogs.size(), 200000u) << "descriptor limit too high to exhaust";
        }
        for (auto& c : clients) {
            ASSERT_TRUE(c && c->connect_prepared(port));
            ASSERT_TRUE(c->send(raw_request("GET", "/feed.json", {host()})));
        }
        std::this_thread::sleep_for(500ms);  // the accept thread meets EMFILE meanwhile
    }
    for (auto& c : clients) {
        auto response = c->read_response(false, 10s);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200u);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[http] WARN accept failed, retrying: "), std::string::npos) << log;
    auto response = http_exchange(port, raw_request("GET", "/feed.json", {host()}));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200u);
}
