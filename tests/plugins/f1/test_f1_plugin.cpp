// The F1 plugin with real UDP datagrams on 127.0.0.1: the port rule, the status lines, the feed
// and its events, datagrams too large for the buffer, and the silence rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/temp_folder.h"
#include "peers/udp_sender.h"
#include "peers/wait_until.h"
#include "platform/udp_socket.h"
#include "plugins/f1/f1_datagrams.h"
#include "plugins/f1/f1_plugin.h"
#include "plugins/official/feed_bench.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace f1_test;

// A UDP port of 127.0.0.1 that was free a moment ago.
uint16_t free_udp_port() {
    // Port 0 lets the system choose. The result is 0 when the bind fails, which start() rejects.
    auto probe = UdpReceiver::bind_loopback(0);
    return probe ? (*probe)->port() : 0;
}

// Wraps a FeedBench for the source "f1": it builds contexts, reads status, statistics and feed
// events, and stops a started plugin at teardown.
class F1Plugin_ : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_stop) (*m_stop)();
    }

    // The bench receives the given settings together with the plugin's default settings.
    PluginContext context(Json settings) { return m_bench.context(std::move(settings), F1Plugin().default_settings()); }

    // Each test picks its own free port, so tests never share one. An ASSERT failing here ends
    // only this helper, not the calling test.
    void start(F1Options options = {}) {
        m_port = free_udp_port();
        ASSERT_NE(m_port, 0);
        auto started = f1_start(context(Json{{"enabled", true}, {"port", m_port}}), options);
        ASSERT_TRUE(started) << started.error();
        m_stop.emplace(std::move(started).value());
    }

    void send(const Bytes& datagram) { ASSERT_TRUE(peers::send_udp(m_port, as_text(datagram))); }

    std::string status() { return m_bench.status(); }
    std::string stats() { return m_bench.stats(); }
    std::vector<std::string> feed_events() { return m_bench.events(); }
    bool wait_events(std::size_t count) { return m_bench.wait_events(count); }

    test::FeedBench m_bench{"f1"};
    uint16_t m_port = 0;
    std::optional<StopHandle> m_stop;
};

TEST_F(F1Plugin_, PortSettingFallsBackToTheDefault) {
    // A port of 0, above 65535, non-integer, given as a string, or negative all fall back to
    // 20777.
    for (Json port : {Json(0), Json(65536), Json(20777.0), Json("30000"), Json(-1)}) {
        auto started = f1_start(context(Json{{"enabled", true}, {"port", port}}));
        // The default port may be taken by another program on a developer's machine.
        if (!started) {
            // When 20777 is busy the start fails with the system's text, and that value is
            // skipped.
            EXPECT_EQ(started.error(), "Address already in use") << json_dump(port);
            continue;
        }
        EXPECT_EQ(status(), "listening on UDP 20777; turn on UDP telemetry in the game") << json_dump(port);
        StopHandle stop = std::move(started).value();
        // Stops at once, so the next value can bind 20777 again.
        stop();
    }
}

// A socket held on the port makes the plugin's bind fail, and the error is the system's own
// message.
TEST_F(F1Plugin_, TakenPortFailsTheStartWithTheSystemsText) {
    auto taken = UdpReceiver::bind_loopback(0);
    ASSERT_TRUE(taken);
    auto started = f1_start(context(Json{{"enabled", true}, {"port", (*taken)->port()}}));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Address already in use");
}

