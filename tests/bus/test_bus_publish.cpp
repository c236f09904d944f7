#include <gtest/gtest.h>

#include <thread>

#include "bus/bus.h"
#include "bus/bus_state.h"
#include "util/clock.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// The stream form without "at", which depends on the clock.
std::string stream_form_without_at(const Event& event) {
    Json parsed = Json::parse(serialize_event(event));
    EXPECT_TRUE(parsed["at"].is_number_unsigned());
    parsed.erase("at");
    return parsed.dump();
}

}  // namespace

TEST(BusPublish, FirstIdIsOneAndRejectedObjectsUseNoId) {
    Bus bus = bus_new();
    EXPECT_EQ(bus_publish(bus, Json{{"type", "a"}})->id, 1u);
    const Json rejected[] = {
        Json{{"title", "no type"}},
        Json{{"type", 5}},
        Json{{"type", nullptr}},
        Json{{"type", Json::array({"kill"})}},
        Json::array({Json{{"type", "kill"}}}),
        Json("kill"),
        Json(),
    };
    for (const Json& object : rejected) EXPECT_FALSE(bus_publish(bus, object).has_value()) << object.dump();
    EXPECT_EQ(bus_publish(bus, Json{{"type", "b"}})->id, 2u);
    EXPECT_EQ(bus_snapshot(bus).history.size(), 2u);
}

TEST(BusPublish, FieldRules) {
    struct Case {
        Json object;
        const char* expected;
    };
    const Case cases[] = {
        {{{"type", "kill"}}, R"({"id":1,"type":"kill","source":"unknown","title":"kill"})"},
        {{{"type", "kill"}, {"data", nullptr}}, R"({"id":1,"type":"kill","source":"unknown","title":"kill"})"},
        {{{"type", "kill"}, {"data", false}}, R"({"id":1,"type":"kill","source":"unknown","title":"kill","data":false})"},
        {{{"type", "kill"}, {"data", 0}}, R"({"id":1,"type":"kill","source":"unknown","title":"kill","data":0})"},
        {{{"type", "kill"}, {"text", ""}}, R"({"id":1,"type":"kill","source":"unknown","title":"kill","text":""})"},
        {{{"type", "kill"}, {"title", 7}, {"source", 3}, {"text", false}, {"icon", nullptr}},
         R"({"id":1,"type":"kill","source":"unknown","title":"kill"})"},
        {{{"type", ""}}, R"({"id":1,"type":"","source":"unknown","title":""})"},
        {{{"type", "kill"}, {"title", ""}}, R"({"id":1,"type":"kill","source":"unknown","title":""})"},
        // Keys come out in the fixed order whatever order the publisher used; "id" and "at" are ignored.
        {{{"data", {{"b", 1}, {"a", 2}}}, {"icon", "skull"}, {"text", "t"}, {"title", "T"}, {"source", "cs2"},
          {"at", 5}, {"id", 99}, {"type", "kill"}},
         R"({"id":1,"type":"kill","source":"cs2","title":"T","text":"t","icon":"skull","data":{"b":1,"a":2}})"},
    };
    for (const Case& c : cases) {
        Bus bus = bus_new();
        auto event = bus_publish(bus, c.object);
        ASSERT_TRUE(event.has_value()) << c.object.dump();
        EXPECT_EQ(stream_form_without_at(*event), c.expected) << c.object.dump();
    }
}

TEST(BusPublish, TimeStampIsNow) {
    Bus bus = bus_new();
    uint64_t before = now_unix_ms();
    auto event = bus_publish(bus, Json{{"type", "x"}, {"at", 1}});
    uint64_t after = now_unix_ms();
    EXPECT_GE(event->at, before);
    EXPECT_LE(event->at, after);
}

TEST(BusPublish, HistoryKeepsTheLastThirty) {
    Bus bus = bus_new();
    for (int i = 0; i < 31; ++i) bus_publish(bus, Json{{"type", "x"}});
    auto history = bus_snapshot(bus).history;
    ASSERT_EQ(history.size(), 30u);
    for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].id, i + 2);
}

