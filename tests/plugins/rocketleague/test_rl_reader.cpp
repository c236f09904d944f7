// The Rocket League worker against real sockets on 127.0.0.1: a WebSocket server, and a raw TCP
// server that turns WebSocket handshakes away and writes the Stats API stream in pieces, among them
// the real captures.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/fake_ws_server.h"
#include "peers/gunzip.h"
#include "peers/raw_tcp_server.h"
#include "plugins/official/feed_bench.h"
#include "plugins/official/gsi_test_support.h"
#include "plugins/rocketleague/rocketleague_plugin.h"
#include "build_paths.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using peers::RawTcpServer;

const Json kMe = {{"Name", "Me"}, {"PrimaryId", "Steam|1|0"},
                  {"TeamNum", 0}, {"Goals", 1},
                  {"Assists", 0}, {"Saves", 2},
                  {"Shots", 3},   {"Demos", 1},
                  {"Score", 250}};
const Json kThem = {{"Name", "Them"}, {"PrimaryId", "Epic|2|0"}, {"TeamNum", 1}};

std::string update_state() {
    Json data = {{"Players", Json::array({kThem, kMe})},
                 {"Game",
                  {{"Target", {{"Name", "Me"}, {"PrimaryId", "Steam|1|0"}}},
                   {"Teams", Json::array({{{"Score", 2}}, {{"Score", 1.0}}})}}}};
    // The game sends "Data" as a JSON text.
    return json_dump(Json{{"Event", "UpdateState"}, {"Data", json_dump(data)}});
}
std::string goal() {
    return json_dump(Json{{"Event", "GoalScored"}, {"Data", {{"Scorer", kMe}, {"GoalSpeed", 87.5}}}});
}
std::string demolition() {
    return json_dump(
        Json{{"Event", "StatfeedEvent"},
             {"Data", json_dump(Json{{"EventName", "Demolish"}, {"MainTarget", kMe}, {"SecondaryTarget", kThem}})}});
}
std::string match_end() { return json_dump(Json{{"Event", "MatchEnded"}, {"Data", {{"WinnerTeamNum", 0}}}}); }

const Lines kMatchEvents{"round.end Goal [Me]", "highlight Goal! [88 km/h]", "kill Demolition [Them]",
                         "match.end Match over", "win Victory"};
const std::string kMatchStats = R"({"Goals":1,"Assists":0,"Saves":2,"Shots":3,"Demos":1,"Score":250,"Match":"2 - 1"})";
const std::string kWaiting = "waiting for the game (not running)";

class RlReader : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_stop) (*m_stop)();
    }

    void start(uint16_t port, Json settings = Json::object(), std::chrono::milliseconds retry = 3000ms) {
        RlOptions options;
        options.port = port;
        options.retry = retry;
        settings["enabled"] = true;
        auto started = rocketleague_start(m_bench.context(settings, RocketLeaguePlugin().default_settings()), options);
        ASSERT_TRUE(started) << started.error();
        m_stop.emplace(std::move(started).value());
    }

    test::FeedBench m_bench{"rocketleague"};
    std::optional<StopHandle> m_stop;
};

TEST_F(RlReader, WebSocketFormAndItsReconnection) {
    peers::FakeWsServer game;
    start(game.port(), Json::object(), 300ms);
    ASSERT_TRUE(game.wait_for_clients(1, 10s));
    ASSERT_TRUE(m_bench.wait_status("receiving from the game"));
    for (const std::string& text : {update_state(), goal(), std::string("not JSON"), demolition(), match_end()})
        game.send_text(text);
    ASSERT_TRUE(m_bench.wait_events(kMatchEvents.size()));
    EXPECT_EQ(m_bench.events(), kMatchEvents);
    EXPECT_TRUE(m_bench.wait_stats(kMatchStats)) << m_bench.stats();

    // A connection the game ends: waiting again, then the WebSocket once more; the statistics stay.
    game.close_client();
    ASSERT_TRUE(m_bench.wait_status(kWaiting));
    ASSERT_TRUE(game.wait_for_clients(2, 10s));
    EXPECT_EQ(m_bench.stats(), kMatchStats);
}

