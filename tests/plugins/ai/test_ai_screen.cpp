// The screen reader against a stand-in OBS (obs-websocket 5 over a real socket) and a recording
// stand-in provider over HTTP, on a real bus: the exact screenshot request, statistics as display
// texts in the feed, events with repeats dropped, and the pauses after failures.
#include <gtest/gtest.h>

#include <thread>

#include "ai_fixture.h"
#include "peers/fake_obs_server.h"
#include "peers/wait_until.h"
#include "plugins/ai/ai_screen.h"
#include "plugins/ai/ai_session.h"
#include "util/clock.h"

using namespace quorrel;
using namespace quorrel::testing_ai;
using namespace std::chrono_literals;

namespace {

class AiScreen : public ::testing::Test {
protected:
    void SetUp() override {
        FakeObsAnswer shot;
        // The screenshot arrives as a data URL. PublishesStatisticsAndNewEvents checks that only
        // the part after the comma reaches the provider, as the image "QUJD".
        shot.response_data = Json{{"imageData", "data:image/jpg;base64,QUJD"}};
        m_obs.answer("GetSourceScreenshot", shot);
        Json settings = provider_settings("ollama", m_site.base_url());
        settings["screenReader"] = true;
        settings["source"] = "Game Capture";
        m_state = make_state(settings);
        // Each OBS request carries the state's stop token, so requests are tied to the same stop
        // that the state's owner requests.
        m_state->obs_request = [this](const std::string& type, const Json& data) {
            return obs_request(m_client, type, data, m_state->stop.get_token());
        };
        m_state->obs_connected = [this] { return obs_is_connected(m_client); };
        // The tests assert exact OBS request lists, so each one must start with the client already
        // connected.
        ASSERT_TRUE(peers::wait_until([&] { return obs_is_connected(m_client); }));
    }
    void TearDown() override { obs_client_stop(m_client); }

    // Request types sent to OBS so far, joined by blanks.
    std::string obs_types() {
        std::string out;
        // A blank goes in only between request types, so one request gives its bare type.
        for (const Json& d : m_obs.requests()) out += (out.empty() ? "" : " ") + d["requestType"].get<std::string>();
        return out;
    }

    // m_obs is declared before m_client on purpose. Members are built in declaration order, so the
    // server already has a URL when obs_client_start reads it.
    FakeObsServer m_obs;
    ObsClient m_client = obs_client_start(m_obs.url(), "", true);
    FakeSite m_site{FakeSite::Scheme::Http};
    AiStatePtr m_state;
};

TEST_F(AiScreen, PublishesStatisticsAndNewEvents) {
    // The JSON sits in a fence inside prose. Its stats cover a number, a bool, a key with leading
    // underscores, a list and a padded string. Its events cover mixed case, a game end, a type
    // with a space, a blank title and a missing type.
    const std::string answer = R"(Here:
```json
{"stats": {"Kills": 12.0, "Alive": true, "__debug": 1, "List": [1], "Hp": " 80 "},
 "events": [{"type": "Kill", "title": "Ann got Bob"}, {"type": "game.end", "title": "Over"},
            {"type": "two words", "title": "Odd"}, {"type": "kill", "title": "  "}, {"title": "Typeless"}]}
```)";
    m_site.set_route("/api/chat", ollama_reply(answer));
    bus_set_game(m_state->bus, "Hollow Knight", "process");
    // The tab in the game prompt appears as a blank in the system prompt checked below.
    m_state->settings["gamePrompts"] = Json{{"Hollow Knight", "Watch\tthe soul meter."}};
    auto events = bus_subscribe(m_state->bus);

    ai_read_screen(*m_state);
    EXPECT_EQ(obs_types(), "GetCurrentProgramScene GetSourceScreenshot");
    // The scene query goes out without any requestData.
    EXPECT_FALSE(m_obs.requests()[0].contains("requestData"));
    EXPECT_EQ(json_dump(m_obs.requests()[1]["requestData"]),
              R"({"sourceName":"Game Capture","imageFormat":"jpg","imageWidth":1280,"imageCompressionQuality":60})");
    ASSERT_EQ(m_site.count("/api/chat"), 1u);
    auto body = *json_parse(m_site.requests()[0].body);
    EXPECT_EQ(json_dump(body["messages"][1]), R"({"role":"user","content":"Read this frame.","images":["QUJD"]})");
    // The screen reader reads a JSON object out of the answer: it alone asks for Ollama's JSON mode.
    EXPECT_EQ(body["format"], "json");
    const std::string system = body["messages"][0]["content"];
    EXPECT_NE(system.find("Never guess hidden values.\nFor this game: Watch the soul meter.\nReply with ONLY"),
              std::string::npos);

