// Detection with OBS (a fake obs-websocket 5 server on 127.0.0.1): the scene line, the captured
// window naming the game, a failed request keeping the last scene line, and a stop during a pass.
#include <gtest/gtest.h>

#include <cstdlib>

#include "live_fixture.h"
#include "obs/obs_client.h"
#include "peers/fake_obs_server.h"

namespace quorrel {
namespace {

using namespace detect_test;

// Separator that the feed text puts between the scene name, "LIVE" and "REC".
const char* const kDot = " \xC2\xB7 ";

// A successful answer whose response data is `data`, with every other field left at its default.
FakeObsAnswer data_answer(Json data) {
    FakeObsAnswer answer;
    answer.response_data = std::move(data);
    return answer;
}

// A refused answer (result false, code 501), used to make one OBS request fail.
FakeObsAnswer failed_answer() {
    FakeObsAnswer answer;
    answer.result = false;
    answer.code = 501;
    answer.comment = "Output not running";
    return answer;
}

// One entry in the form of a GetSceneItemList reply.
Json scene_item(const std::string& name, const std::string& kind, bool enabled) {
    return Json{{"sourceName", name}, {"inputKind", kind}, {"sceneItemEnabled", enabled}};
}

// Returns the request data of each recorded request of `type`, in the order received, dumped as
// JSON. A request without data gives "".
std::vector<std::string> requests_of(const FakeObsServer& server, const std::string& type) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        if (json_get_string(r, "requestType") != type) continue;
        const Json* data = json_find(r, "requestData");
        out.push_back(data ? json_dump(*data) : "");
    }
    return out;
}

class DetectObs : public ::testing::Test {
protected:
    // DetectDesktop points DISPLAY at its Xvfb. Removing DISPLAY keeps such a display out of these
    // passes.
    void SetUp() override {
        ::unsetenv("DISPLAY");
        m_obs = obs_client_start(m_server.url(), "", true);
        // The detector must see a connected client from its first pass, so the test waits up to 10
        // s.
        ASSERT_TRUE(wait_until([&] { return obs_is_connected(m_obs); }, 10s));
    }
    void TearDown() override { obs_client_stop(m_obs); }
    FakeObsServer m_server;
    ObsClient m_obs;
};

TEST_F(DetectObs, SceneLineAndCapturedWindow) {
    LiveDetect live(m_obs);
    FakeProgram game(live.programs() / "quorrelunknownquest");
    ASSERT_TRUE(game.ok());
    m_server.answer("GetCurrentProgramScene", data_answer({{"currentProgramSceneName", "Main"}}));
    m_server.answer("GetStreamStatus", data_answer({{"outputActive", true}}));
    m_server.answer("GetRecordStatus", data_answer({{"outputActive", true}}));
    // The walk skips "Disabled" (not enabled) and "Browser" (not a capture), so neither is asked
    // for settings. "Two pieces" has only two colon-separated parts, and "No window" has no
    // "window" setting. "Game" names the game, so "Later" is never reached.
    m_server.answer("GetSceneItemList",
                    data_answer({{"sceneItems", Json::array({scene_item("Disabled", "game_capture", false),
                                                             scene_item("Browser", "browser_source", true),
                                                             scene_item("Two pieces", "window_capture", true),
                                                             scene_item("No window", "xcomposite_input", true),
                                                             scene_item("Game", "window_capture", true),
                                                             scene_item("Later", "game_capture", true)})}}));
    m_server.respond("GetInputSettings", [](const Json& request) {
        std::string name = request["requestData"]["inputName"].get<std::string>();
        Json settings = Json::object();
        if (name == "Disabled") settings["window"] = "Counter-Strike 2:SDL:cs2.exe";
        if (name == "Two pieces") settings["window"] = "Counter-Strike 2:cs2.exe";
        if (name == "No window") settings["capture_window"] = "x";
        if (name == "Game") settings["window"] = "Unknown Quest#3A Reloaded:UnityWndClass:QuorrelUnknownQuest.exe";
        if (name == "Later") settings["window"] = "Later:x:cs2.exe";
        return data_answer({{"inputKind", "window_capture"}, {"inputSettings", settings}});
    });

    live.start();
    // In the title "Unknown Quest#3A Reloaded", "#3A" reads as ":". The program under `programs()`
    // keeps the game alive later.
    ASSERT_TRUE(live.wait_game("Unknown Quest: Reloaded")) << live.game();
    Json feed = live.feed();
    // The line is the scene name, then LIVE for an active stream and REC for an active recording.
    EXPECT_EQ(feed["text"], std::string("Main") + kDot + "LIVE" + kDot + "REC");
    EXPECT_TRUE(live.wait_status("Unknown Quest: Reloaded (obs)")) << live.status();
    auto events = game_events(live.bus());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json_dump(*events[0].data), R"({"via":"obs"})");
    EXPECT_EQ(requests_of(m_server, "GetSceneItemList")[0], R"({"sceneName":"Main"})");
    auto asked = requests_of(m_server, "GetInputSettings");
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0], R"({"inputName":"Two pieces"})");
    EXPECT_EQ(asked[1], R"({"inputName":"No window"})");
    EXPECT_EQ(asked[2], R"({"inputName":"Game"})") << "the walk stops at the first capture";

    // A failing request drops the OBS part of the pass: the scene line stays as it was.
    m_server.answer("GetCurrentProgramScene", data_answer({{"currentProgramSceneName", "Other"}}));
    m_server.answer("GetStreamStatus", failed_answer());
    size_t before = requests_of(m_server, "GetStreamStatus").size();
    // The test waits for a pass that reached the failing request, then gives it 500 ms to finish
    // publishing.
    ASSERT_TRUE(wait_until([&] { return requests_of(m_server, "GetStreamStatus").size() > before; }, 10s));
    std::this_thread::sleep_for(500ms);
    // The scene has changed to "Other", yet the line still shows "Main": the failed request
    // discarded the whole OBS result of that pass.
    EXPECT_EQ(live.feed()["text"], std::string("Main") + kDot + "LIVE" + kDot + "REC");
    EXPECT_EQ(live.game(), "Unknown Quest: Reloaded") << "kept while its program runs";

    // Nothing active and no scene name: the line is empty; only recording: "REC".
    m_server.answer("GetCurrentProgramScene", data_answer(Json::object()));
    m_server.answer("GetStreamStatus", data_answer({{"outputActive", false}}));
    // "yes" is not a boolean, so recording counts as inactive and the line is empty.
    m_server.answer("GetRecordStatus", data_answer({{"outputActive", "yes"}}));
    EXPECT_TRUE(wait_until([&] { return live.feed()["text"] == ""; }, 10s)) << live.feed()["text"];
    m_server.answer("GetRecordStatus", data_answer({{"outputActive", true}}));
    EXPECT_TRUE(wait_until([&] { return live.feed()["text"] == "REC"; }, 10s)) << live.feed()["text"];
    // With no scene name, the item list is asked for the empty scene name.
    EXPECT_EQ(requests_of(m_server, "GetSceneItemList").back(), R"({"sceneName":""})");
}

