// How far an /events reader may fall behind. A game can log thousands of lines in one write, and
// the bus takes them all before a stream gets to write: a reader that keeps reading is never cut off
// by such a burst, however many readers there are. An overlay that stops reading while events keep
// coming is cut off once k_bus_stream_queue events wait for it (or a write to it times out),
// instead of holding ever more of them.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "bus/bus_state.h"
#include "peers/wait_until.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t k_until_the_end = std::numeric_limits<uint64_t>::max();

// Readers of one test, each on a thread of its own that reads until its stream ends.
class Readers {
public:
    // `paced` of them read at `pace`; the others as fast as the socket gives bytes.
    Readers(uint16_t port, size_t count, size_t paced = 0, ReadPace pace = {}) {
        for (size_t i = 0; i < count; ++i)
            m_readers.push_back(std::make_unique<NativeReader>(port, i < paced ? pace : ReadPace{}));
    }
    ~Readers() { join(); }
    bool ok() const {
        for (const auto& r : m_readers)
            if (!r->ok()) return false;
        return true;
    }
    void start() {
        for (auto& r : m_readers) m_threads.emplace_back([&r] { r->read_events(k_until_the_end, 60s); });
    }
    // Whether every reader has read up to `id`; false at once when one has lost its stream or an
    // event.
    bool wait_for(uint64_t id, std::chrono::milliseconds limit) const {
        bool all = false;
        wait_until(
            [&] {
                all = true;
                for (const auto& r : m_readers) {
                    if (r->ended() || !r->in_order()) {
                        all = false;
                        return true;
                    }
                    all = all && r->seen() >= id;
                }
                return all;
            },
            limit);
        return all;
    }
    const std::vector<std::unique_ptr<NativeReader>>& all() const { return m_readers; }
    // The server's stop ends the streams, and with them the threads.
    void join() {
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    std::vector<std::unique_ptr<NativeReader>> m_readers;
    std::vector<std::thread> m_threads;
};

// Log-rule events whose titles carry a whole log line of a few hundred bytes: a stream that is
// never read fills its socket's buffers after a few thousand of them.
void publish_burst(const Bus& bus, uint64_t count) {
    static const std::string line =
        "[21:07:13] [Server thread/INFO]: Steve was slain by Zombie using " + std::string(300, '~');
    for (uint64_t i = 0; i < count; ++i) {
        bus_publish(bus, Json{{"type", "kill"}, {"source", "logrules"}, {"title", line}});
    }
}

// The connection of an overlay that asked for /events and never reads a byte.
std::unique_ptr<RawHttpConnection> stalled_stream(uint16_t port) {
    auto conn = RawHttpConnection::connect(port);
    if (!conn || !conn->send(raw_request("GET", "/events", {"Host: localhost"}))) return nullptr;
    return conn;
}

}  // namespace

class FeedBacklog : public FeedServerTest {};

class FeedBacklogShortWrites : public FeedServerTest {
protected:
    void SetUp() override {
        FeedServerOptions options;
        // A reader that stops reading is let go soon; a reader that keeps reading takes each write
        // far sooner than this.
        options.write_timeout = 3s;
        start(options);
    }
};

TEST_F(FeedBacklogShortWrites, TwentyReadersKeepUpWithBurstsWhileOneThatStopsReadingIsCutOff) {
    constexpr size_t k_readers = 20;
    constexpr uint64_t k_burst = 5000;
    constexpr int k_bursts = 4;
    // Half of them as fast as loopback allows, half at 4 MB a second, as pages on a busy machine.
    Readers readers(port, k_readers, k_readers / 2, ReadPace{0, 4'000'000});
    auto stalled = stalled_stream(port);
    ASSERT_TRUE(readers.ok() && stalled);
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == k_readers + 1; }));
    readers.start();

    // A game that logs 5,000 lines at once every second, each burst published at once.
    uint64_t published = 0;
    for (int burst = 0; burst < k_bursts; ++burst) {
        if (burst > 0) std::this_thread::sleep_for(1s);
        publish_burst(bus, k_burst);
        published += k_burst;
    }
    EXPECT_TRUE(readers.wait_for(published, 60s));
    // The reader that never reads has been let go; the others stay.
    EXPECT_TRUE(stalled->closed_by_peer(20s)) << "the stream that is never read was not closed";
    bus_publish(bus, Json{{"type", "tick"}});  // the bus forgets an ended stream at its next publish
    published += 1;
    EXPECT_TRUE(readers.wait_for(published, 60s));
    EXPECT_EQ(subscriber_count(bus), k_readers);
    server->stop();
    readers.join();
    for (size_t i = 0; i < k_readers; ++i) {
        EXPECT_EQ(readers.all()[i]->seen(), published) << "reader " << i;
        EXPECT_TRUE(readers.all()[i]->in_order()) << "reader " << i;
    }
}

TEST_F(FeedBacklog, AReaderTakingFiveThousandEventsASecondKeepsUpWithABurstOfTenThousand) {
    constexpr uint64_t k_burst = 10000;
    Readers paced(port, 1, 1, ReadPace{5000, 0});
    ASSERT_TRUE(paced.ok());
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 1; }));
    paced.start();
    testing::internal::CaptureStderr();
    publish_burst(bus, k_burst);
    EXPECT_TRUE(paced.wait_for(k_burst, 60s));
    server->stop();
    paced.join();
    EXPECT_EQ(paced.all()[0]->seen(), k_burst);
    EXPECT_TRUE(paced.all()[0]->in_order());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

class FeedBacklogLongWrites : public FeedServerTest {
protected:
    void SetUp() override {
        FeedServerOptions options;
        // Far longer than the test: only falling behind can end the stalled stream.
        options.write_timeout = 120s;
        start(options);
    }
};

TEST_F(FeedBacklogLongWrites, AReaderThatNeverReadsIsCutOffWhileAReadingOneSeesEveryEvent) {
    auto stalled = stalled_stream(port);
    Readers reading(port, 1);
    ASSERT_TRUE(stalled && reading.ok());
    ASSERT_TRUE(wait_until([&] { return subscriber_count(bus) == 2; }));
    reading.start();

    testing::internal::CaptureStderr();
    // Events keep coming, never far ahead of the reading client, until the stalled one is let go
    // (what its socket buffers hold, and then k_bus_stream_queue more); then some more.
    uint64_t published = 0;
    bool paced = true;
    while (paced && subscriber_count(bus) == 2 && published < 40 * k_bus_stream_queue) {
        publish_burst(bus, 4096);
        published += 4096;
        paced = reading.wait_for(published, 30s);
    }
    EXPECT_EQ(subscriber_count(bus), 1u);  // the stalled one is gone, the reading one stays
    publish_burst(bus, 1000);
    published += 1000;
    EXPECT_TRUE(paced && reading.wait_for(published, 30s));
    EXPECT_TRUE(stalled->closed_by_peer(20s)) << "the stalled stream was not closed";
    server->stop();
    reading.join();
    EXPECT_EQ(reading.all()[0]->seen(), published);
    EXPECT_TRUE(reading.all()[0]->in_order());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[http] WARN an /events reader fell " +
                                                          std::to_string(k_bus_stream_queue) +
                                                          " events behind; closed its stream\n");
}
