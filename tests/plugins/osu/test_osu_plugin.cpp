// The osu! worker against a real WebSocket server on 127.0.0.1 standing in for tosu: the address
// rule, the status lines, messages to events and statistics, oversized and broken messages, and a
// lost connection.
#include <gtest/gtest.h>

#include "peers/fake_ws_server.h"
#include "plugins/official/feed_bench.h"
#include "plugins/official/gsi_test_support.h"
#include "plugins/osu/osu_plugin.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(OsuUrl, OnlyLocalWebSocketAddressesAreUsed) {
    struct Case {
        Json url;
        const char* used;
    };
    for (const auto& c : std::vector<Case>{
             {"ws://localhost:24050/websocket/v2", "ws://localhost:24050/websocket/v2"},
             {"ws://127.0.0.1:1234/", "ws://127.0.0.1:1234/"},
             {"ws://127.0.0.2:24050/websocket/v2", kOsuDefaultUrl},
             {"ws://192.168.1.10:24050/websocket/v2", kOsuDefaultUrl},
             {"WS://127.0.0.1:24050/", kOsuDefaultUrl},
             {"ws://localhost", kOsuDefaultUrl},
             {"ws://127.0.0.1:24050", kOsuDefaultUrl},
             {"wss://127.0.0.1:24050/", kOsuDefaultUrl},
             {24050, kOsuDefaultUrl},
         })
        EXPECT_EQ(osu_url(Json{{"url", c.url}}), c.used) << json_dump(c.url);
    EXPECT_EQ(osu_url(Json::object()), kOsuDefaultUrl);
}

Json play(double combo, double health = 1) {
    return {{"state", {{"name", "play"}}},
            {"beatmap", {{"artist", "A"}, {"title", "B"}, {"version", "Hard"}}},
            {"play",
             {{"healthBar", {{"normal", health}}},
              {"accuracy", 98.7654},
              {"combo", {{"current", combo}, {"max", combo}}},
              {"hits", {{"0", 0}}},
              {"pp", {{"current", 123.5}}},
              {"mods", {{"name", ""}}}}}};
}

std::string stats_of(int combo) {
    return R"({"Map":"A - B [Hard]","Accuracy":"98.77%","Combo":)" + std::to_string(combo) + R"(,"Max combo":)" +
           std::to_string(combo) + R"(,"Misses":0,"PP":124,"Mods":""})";
}

class OsuWorker : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_stop) (*m_stop)();
    }
    void start(const std::string& url) {
        WsFeedOptions options;
        options.retry = 300ms;
        auto started = osu_start(m_bench.context(Json{{"enabled", true}, {"url", url}}), options);
        ASSERT_TRUE(started) << started.error();
        m_stop.emplace(std::move(started).value());
    }
    test::FeedBench m_bench{"osu"};
    std::optional<StopHandle> m_stop;
};

TEST_F(OsuWorker, PlayOverALiveConnection) {
    peers::FakeWsServer tosu;
    start(tosu.url("/websocket/v2"));
    ASSERT_TRUE(tosu.wait_for_clients(1, 10s));
    EXPECT_EQ(tosu.last_target(), "/websocket/v2");
    ASSERT_TRUE(m_bench.wait_status("connected to tosu"));

    tosu.send_text(json_dump(Json{{"state", {{"name", "menu"}}}}));
    tosu.send_text(json_dump(play(1)));
    ASSERT_TRUE(m_bench.wait_stats(stats_of(1)));
    // Text that is not JSON changes nothing, not even the screen: no second start.
    tosu.send_text("{\"state\":");
    // A message of 1 MiB is skipped and the connection kept.
    tosu.send_text(std::string(1 << 20, ' '));
    for (int combo = 2; combo <= 30; ++combo) tosu.send_text(json_dump(play(combo)));
    // The newest statistics reach the bus once the interval has passed.
    ASSERT_TRUE(m_bench.wait_stats(stats_of(30)));
    EXPECT_EQ(tosu.clients_accepted(), 1);
    EXPECT_EQ(m_bench.events(), Lines{"match.start Play started [A - B [Hard]]"});

    // tosu goes away in the middle of the play: the statistics and the play stay.
    tosu.drop_client();
    ASSERT_TRUE(m_bench.wait_status("waiting for tosu (connection closed)"));
    ASSERT_TRUE(tosu.wait_for_clients(2, 10s));
    ASSERT_TRUE(m_bench.wait_status("connected to tosu"));
    EXPECT_EQ(m_bench.stats(), stats_of(30));
    tosu.send_text(json_dump(play(31, 0.4)));
    tosu.send_text(json_dump(Json{{"state", {{"name", "resultScreen"}}}, {"resultsScreen", {{"rank", "SS"}}}}));
    ASSERT_TRUE(m_bench.wait_events(4));
    EXPECT_EQ(m_bench.events(), (Lines{"match.start Play started [A - B [Hard]]", "match.end Passed [A - B [Hard]]",
                                       "win Passed [SS]", "highlight SS rank [A - B [Hard]]"}));
    EXPECT_TRUE(m_bench.wait_stats(""));
}

TEST_F(OsuWorker, NotRunning) {
    start("ws://127.0.0.1:" + std::to_string(test::free_port()) + "/websocket/v2");
    EXPECT_TRUE(m_bench.wait_status("waiting for tosu (not running)"));
}

}  // namespace
}  // namespace quorrel