// The captured title is "ELDEN RING: Shadow", but the game is named "Elden Ring". No answer is set
// for GetCurrentProgramScene, and the line then reads "Scene".
TEST_F(DetectObs, TableGameCapturedThroughObs) {
    LiveDetect live(m_obs);
    FakeProgram game(live.programs() / "eldenring");
    m_server.answer("GetSceneItemList",
                    data_answer({{"sceneItems", Json::array({scene_item("Game", "game_capture", true)})}}));
    m_server.answer("GetInputSettings",
                    data_answer({{"inputSettings", {{"window", "ELDEN RING#3A Shadow:ELDEN RING:eldenring.exe"}}}}));
    m_server.answer("GetStreamStatus", data_answer({{"outputActive", false}}));
    m_server.answer("GetRecordStatus", data_answer({{"outputActive", false}}));
    live.start();
    ASSERT_TRUE(live.wait_game("Elden Ring")) << live.game();
    EXPECT_TRUE(live.wait_status("Elden Ring (obs)")) << live.status();
    EXPECT_EQ(live.feed()["text"], "Scene");
}

// The scene request takes 2 s, so the stop arrives while the first pass is waiting on it.
TEST_F(DetectObs, StopDuringAPassWaitsForOneRequestAndPublishesNothing) {
    FakeObsAnswer slow = data_answer({{"currentProgramSceneName", "Slow"}});
    slow.delay = 2s;
    m_server.answer("GetCurrentProgramScene", slow);
    LiveDetect live(m_obs);
    live.start();
    ASSERT_TRUE(wait_until([&] { return !requests_of(m_server, "GetCurrentProgramScene").empty(); }, 10s));
    live.stop();  // returns once the thread has ended
    EXPECT_FALSE(plugin_host_is_running(live.host(), "detect"));
    size_t requests = m_server.requests().size();
    // Three seconds outlast the 2 s delay, so any further request from the old pass would show up
    // here.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(m_server.requests().size(), requests) << "the thread is gone";
    EXPECT_TRUE(requests_of(m_server, "GetStreamStatus").empty()) << "no request after the stop";
    BusSnapshot snapshot = bus_snapshot(live.bus());
    EXPECT_EQ(snapshot.text, "");
    // "off" is the status after the stop; it stays "off" because the pass that ended never
    // published its scene.
    EXPECT_EQ(snapshot.statuses["detect"].message, "off") << "the stopped pass published nothing after the stop";

    // A new start runs its own passes.
    m_server.answer("GetCurrentProgramScene", data_answer({{"currentProgramSceneName", "Fast"}}));
    m_server.answer("GetStreamStatus", data_answer({{"outputActive", false}}));
    m_server.answer("GetRecordStatus", data_answer({{"outputActive", false}}));
    m_server.answer("GetSceneItemList", data_answer({{"sceneItems", Json::array()}}));
    // After the restart, passes use the fresh answers: the line is "Fast", and the empty item list
    // leaves "no game".
    live.start();
    EXPECT_TRUE(wait_until([&] { return live.feed()["text"] == "Fast"; }, 10s));
    EXPECT_TRUE(live.wait_status("no game")) << live.status();
}

}  // namespace
}  // namespace quorrel