TEST(BusPublish, SerializeEscapesOnlyQuotesBackslashAndControls) {
    struct Case {
        std::string title;
        std::string written;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x1b[0m", R"("\u001b[0m")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"Çé 日本 🎮", "\"Çé 日本 🎮\""},
        // Text from games may be any bytes: bad UTF-8 goes out as U+FFFD instead of failing.
        {"ok\xff", "\"ok\xEF\xBF\xBD\""},
        {"\xc3", "\"\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        Event event;
        event.id = 3;
        event.type = "t";
        event.source = "s";
        event.at = 4;
        event.title = c.title;
        EXPECT_EQ(serialize_event(event), R"({"id":3,"type":"t","source":"s","at":4,"title":)" + c.written + "}")
            << c.written;
    }
}

TEST(BusPublish, InvalidUtf8InEveryFieldIsWrittenWithReplacement) {
    Bus bus = bus_new();
    auto event = bus_publish(bus, Json{{"type", "k\xff"}, {"source", "\xfe"}, {"title", "\xc3("},
                                       {"text", "\xed\xa0\x80"}, {"icon", "\x80"}, {"data", {{"\xff", "\xff"}}}});
    ASSERT_TRUE(event.has_value());
    std::string written = serialize_event(*event);
    EXPECT_TRUE(Json::accept(written)) << written;
    EXPECT_NE(written.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(Json::accept(json_dump(bus_feed_json(bus))));
}

TEST(BusPublish, EventObjectKeepsKeyOrderAndEmptyText) {
    EXPECT_EQ(event_object("kill", "Ace").dump(), R"({"type":"kill","title":"Ace"})");
    EXPECT_EQ(event_object("kill", "Ace", "").dump(), R"({"type":"kill","title":"Ace","text":""})");
    EXPECT_EQ(event_object("kill", "Ace", "x").dump(), R"({"type":"kill","title":"Ace","text":"x"})");
}

TEST(BusSubscribe, ReceivesOnlyLaterEventsInOrder) {
    Bus bus = bus_new();
    bus_publish(bus, Json{{"type", "before"}});
    auto rx = bus_subscribe(bus);
    bus_publish(bus, Json{{"type", "one"}});
    bus_publish(bus, Json{{"type", "two"}});
    EventPtr e;
    ASSERT_EQ(rx.recv_timeout(e, 1s), RecvStatus::Value);
    EXPECT_EQ(e->id, 2u);
    EXPECT_EQ(e->type, "one");
    ASSERT_EQ(rx.recv_timeout(e, 1s), RecvStatus::Value);
    EXPECT_EQ(e->type, "two");
    EXPECT_EQ(rx.try_recv(e), RecvStatus::Timeout);
}

TEST(BusSubscribe, DroppedReceiverIsRemovedAtNextPublish) {
    Bus bus = bus_new();
    auto keep = bus_subscribe(bus);
    auto drop = bus_subscribe(bus);
    auto last = bus_subscribe(bus);
    drop.close();
    EXPECT_EQ(bus.state().subscribers.size(), 3u);
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(bus.state().subscribers.size(), 2u);
    // Only the two live subscribers remain; the feed server relies on this to forget gone clients.
    EventPtr e;
    EXPECT_EQ(keep.recv_timeout(e, 1s), RecvStatus::Value);
    EXPECT_EQ(last.recv_timeout(e, 1s), RecvStatus::Value);
    EXPECT_EQ(drop.try_recv(e), RecvStatus::Closed);
}

TEST(BusSubscribe, ConcurrentPublishersGiveEverySubscriberGaplessIncreasingIds) {
    Bus bus = bus_new();
    constexpr int k_threads = 4;
    constexpr int k_each = 500;
    std::vector<Receiver<EventPtr>> receivers;
    for (int i = 0; i < 3; ++i) receivers.push_back(bus_subscribe(bus));
    std::vector<std::thread> publishers;
    for (int t = 0; t < k_threads; ++t) {
        publishers.emplace_back([&] {
            for (int i = 0; i < k_each; ++i) bus_publish(bus, Json{{"type", "x"}, {"title", "T"}});
        });
    }
    for (auto& rx : receivers) {
        for (uint64_t want = 1; want <= k_threads * k_each; ++want) {
            EventPtr e;
            ASSERT_EQ(rx.recv_timeout(e, 5s), RecvStatus::Value);
            ASSERT_EQ(e->id, want);
        }
    }
    for (auto& t : publishers) t.join();
}

TEST(BusSubscribe, FeedAndSubscriptionNeitherLoseNorRepeat) {
    Bus bus = bus_new();
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        while (!stop) bus_publish(bus, Json{{"type", "x"}, {"title", "T"}});
    });
    for (int round = 0; round < 50; ++round) {
        auto [feed, rx] = bus_subscribe_with_feed(bus);
        uint64_t last_in_feed = feed["events"].empty() ? 0 : feed["events"].back()["id"].get<uint64_t>();
        EventPtr e;
        ASSERT_EQ(rx.recv_timeout(e, 5s), RecvStatus::Value);
        EXPECT_EQ(e->id, last_in_feed + 1);
    }
    stop = true;
    publisher.join();
}

TEST(BusSubscribe, EverySubscriberAndTheHistoryShareOneEvent) {
    Bus bus = bus_new();
    auto a = bus_subscribe(bus);
    auto [feed, b] = bus_subscribe_with_feed(bus);
    bus_publish(bus, Json{{"type", "kill"}, {"data", {{"big", std::string(1000, 'x')}}}});
    EventPtr from_a;
    EventPtr from_b;
    ASSERT_EQ(a.try_recv(from_a), RecvStatus::Value);
    ASSERT_EQ(b.try_recv(from_b), RecvStatus::Value);
    EXPECT_EQ(from_a.get(), from_b.get());
    std::lock_guard lock(bus.state().mutex);
    EXPECT_EQ(bus.state().history.back().get(), from_a.get());
}