TEST_F(RlReader, RawTcpFormRightAfterARefusedHandshakeAndAgainAfterAPause) {
    RawTcpServer game;
    const std::string first = update_state();
    // One object split across two writes, then two objects in one write.
    game.script_raw({first.substr(0, 100), first.substr(100) + goal(), demolition() + match_end()}, 50ms, true);
    start(game.port());
    ASSERT_TRUE(m_bench.wait_events(kMatchEvents.size()));
    EXPECT_EQ(m_bench.events(), kMatchEvents);
    EXPECT_TRUE(m_bench.wait_stats(kMatchStats)) << m_bench.stats();

    // The stream ended: the next attempt is raw TCP again, after the pause.
    ASSERT_TRUE(game.wait_for_connections(3, 15s));
    auto connections = game.connections();
    EXPECT_EQ(connections[0].kind, RawTcpServer::Kind::WebSocket);
    EXPECT_TRUE(connections[0].refused);
    EXPECT_EQ(connections[1].kind, RawTcpServer::Kind::Raw);
    EXPECT_EQ(connections[2].kind, RawTcpServer::Kind::Raw);
    // At once after the refused handshake (only the server's wait to tell the client apart), but
    // not before the pause after a connection that worked.
    EXPECT_LT(connections[1].at - connections[0].at, 2500ms);
    EXPECT_GE(connections[2].at - connections[1].at, 2900ms);
    EXPECT_EQ(m_bench.stats(), kMatchStats);
}

TEST_F(RlReader, NoGameListening) {
    start(test::free_port(), Json::object(), 300ms);
    // Several rounds of attempts (WebSocket, raw TCP, pause) go by.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m_bench.status(), kWaiting);
    EXPECT_EQ(m_bench.stats(), "");
    EXPECT_EQ(m_bench.events(), Lines{});
}

struct Capture {
    const char* file;
    Json settings;
    Lines events;
    std::string stats;
};

TEST_F(RlReader, RealCapturesReplayThroughTheRawReader) {
    const std::vector<Capture> captures{
        // A spectator's stream: the player named in the settings scores and demolishes.
        {"xentrick_statsapi_tcp49123_stream_spectator_full.jsonstream.gz",
         Json{{"playerName", "x ARC Fives x"}},
         {"round.end Goal [x ARC Fives x]", "highlight Goal! [68 km/h]", "round.end Goal []", "round.start Kickoff",
          "kill Demolition [Zone Killa]"},
         R"({"Goals":1,"Assists":0,"Saves":0,"Shots":1,"Demos":1,"Score":130,"Match":"1 - 0"})"},
        // A player's stream: no name set, the camera's target is the player.
        {"xentrick_statsapi_tcp49123_stream_player_full.jsonstream.gz",
         Json::object(),
         {},
         R"({"Goals":0,"Assists":0,"Saves":0,"Shots":0,"Demos":0,"Score":0,"Match":"0 - 1"})"},
    };
    for (const auto& capture : captures) {
        SCOPED_TRACE(capture.file);
        peers::TempFolder scratch("rl-capture");
        const std::string stream =
            peers::gunzip(fs::path(quorrel::build_paths::samples_dir) / "rocketleague" / capture.file, scratch);
        ASSERT_GT(stream.size(), 100'000u);
        // Pieces that cut objects anywhere.
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < stream.size(); at += 7919) pieces.push_back(stream.substr(at, 7919));
        RawTcpServer game;
        game.script_raw(std::move(pieces));
        test::FeedBench bench("rocketleague");
        RlOptions options;
        options.port = game.port();
        auto started = rocketleague_start(bench.context(capture.settings), options);
        ASSERT_TRUE(started) << started.error();
        StopHandle stop = std::move(started).value();
        EXPECT_TRUE(peers::wait_until([&] { return game.scripts_written() == 1; }, 30s));
        EXPECT_TRUE(bench.wait_stats(capture.stats, 30s)) << bench.stats();
        EXPECT_EQ(bench.events(), capture.events);
        stop();
    }
}

}  // namespace
}  // namespace quorrel