// Sends the captured race packets to the plugin's port, then checks the feed, the statistics and
// the source of every history event.
TEST_F(F1Plugin_, RealRaceReachesTheFeed) {
    start();
    EXPECT_EQ(status(), "listening on UDP " + std::to_string(m_port) + "; turn on UDP telemetry in the game");
    const auto folder = std::filesystem::path(quorrel::build_paths::samples_dir) / "f1_23" / "packets";
    auto send_file = [&](const char* name) {
        std::string bytes = peers::read_whole_file(folder / name);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_TRUE(peers::send_udp(m_port, bytes));
    };
    send_file("line15_id3_event_SSTA.bin");
    // Waiting for the first event keeps it ahead of the lap data.
    ASSERT_TRUE(wait_events(1));
    send_file("line20_id2_lapData.bin");
    // Only lap data turns the status to receiving.
    ASSERT_TRUE(peers::wait_until([&] { return status() == "receiving telemetry"; }));
    EXPECT_EQ(stats(), R"({"Position":"P2","Lap":2,"Last lap":"1:39.563","Best lap":"-","Pit stops":0})");
    // The spectator's lap data (no player car) changes nothing.
    send_file("line21_id2_lapData.bin");
    send_file("line13_id3_event_CHQF.bin");
    send_file("line14_id3_event_RCWN.bin");
    send_file("line19_id8_finalClassification.bin");
    ASSERT_TRUE(wait_events(4));
    EXPECT_EQ(feed_events(), (std::vector<std::string>{"match.start Session start", "match.end Chequered flag",
                                                       "match.end Finished P2 [15 pts]", "loss Finished P2"}));
    // The statistics are unchanged after the spectator packet and the events.
    EXPECT_EQ(stats(), R"({"Position":"P2","Lap":2,"Last lap":"1:39.563","Best lap":"-","Pit stops":0})");
    for (const Event& e : bus_snapshot(m_bench.bus()).history) EXPECT_EQ(e.source, "f1");
}

// A datagram larger than the receive buffer is dropped whole instead of being read in part.
TEST_F(F1Plugin_, DatagramLargerThanTheBufferIsDropped) {
    start();
    // Its first 2048 bytes would read as a valid Lap Data packet of the player.
    Bytes oversized = lap_data(2023, 0, Lap{90000, 1, 2, 0});
    oversized.resize(3000, 0);
    send(oversized);
    // This flag arriving while the statistics stay empty shows that the socket still works and
    // that the oversized datagram was dropped.
    send(event("CHQF", 0, 0));
    ASSERT_TRUE(wait_events(1));
    EXPECT_EQ(stats(), "");
    send(lap_data(2023, 0, Lap{90000, 1, 2, 0}));
    // A Lap Data datagram of normal size then produces statistics.
    EXPECT_TRUE(peers::wait_until([&] { return stats() != ""; })) << status();
}

// With a 1.5 s silence, the statistics and the receiving status go once lap data stops, while
// event packets keep being published.
TEST_F(F1Plugin_, SilenceRemovesStatisticsWhileEventsGoOn) {
    F1Options options;
    options.silence = 1500ms;
    start(options);
    Receiver<EventPtr> events = bus_subscribe(m_bench.bus());
    const auto before_stats = std::chrono::steady_clock::now();
    send(lap_data(2024, 1, Lap{0, 3, 1, 0}));
    ASSERT_TRUE(peers::wait_until([&] { return status() == "receiving telemetry"; }));
    // Only event packets from now on: they neither refresh the statistics' time nor the status.
    bool cleared = false;
    int sent = 0;
    // Sends a flag every 100 ms, for up to 20 s, until the status drops back to waiting.
    while (std::chrono::steady_clock::now() - before_stats < 20s) {
        send(event("CHQF", 1, 1, 45, 2024));
        ++sent;
        if (status() == "waiting for telemetry") {
            cleared = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(cleared);
    // The clearing cannot come before the silence has passed since the lap data.
    EXPECT_GE(std::chrono::steady_clock::now() - before_stats, 1500ms);
    EXPECT_EQ(stats(), "");
    int published = 0;
    EventPtr e;
    // Every flag sent, including the one from the loop's last round, must be published.
    while (published < sent && events.recv_timeout(e, 5s) == RecvStatus::Value) {
        EXPECT_EQ(e->title, "Chequered flag");
        ++published;
    }
    EXPECT_EQ(published, sent);
    // The next statistics bring the receiving status back.
    send(lap_data(2024, 1, Lap{0, 3, 1, 0}));
    EXPECT_TRUE(peers::wait_until([&] { return status() == "receiving telemetry" && stats() != ""; }));
}

// Once stopped, the port can be bound again, so the plugin's socket is closed.
TEST_F(F1Plugin_, StopEndsTheWorkerAndFreesThePort) {
    start();
    (*m_stop)();
    m_stop.reset();
    auto again = UdpReceiver::bind_loopback(m_port);
    EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace quorrel