    // Stats become display texts: 12.0 gives "12", true gives "true" and " 80 " is trimmed. The
    // "__debug" key and the list are dropped.
    EXPECT_EQ(json_dump(bus_feed_json(m_state->bus)["stats"]), R"({"Kills":"12","Alive":"true","Hp":"80"})");
    // Event types are lowercased. "game.end", the spaced type and the missing type all come out as
    // highlight.
    EXPECT_EQ(next_event(events), R"({"type":"kill","source":"ai","title":"Ann got Bob"})");
    EXPECT_EQ(next_event(events), R"({"type":"highlight","source":"ai","title":"Over"})");
    EXPECT_EQ(next_event(events), R"({"type":"highlight","source":"ai","title":"Odd"})");
    EXPECT_EQ(next_event(events), R"({"type":"highlight","source":"ai","title":"Typeless"})");
    // The event with a blank title was dropped, so a fifth event never arrives.
    EXPECT_EQ(next_event(events, 200ms), "none");
    EXPECT_TRUE(status_of(m_state->bus).starts_with("ok ollama/qwen2.5vl \u00b7 1 call \u00b7 "));
    EXPECT_TRUE(status_of(m_state->bus).ends_with(" ms \u00b7 local"));

    // Read again with other letter case: nothing new within 30 s; empty stats clear the feed's.
    m_site.set_route("/api/chat", ollama_reply(R"({"stats":{},"events":[{"type":"KILL","title":"ANN GOT BOB"}]})"));
    ai_read_screen(*m_state);
    EXPECT_EQ(next_event(events, 300ms), "none");
    EXPECT_EQ(json_dump(bus_feed_json(m_state->bus)["stats"]), "{}");
}

// ai_dedupe_screen_events takes a map of recent keys and the current time in ms. It returns the
// events that should still be published.
TEST_F(AiScreen, RepeatsCountFromTheFirstPublication) {
    std::map<std::string, uint64_t> recent;
    const std::vector<std::pair<std::string, std::string>> kill{{"kill", "\u0130stanbul"}};
    EXPECT_EQ(ai_dedupe_screen_events(kill, recent, 100000).size(), 1u);
    // The same title written with a decomposed dotted i, 10 s later, counts as a repeat.
    EXPECT_EQ(ai_dedupe_screen_events({{"kill", "i\u0307stanbul"}}, recent, 110000).size(), 0u);
    // 129999 is still inside 30 s of the first publication at 100000. The repeat at 110000 did not
    // restart the window.
    EXPECT_EQ(ai_dedupe_screen_events(kill, recent, 129999).size(), 0u);
    // 130000 is exactly 100000 + 30000, so the event is published again.
    EXPECT_EQ(ai_dedupe_screen_events(kill, recent, 130000).size(), 1u);
    // An entry stamped later than now has expired.
    EXPECT_EQ(ai_dedupe_screen_events(kill, recent, 1000).size(), 1u);
    // Two titles that differ only in case count as one event within a single call.
    EXPECT_EQ(ai_dedupe_screen_events({{"win", "a"}, {"win", "A"}}, recent, 1000).size(), 1u);
}

// Consecutive failures pause 2000, 4000, then 8000 ms. The last pass checks that the count
// restarts at 2000 after a skip.
TEST_F(AiScreen, FailuresPauseLongerUntilASkip) {
    m_site.set_route("/api/chat", ollama_reply("I see a castle."));
    for (uint64_t pause : {2000u, 4000u, 8000u, 2000u}) {
        // After three failures, next_screen_read_ms still lies ahead, so this reading falls inside
        // the pause. It skips and resets screen_errors to 0.
        if (pause == 2000u && m_state->screen_errors == 3) {
            // A tick inside the pause skips, and the count starts again.
            ai_read_screen(*m_state);
            EXPECT_EQ(m_state->screen_errors, 0u);
            EXPECT_TRUE(status_of(m_state->bus).starts_with("ok ollama/qwen2.5vl"));
        }
        // Zeroing the next read time forces a real reading rather than a skip.
        m_state->next_screen_read_ms = 0;
        const uint64_t before = now_unix_ms();
        ::testing::internal::CaptureStderr();
        ai_read_screen(*m_state);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[ai] ERROR AI screen reader: model did not return usable JSON\n");
        EXPECT_EQ(status_of(m_state->bus), "not ok model did not return usable JSON");
        EXPECT_GE(m_state->next_screen_read_ms, before + pause);
        // The pause is measured from the moment of failure: the check takes its bounds from before
        // the call and from after it.
        EXPECT_LE(m_state->next_screen_read_ms, now_unix_ms() + pause);
    }
    // The pause is capped at 120000 ms, even for a large error count such as 400.
    EXPECT_EQ(ai_screen_pause_ms(7), 120000u);
    EXPECT_EQ(ai_screen_pause_ms(400), 120000u);
}