// A reader of the program's own that keeps working through its queue loses nothing of a burst that
// a game writes in one go, however far the publisher runs ahead of it.
TEST(BusSubscribe, AnInProcessReaderTakesAWholeBurstOfThirtyThousand) {
    Bus bus = bus_new();
    auto reader = bus_subscribe(bus);
    testing::internal::CaptureStderr();
    for (uint64_t i = 0; i < 30000; ++i) bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<EventPtr> taken;
    EXPECT_EQ(reader.try_recv_many(taken, 100000), 30000u);
    ASSERT_EQ(taken.size(), 30000u);
    EXPECT_EQ(taken.front()->id, 1u);
    EXPECT_EQ(taken.back()->id, 30000u);
}

// A reader of the program's own that stops reading keeps only the newest events, in order, and the
// log gives the true number dropped: once the burst is over, at the first event the reader has room
// for again, and then at most once a minute with what was dropped since.
TEST(BusSubscribe, AnInProcessReaderFarBehindLosesItsOldestEventsAndTheLogCountsThem) {
    Bus bus = bus_new();
    auto slow = bus_subscribe(bus);
    const uint64_t total = k_bus_subscriber_queue + 1000;
    testing::internal::CaptureStderr();
    for (uint64_t i = 0; i < total; ++i) bus_publish(bus, Json{{"type", "x"}});
    // Still dropping: the burst is not over for this reader.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bus.state().subscribers.size(), 1u);  // still subscribed
    EventPtr e;
    for (uint64_t want = total - k_bus_subscriber_queue + 1; want <= total; ++want) {
        ASSERT_EQ(slow.try_recv(e), RecvStatus::Value);
        ASSERT_EQ(e->id, want);
    }
    EXPECT_EQ(slow.try_recv(e), RecvStatus::Timeout);
    const std::string line_start =
        "[bus] WARN an event reader fell " + std::to_string(k_bus_subscriber_queue) + " events behind; ";
    testing::internal::CaptureStderr();
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line_start + "1000 of its oldest events dropped\n");
    ASSERT_EQ(slow.try_recv(e), RecvStatus::Value);
    EXPECT_EQ(e->id, total + 1);

    // A second burst within the minute is kept for the next line, which adds up both.
    auto burst = [&](uint64_t dropped) {
        std::vector<EventPtr> drained;
        slow.try_recv_many(drained, k_bus_subscriber_queue);
        for (uint64_t i = 0; i < k_bus_subscriber_queue + dropped; ++i) bus_publish(bus, Json{{"type", "x"}});
        slow.try_recv_many(drained, k_bus_subscriber_queue);
    };
    testing::internal::CaptureStderr();
    burst(300);
    bus_publish(bus, Json{{"type", "x"}});
    burst(20);
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    {
        std::lock_guard lock(bus.state().mutex);
        *bus.state().subscribers[0].warned -= std::chrono::minutes(1);
    }
    testing::internal::CaptureStderr();
    bus_publish(bus, Json{{"type", "x"}});
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line_start + "320 of its oldest events dropped\n");
}

// A reader that never reads again is named a minute into its drops, with all of them, and not at
// every drop.
TEST(BusSubscribe, AReaderThatNeverCatchesUpIsNamedAMinuteIntoItsDrops) {
    Bus bus = bus_new();
    auto stuck = bus_subscribe(bus);
    testing::internal::CaptureStderr();
    for (uint64_t i = 0; i < k_bus_subscriber_queue + 50; ++i) bus_publish(bus, Json{{"type", "x"}});
    {
        std::lock_guard lock(bus.state().mutex);
        bus.state().subscribers[0].first_dropped -= std::chrono::minutes(1);
    }
    bus_publish(bus, Json{{"type", "x"}});
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[bus] WARN an event reader fell " +
                                                          std::to_string(k_bus_subscriber_queue) +
                                                          " events behind; 51 of its oldest events dropped\n");
}

// A feed stream's reader that falls as far behind as its queue holds is cut off: its channel ends at
// once, its queue is freed, and the bus forgets it; a reader that keeps up is not touched. Its queue
// is far longer than an in-process reader's: a burst of tens of thousands of events fits whole.
TEST(BusSubscribe, AFeedReaderFarBehindIsHungUp) {
    Bus bus = bus_new();
    auto [feed, stalled] = bus_subscribe_with_feed(bus);
    auto [feed2, reading] = bus_subscribe_with_feed(bus);
    EventPtr e;
    for (uint64_t i = 1; i <= k_bus_stream_queue; ++i) {
        bus_publish(bus, Json{{"type", "x"}});
        ASSERT_EQ(reading.try_recv(e), RecvStatus::Value);
    }
    EXPECT_EQ(bus.state().subscribers.size(), 2u);  // exactly full is not behind yet
    bus_publish(bus, Json{{"type", "x"}});
    EXPECT_EQ(bus.state().subscribers.size(), 1u);
    EXPECT_TRUE(stalled.hung_up());
    EXPECT_EQ(stalled.try_recv(e), RecvStatus::Closed);
    ASSERT_EQ(reading.try_recv(e), RecvStatus::Value);
    EXPECT_EQ(e->id, k_bus_stream_queue + 1);
}
