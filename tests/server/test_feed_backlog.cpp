// An overlay that stops reading /events while events keep coming is cut off once it is
// k_bus_subscriber_queue events behind, instead of holding ever more of them; one that reads keeps
// getting every event in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bus/bus_state.h"
#include "peers/wait_until.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

// The "id" of a "data: " message held in one chunk, or 0 for anything else.
uint64_t event_id(const std::string& chunk) {
    if (chunk.rfind("data: {\"id\":", 0) != 0) return 0;
    auto parsed = json_parse(chunk.substr(6, chunk.find("\n\n") - 6));
    return parsed ? parsed->value("id", uint64_t{0}) : 0;
}

}  // namespace

class FeedBacklog : public FeedServerTest {
protected:
    void SetUp() override {
        FeedServerOptions options;
        // Far longer than the test: only falling behind can end the stalled stream.
        options.write_timeout = 120s;
        start(options);
    }
};

TEST_F(FeedBacklog, AReaderThatNeverReadsIsCutOffWhileAReadingOneSeesEveryEvent) {
    constexpr uint64_t k_events = 30000;
    auto stalled = open_event_stream(port);
    auto reading = open_event_stream(port);
    ASSERT_TRUE(stalled && reading);
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 2; }));

    std::atomic<uint64_t> seen{0};
    std::atomic<bool> in_order{true};
    std::thread reader([&] {
        // The server writes each padded message as one chunk: the hello first, then the events.
        while (seen.load() < k_events) {
            auto chunk = reading->read_chunk(20s);
            if (!chunk || chunk->empty()) return;
            const uint64_t id = event_id(*chunk);
            if (id == 0) continue;
            if (id != seen.load() + 1) in_order = false;
            seen = id;
        }
    });
    bool paced = true;
    for (uint64_t i = 1; i <= k_events && paced; ++i) {
        bus_publish(bus, Json{{"type", "tick"}, {"title", "T"}});
        // The reading client is kept well within the bound; the stalled one falls behind.
        if (i % 256 == 0) paced = wait_until([&] { return seen.load() + 1024 >= i; }, 30s);
    }
    reader.join();
    EXPECT_TRUE(paced);
    EXPECT_EQ(seen.load(), k_events);
    EXPECT_TRUE(in_order.load());
    EXPECT_EQ(subscriber_count(bus), 1u);  // the stalled one is gone, the reading one stays
    EXPECT_TRUE(stalled->closed_by_peer(20s)) << "the stalled stream was not closed";
}