// A reading whose provider call fails shows the error alone while the reader is failing; a skip
// ends the reader's failure but not the provider's, so the line stays not ok with the last error
// until a call succeeds.
TEST_F(AiScreen, AFailedProviderCallStaysNotOkThroughSkipsUntilACallSucceeds) {
    m_site.set_route("/api/chat", FakeReply(500));
    ::testing::internal::CaptureStderr();
    ai_read_screen(*m_state);
    EXPECT_EQ(status_of(m_state->bus), "not ok ollama answered HTTP 500");
    ai_read_screen(*m_state);  // inside the pause: a skip
    // The skip clears the reader's own error count, though the status below stays not ok.
    EXPECT_EQ(m_state->screen_errors, 0u);
    EXPECT_EQ(
        status_of(m_state->bus),
        "not ok ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local \u00b7 last error: ollama answered HTTP 500");

    // The reader fails again; an answer that succeeds meanwhile leaves the reader's message in place.
    m_state->next_screen_read_ms = 0;
    ai_read_screen(*m_state);
    m_site.set_route("/api/chat", ollama_reply("Fine."));
    // A successful answer does not clear the reader's message while the reader is failing.
    ASSERT_TRUE(ai_answer_question(*m_state, "How is it going?"));
    EXPECT_EQ(status_of(m_state->bus), "not ok ollama answered HTTP 500");
    ai_read_screen(*m_state);  // a skip again, the provider having answered
    EXPECT_TRUE(status_of(m_state->bus).starts_with("ok ollama/qwen2.5vl \u00b7 1 call \u00b7 "));
    EXPECT_TRUE(status_of(m_state->bus).ends_with(" ms \u00b7 local"));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(AiScreen, SkipsWithoutAskingAndFailsWithoutAPicture) {
    m_site.set_route("/api/chat", ollama_reply("{}"));
    // The non-string entry 3 in the scenes list is accepted. The reading stops after the scene
    // query and never asks for a screenshot.
    m_state->settings["scenes"] = Json::array({"Gameplay", 3});
    ai_read_screen(*m_state);
    EXPECT_EQ(obs_types(), "GetCurrentProgramScene");
    m_state->settings["scenes"] = Json::array({"Scene"});
    // With an empty source, nothing further is sent to OBS and no provider is asked.
    m_state->settings["source"] = "";
    ai_read_screen(*m_state);
    EXPECT_EQ(obs_types(), "GetCurrentProgramScene");
    EXPECT_EQ(m_site.count("/api/chat"), 0u);

    m_state->settings["source"] = "Game Capture";
    // A data URL with an empty payload and an empty string both fail as "OBS returned no image".
    for (const char* data : {"data:image/jpeg;base64,", ""}) {
        FakeObsAnswer shot;
        shot.response_data = Json{{"imageData", data}};
        m_obs.answer("GetSourceScreenshot", shot);
        // The previous pass failed and set a pause, so it is cleared to force the next reading.
        m_state->next_screen_read_ms = 0;
        ::testing::internal::CaptureStderr();
        ai_read_screen(*m_state);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ai] ERROR AI screen reader: OBS returned no image\n");
    }
    EXPECT_EQ(m_site.count("/api/chat"), 0u);
}

TEST_F(AiScreen, AReadingEndedByTheStopWritesNothing) {
    // The 20 s delay keeps the provider call open, so the stop lands in the middle of it.
    m_site.set_route("/api/chat", ollama_reply(R"({"stats":{"Kills":"1"}})").delayed(20s));
    bus_set_status(m_state->bus, "ai", true, "before");
    std::thread reader([&] { ai_read_screen(*m_state); });
    // Stopping before the request arrives would test a different path, so the test waits for it
    // first.
    ASSERT_TRUE(peers::wait_until([&] { return m_site.count("/api/chat") == 1; }));
    m_state->stop.request_stop();
    reader.join();
    // The status set before the reading survives, and no stats or error count are written.
    EXPECT_EQ(status_of(m_state->bus), "ok before");
    EXPECT_EQ(json_dump(bus_feed_json(m_state->bus)["stats"]), "{}");
    EXPECT_EQ(m_state->screen_errors, 0u);
}

TEST(AiScreenReply, ParsesWithinItsLimits) {
    Json stats = Json::object();
    for (int i = 0; i < 15; ++i) stats["S" + std::to_string(i)] = i;
    // Overwriting S0 keeps it in its first position, as the check on stats[0] confirms.
    stats["S0"] = "again";
    Json events = Json::array();
    for (int i = 0; i < 7; ++i) events.push_back(Json{{"type", "win"}, {"title", "T" + std::to_string(i)}});
    auto reading = ai_parse_screen_reply(Json{{"stats", stats}, {"events", events}});
    ASSERT_TRUE(reading);
    // Of 15 stats, only the first 12 in order are kept. Of 7 events, only 5 are kept.
    ASSERT_EQ(reading->stats.size(), 12u);
    EXPECT_EQ(reading->stats[0], (std::pair<std::string, std::string>{"S0", "again"}));
    EXPECT_EQ(reading->stats[11].first, "S11");
    ASSERT_EQ(reading->events.size(), 5u);
    EXPECT_EQ(reading->events[4].second, "T4");
    EXPECT_FALSE(ai_parse_screen_reply(Json::array()));
    EXPECT_EQ(ai_screen_system_prompt(std::nullopt).find("For this game"), std::string::npos);
    // A 600-character game prompt is cut to 500 before it goes into the system prompt.
    EXPECT_NE(ai_screen_system_prompt(std::string(600, 'n')).find("For this game: " + std::string(500, 'n') + "\n"),
              std::string::npos);
}

}  // namespace
