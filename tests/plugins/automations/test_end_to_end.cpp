// The automations plugin started through the plugin host on a real bus, with the fake OBS server,
// the feed server and recorders on the stream bots' fixed ports. Everything that needs those ports
// is in this one test case, so parallel test runs never compete for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "net/http_client.h"
#include "obs/obs_client.h"
#include "peers/fake_obs_server.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/host.h"
#include "server/local_server.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// Keeps only the frames that begin with "op":6, the request frames the OBS client sends, so other
// frames do not upset comparisons of the requests the rules made.
std::vector<std::string> request_frames(const FakeObsServer& obs) {
    std::vector<std::string> out;
    for (const auto& text : obs.texts())
        if (text.rfind("{\"op\":6,", 0) == 0) out.push_back(text);
    return out;
}

// Counts the "Clip saved" highlights in the bus history, and checks that each one came from
// automations and carries the saved replay path.
size_t clip_events(const Bus& bus) {
    size_t n = 0;
    for (const Event& e : bus_snapshot(bus).history)
        if (e.type == "highlight" && e.title == "Clip saved") {
            EXPECT_EQ(e.source, "automations");
            EXPECT_EQ(json_dump(*e.data), R"({"path":"/videos/Replay 1.mkv"})");
            ++n;
        }
    return n;
}


}  // namespace

