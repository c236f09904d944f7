// The Beat Saber worker against a real WebSocket server on 127.0.0.1 standing in for the HTTP
// Status mod: the address rule, the status lines and the real capture of one session.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/fake_ws_server.h"
#include "plugins/beatsaber/beatsaber_plugin.h"
#include "plugins/official/feed_bench.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(BeatSaberUrl, OnlyLocalWebSocketAddressesAreUsed) {
    struct Case {
        Json url;
        const char* used;
    };
    for (const auto& c : std::vector<Case>{
             {"ws://localhost:6557/socket", "ws://localhost:6557/socket"},
             {"ws://127.0.0.2:6557/socket", kBeatSaberDefaultUrl},
             {"ws://192.168.1.10:6557/socket", kBeatSaberDefaultUrl},
             {"WS://127.0.0.1:6557/socket", kBeatSaberDefaultUrl},
             {"ws://127.0.0.1:6557", kBeatSaberDefaultUrl},
             {nullptr, kBeatSaberDefaultUrl},
         })
        EXPECT_EQ(beatsaber_url(Json{{"url", c.url}}), c.used) << json_dump(c.url);
}

TEST(BeatSaberWorker, RealSessionOverALiveConnection) {
    peers::FakeWsServer mod;
    test::FeedBench bench("beatsaber");
    WsFeedOptions options;
    // A short retry lets the worker reconnect well inside the 10 s wait that follows the server
    // dropping its client below.
    options.retry = 300ms;
    auto started = beatsaber_start(bench.context(Json{{"enabled", true}, {"url", mod.url("/socket")}}), options);
    ASSERT_TRUE(started) << started.error();
    StopHandle stop = std::move(started).value();
    ASSERT_TRUE(mod.wait_for_clients(1, 10s));
    ASSERT_TRUE(bench.wait_status("connected to HTTP Status"));

    auto messages = json_parse(peers::read_whole_file(
        std::filesystem::path(quorrel::build_paths::samples_dir) / "beatsaber" /
        "protected-notehistory_http-status_events_songStart_noteSpawned_noteCut_noteFullyCut.json"));
    ASSERT_TRUE(messages && messages->is_array());
    // An empty hello status goes out first, so the recorded messages arrive on a connection that
    // has already greeted the worker.
    mod.send_text(json_dump(Json{{"event", "hello"}, {"status", Json::object()}}));
    for (const Json& message : *messages) mod.send_text(json_dump(message));
    // The note messages carry only the performance; the statistics follow them with the song.
    EXPECT_TRUE(bench.wait_stats(
        R"({"Song":"Test - Test","Difficulty":"Hard","Score":3125,"Rank":"S","Combo":11,"Max combo":11,"Misses":0,"Accuracy":"82.3%"})"))
        << bench.stats();
    EXPECT_EQ(bench.events(), Lines{"match.start Song started [Test - Test]"});

    // Dropping the client must first show the waiting status with its reason, then a second
    // connection must reach the server.
    mod.close_client();
    ASSERT_TRUE(bench.wait_status("waiting for the HTTP Status mod (connection closed)"));
    ASSERT_TRUE(mod.wait_for_clients(2, 10s));
    // A menu event on the new connection empties the statistics, so nothing from the finished song
    // carries over.
    mod.send_text(json_dump(Json{{"event", "menu"}}));
    EXPECT_TRUE(bench.wait_stats(""));
    // The worker stops while the server and bench it talks to are still alive; locals are
    // destroyed in reverse order of declaration, so both outlive this call.
    stop();
}

}  // namespace
}  // namespace quorrel