TEST(AutomationsEndToEnd, RulesFireThroughObsBotsCountersAndFeed) {
    peers::TempFolder folder("automations-e2e");
    // The counters file, automations-counters.json, is written into this same temp folder.
    auto [store, warning] = load_config(folder.path());

    FakeObsServer obs_server;
    // A refused scene switch with code 600. Every later action of the rule still runs, and the
    // refusal shows up only in the error log.
    FakeObsAnswer refused;
    refused.result = false;
    refused.code = 600;
    refused.comment = "No source was found by the name of `Counter-Strike 2 cam`.";
    obs_server.answer("SetCurrentProgramScene", refused);
    FakeObsAnswer item;
    item.response_data = Json{{"sceneItemId", 7}};
    obs_server.answer("GetSceneItemId", item);
    FakeObsAnswer active;
    active.response_data = Json{{"outputActive", true}};
    obs_server.answer("GetReplayBufferStatus", active);
    for (const char* type : {"SetSceneItemEnabled", "SetInputSettings", "CreateRecordChapter", "SaveReplayBuffer"})
        obs_server.answer(type, FakeObsAnswer{});
    // Waiting for the connection first means the rule's OBS requests go to a connected client.
    ObsClient obs = obs_client_start(obs_server.url(), "", true);
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(obs); }));

    Bus bus;
    FeedServerOptions feed_options;
    // Port 0 lets the system choose a free port; the feed URL is built from the port the server
    // reports.
    feed_options.port = 0;
    auto feed = start_feed_server(bus, feed_options);
    ASSERT_TRUE(feed.ok()) << feed.error();
    const std::string feed_url = "http://127.0.0.1:" + std::to_string((*feed)->port()) + "/feed.json";
    // On a failed GET or an unparsable body this returns an empty Json, so the stats checks below
    // fail instead of throwing.
    auto read_feed = [&] {
        auto reply = http_get(feed_url, 5s, 1 << 20);
        EXPECT_TRUE(reply.ok());
        return reply.ok() ? json_parse(reply->body).value_or(Json()) : Json();
    };

    // Firebot is held in a unique_ptr so it can be destroyed later to stand for Firebot not
    // running. Streamer.bot answers 500 to produce an error line.
    auto firebot = std::make_unique<FakeSite>(FakeSite::Scheme::Http, 7472);
    firebot->set_route("/api/v1/effects/preset/abc-1", FakeReply(200));
    FakeSite streamerbot(FakeSite::Scheme::Http, 7474);
    streamerbot.set_route("/DoAction", FakeReply(500));

    PluginHost host = plugin_host_new({std::make_shared<AutomationsPlugin>()}, bus, obs, store);
    // The game is set before the rules load, so {game} expands to "Counter-Strike 2".
    bus_set_game(bus, "Counter-Strike 2", "process");
    // Rule 0 runs every action type under a 60 s cooldown. Rule 1 only matches source dota2 and so
    // never fires for this cs2 kill. Rule 2 counts markers. Rule 3 posts to Firebot and then
    // counts "after".
    Json patch = Json::parse(R"({"rules":[
        {"when":"kill","cooldownMs":60000,"do":[
            {"type":"obs.scene","scene":"{game} cam"},
            {"type":"obs.source","scene":"Scene","source":"{data.weapon}","visible":true},
            {"type":"obs.text","input":"Title","text":"{title}: {text}"},
            {"type":"obs.record.chapter","name":"{game}"},
            {"type":"obs.replay"},
            {"type":"counter","name":"kills"},
            {"type":"firebot","list":"abc-1"},
            {"type":"streamerbot","action":"sb-1"}]},
        {"when":"kill","source":"dota2","do":[{"type":"counter","name":"never"}]},
        {"when":"marker","do":[{"type":"counter","name":"markers"}]},
        {"when":"nobots","do":[{"type":"firebot","list":"abc-1"},{"type":"counter","name":"after"}]}]})");
    ASSERT_TRUE(plugin_host_set_config(host, "automations", patch).ok());
    ASSERT_TRUE(plugin_host_is_running(host, "automations"));
    auto status = bus_snapshot(bus).statuses["automations"];
    EXPECT_EQ(status.message, "4 rules active");
    EXPECT_TRUE(status.ok);

    ::testing::internal::CaptureStderr();
    bus_publish(bus, Json::parse(R"({"type":"kill","source":"cs2","title":"Ace","text":"3 kills","data":{"weapon":"awp"}})"));
    // Streamer.bot is the last action of rule 0, so its request means every earlier action has
    // run. The sleep gives the 500's error line time to reach stderr.
    ASSERT_TRUE(peers::wait_until([&] { return streamerbot.requests().size() == 1; }));
    std::this_thread::sleep_for(100ms);  // the error line of the last action

    // Request ids count up from 1 within this one event. The source name comes from data.weapon.
    // Requests without data carry no requestData. The refused scene switch is followed by all the
    // other requests.
    const std::vector<std::string> expected = {
        R"({"op":6,"d":{"requestType":"SetCurrentProgramScene","requestId":"1","requestData":{"sceneName":"Counter-Strike 2 cam"}}})",
        R"({"op":6,"d":{"requestType":"GetSceneItemId","requestId":"2","requestData":{"sceneName":"Scene","sourceName":"awp"}}})",
        R"({"op":6,"d":{"requestType":"SetSceneItemEnabled","requestId":"3","requestData":{"sceneName":"Scene","sceneItemId":7,"sceneItemEnabled":true}}})",
        R"({"op":6,"d":{"requestType":"SetInputSettings","requestId":"4","requestData":{"inputName":"Title","inputSettings":{"text":"Ace: 3 kills"},"overlay":true}}})",
        R"({"op":6,"d":{"requestType":"CreateRecordChapter","requestId":"5","requestData":{"chapterName":"Counter-Strike 2"}}})",
        R"({"op":6,"d":{"requestType":"GetReplayBufferStatus","requestId":"6"}})",
        R"({"op":6,"d":{"requestType":"SaveReplayBuffer","requestId":"7"}})",
    };
    EXPECT_EQ(request_frames(obs_server), expected);
    const std::string args = R"({"title":"Ace","text":"3 kills","event":"kill","game":"Counter-Strike 2"})";
    ASSERT_EQ(firebot->requests().size(), 1u);
    EXPECT_EQ(firebot->requests()[0].target, "/api/v1/effects/preset/abc-1");
    EXPECT_EQ(firebot->requests()[0].body, R"({"args":)" + args + "}");
    EXPECT_EQ(firebot->requests()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(streamerbot.requests()[0].target, "/DoAction");
    EXPECT_EQ(streamerbot.requests()[0].body, R"({"action":{"id":"sb-1"},"args":)" + args + "}");

    // Cooldown: a second kill fires nothing; the marker after it shows it has been handled.
    bus_publish(bus, Json::parse(R"({"type":"kill","source":"cs2","title":"Again"})"));
    bus_publish(bus, Json::parse(R"({"type":"marker","source":"test"})"));
    // The exact counters text shows that the second kill was held back by the cooldown and that
    // the marker after it has been handled. Only then do the unchanged OBS and Firebot counts
    // below mean anything.
    const auto counters_file = folder / "automations-counters.json";
    ASSERT_TRUE(peers::wait_until([&] { return peers::read_whole_file(counters_file) == R"({"kills":1,"markers":1})"; }))
        << peers::read_whole_file(counters_file);
    EXPECT_EQ(request_frames(obs_server).size(), 7u);
    EXPECT_EQ(firebot->requests().size(), 1u);

    // Firebot not running: the failure is logged and the next action still runs.
    firebot.reset();
    bus_publish(bus, Json::parse(R"({"type":"nobots","source":"test"})"));
    ASSERT_TRUE(peers::wait_until([&] { return peers::read_whole_file(counters_file) == R"({"kills":1,"markers":1,"after":1})"; }));
    std::string err = ::testing::internal::GetCapturedStderr();
    // Error lines have the form "[automations] ERROR <rule label> <action type>: <message>", with
    // labels counted from 0.
    EXPECT_NE(err.find("[automations] ERROR rule:0 obs.scene: No source was found by the name of `Counter-Strike 2 cam`.\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("[automations] ERROR rule:0 streamerbot: streamerbot answered 500\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[automations] ERROR rule:3 firebot: firebot is not answering on this PC ("), std::string::npos) << err;
    // Rule 1 never fires, so its counter name appears nowhere in the log.
    EXPECT_EQ(err.find("never"), std::string::npos);

    // The counters are among the feed's statistics.
    Json doc = read_feed();
    EXPECT_EQ(doc["stats"]["kills"], 1);
    EXPECT_EQ(doc["stats"]["after"], 1);

    // One saved replay gives one "Clip saved", before and after several restarts; an overlay
    // listening on /events sees each of them once.
    auto events = peers::RawHttpConnection::connect((*feed)->port());
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->send(peers::raw_request(
        "GET", "/events", {"Host: 127.0.0.1:" + std::to_string((*feed)->port())})));
    auto head = events->read_head();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200u);
    peers::SseReader stream(*events);
    obs_server.push_event("ReplayBufferSaved", Json{{"savedReplayPath", "/videos/Replay 1.mkv"}});
    ASSERT_TRUE(peers::wait_until([&] { return clip_events(bus) == 1; }));
    // Setting the same config three times restarts the plugin three times. The next save must
    // still give exactly one clip, with no duplicates from earlier runs.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(plugin_host_set_config(host, "automations", patch).ok());
    ASSERT_TRUE(plugin_host_is_running(host, "automations"));
    obs_server.push_event("ReplayBufferSaved", Json{{"savedReplayPath", "/videos/Replay 1.mkv"}});
    // A save event without savedReplayPath produces no clip event.
    obs_server.push_event("ReplayBufferSaved", Json{{"savedPath", "not the key"}});
    ASSERT_TRUE(peers::wait_until([&] { return clip_events(bus) >= 2; }));
    // The extra wait leaves time for any late duplicate to arrive before the count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(clip_events(bus), 2u);
    // The done event marks the end of the stream, so the loop below counts every clip message sent
    // before it.
    bus_publish(bus, Json::parse(R"({"type":"done","source":"test"})"));
    size_t on_stream = 0;
    for (;;) {
        // Each read fails the test if no message arrives within 10 s.
        auto message = stream.next_message(10s);
        ASSERT_TRUE(message) << stream.body();
        if (message->find(R"("type":"done")") != std::string::npos) break;
        on_stream += message->find(R"("title":"Clip saved")") != std::string::npos;
    }
    EXPECT_EQ(on_stream, 2u) << stream.body();
    doc = read_feed();
    size_t in_feed = 0;
    for (const auto& e : doc["events"]) in_feed += e["title"] == "Clip saved";
    EXPECT_EQ(in_feed, 2u);
    // A restart reads the counters again from the file.
    EXPECT_EQ(doc["stats"]["kills"], 1);
    // The "Clip saved" events fired no rule of ours (a "*" rule would have counted them).
    plugin_host_stop(host, "automations");
}

// OBS refuses a switch to a scene it does not have (as OBS Studio 29 does: requestStatus code 600,
// ResourceNotFound, with a comment naming the scene). The Automations status line, which the
// Automations card and Now playing show, then says so, not ok, until the switch works again.
TEST(AutomationsEndToEnd, AFailedSceneSwitchShowsInTheStatusLine) {
    // A scene switch refused the way OBS refuses it sets the status line to not ok, naming the
    // rule, the action and the error. The line returns to its plain rule count once the same
    // switch succeeds.
    peers::TempFolder folder("automations-status");
    auto [store, warning] = load_config(folder.path());
    FakeObsServer obs_server;
    std::vector<std::string> scenes = {"Scene"};
    // The responder and the test body both use scenes, so both take this mutex.
    std::mutex scenes_mutex;
    // Any scene missing from scenes is refused with code 600 and a comment naming it; a known
    // scene gets the default successful answer.
    obs_server.respond("SetCurrentProgramScene", [&](const Json& request) {
        const std::string wanted = request["requestData"].value("sceneName", "");
        std::lock_guard lock(scenes_mutex);
        FakeObsAnswer answer;
        if (std::find(scenes.begin(), scenes.end(), wanted) == scenes.end()) {
            answer.result = false;
            answer.code = 600;
            answer.comment = "No source was found by the name of `" + wanted + "`.";
        }
        return answer;
    });
    ObsClient obs = obs_client_start(obs_server.url(), "", true);
    ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(obs); }));

    Bus bus;
    PluginHost host = plugin_host_new({std::make_shared<AutomationsPlugin>()}, bus, obs, store);
    ASSERT_TRUE(plugin_host_set_config(
                    host, "automations",
                    Json::parse(R"({"rules":[{"when":"kill","do":[{"type":"obs.scene","scene":"Kill cam"}]}]})"))
                    .ok());
    // Renders the status as "ok "/"not ok " plus the message, or "none" if automations has posted
    // no status.
    auto status = [&] {
        auto statuses = bus_snapshot(bus).statuses;
        auto found = statuses.find("automations");
        if (found == statuses.end()) return std::string("none");
        return std::string(found->second.ok ? "ok " : "not ok ") + found->second.message;
    };
    EXPECT_EQ(status(), "ok 1 rule active");

    ::testing::internal::CaptureStderr();
    bus_publish(bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Kill"}});
    // The failure follows the rules count after a middle dot. The status names the rule as "rule
    // 1", while the log line below uses the label rule:0.
    const std::string refused =
        "not ok 1 rule active \u00b7 rule 1: action 1 (obs.scene) failed: No source was found by the name of "
        "`Kill cam`.";
    EXPECT_TRUE(peers::wait_until([&] { return status() == refused; })) << status();
    // The scene is made in OBS: the next switch works and the line is as it was.
    {
        std::lock_guard lock(scenes_mutex);
        scenes.push_back("Kill cam");
    }
    // The same rule and action now succeed, which clears the failure from the line.
    bus_publish(bus, Json{{"type", "kill"}, {"source", "cs2"}, {"title", "Kill"}});
    EXPECT_TRUE(peers::wait_until([&] { return status() == "ok 1 rule active"; })) << status();
    plugin_host_stop(host, "automations");
    // stderr is read only after the plugin stops, so the error line of the first kill is already
    // in it.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[automations] ERROR rule:0 obs.scene: No source was found by the name of `Kill cam`.\n"),
              std::string::npos)
        << err;
}
