// The AI helper in the real program, with a recording stand-in for the model's server over HTTP:
// a game end from a log rule gets a recap (file and event), a chat command carrying a question
// from the stand-in Twitch chat gets an answer, and the screen reader turns a stand-in OBS's
// screenshot into statistics on /feed.json and events on /events.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_irc_server.h"
#include "peers/fake_obs_server.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;


FakeReply ollama(const std::string& content) {
    Json body{
        {"message", Json{{"role", "assistant"}, {"content", content}}}, {"prompt_eval_count", 1}, {"eval_count", 1}};
    return FakeReply(200, json_dump(body), {{"Content-Type", "application/json"}});
}

std::string user_text(const FakeRequest& request) {
    auto body = json_parse(request.body);
    if (!body) return {};
    return (*body)["messages"][1]["content"].get<std::string>();
}

// The recap file of the current UTC day in a configuration folder.
fs::path recap_file_of_today(const fs::path& config) {
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{days};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return config / "recaps" / (std::string(text) + ".md");
}

class Ai : public ProgramSuite {
protected:
    Ai() : ProgramSuite("ai-e2e") {}

    // Game detection stays off: it would see the fake games other tests start on this machine at the
    // same time, and its game.start would stand among the events a recap is asked about.
    void start(const Json& plugins, const Json& obs = Json{{"enabled", false}}) {
        Json with = plugins;
        if (!with.contains("detect")) with["detect"] = Json{{"enabled", false}};
        start_program(with, {{"HOME", m_root.path().string()}, {"QUORREL_TWITCH_IRC", m_irc.address()}}, true, obs);
    }

    void TearDown() override {
        if (!m_program) return;
        Exit exit = stop_running_program();
        EXPECT_EQ(exit.err.find("sk-e2e-secret"), std::string::npos);
    }

    // The next event from source "ai" of one of `types` on /events, without its id and time.
    std::optional<Json> next_ai_event_json(const std::vector<std::string>& types, std::chrono::seconds limit = 40s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = m_events->next_event(5s);
            if (!event || (*event)["source"] != "ai") continue;
            if (std::find(types.begin(), types.end(), (*event)["type"].get<std::string>()) == types.end()) continue;
            event->erase("id");
            event->erase("at");
            return event;
        }
        return std::nullopt;
    }

    std::string next_ai_event(const std::vector<std::string>& types, std::chrono::seconds limit = 40s) {
        auto event = next_ai_event_json(types, limit);
        return event ? json_dump(*event) : "no event";
    }

    // Appends probe lines to a log that the "logrules" plugin watches until the first one is on
    // the feed: the log is entered at its end once opened.
    bool follows(const fs::path& log) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            peers::append_file(log, "probe\n");
            if (peers::wait_until(
                    [&] { return json_dump(feed()["events"]).find(R"("type":"probe")") != std::string::npos; }, 3s))
                return true;
        }
        return false;
    }

    // The "logrules" settings that publish a "game.end" titled with what follows "THE END OF ".
    static Json game_end_rules(const fs::path& log) {
        Json rules = Json::array({Json{{"regex", "^probe$"}, {"type", "probe"}, {"title", "probe"}},
                                  Json{{"regex", "^THE END OF (.+)$"}, {"type", "game.end"}, {"title", "{1}"}}});
        return Json{{"enabled", true}, {"file", log.string()}, {"rules", rules}};
    }

    peers::FakeIrcServer m_irc;
    FakeSite m_model{FakeSite::Scheme::Http};
};

TEST_F(Ai, RecapsAGameEndAndAnswersAChatQuestion) {
    m_model.set_handler("/api/chat", [](const FakeRequest& request) {
        return ollama(user_text(request).find("Viewer question") != std::string::npos ? "  Gold 2.  " : "Great run.\n");
    });
    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    Json ai{{"enabled", true},           {"provider", "ollama"}, {"baseUrl", m_model.base_url() + "/"},
            {"apiKey", "sk-e2e-secret"}, {"recap", true},        {"chat", true}};
    Json chatbot{
        {"enabled", true},
        {"channel", "mychannel"},
        {"siteRules", false},
        {"commands",
         Json::array({Json{{"command", "!command"}, {"who", "all"}, {"title", "{user} asks"}, {"challenge", true}}})},
        {"challenges", Json::array({"What rank am I?"})}};
    start(Json{{"ai", ai}, {"logrules", game_end_rules(log)}, {"chatbot", chatbot}});
    ASSERT_TRUE(follows(log)) << m_program->err_so_far();
    peers::append_file(log, "THE END OF Hollow Knight\n");
    EXPECT_EQ(next_ai_event({"recap"}),
              R"({"type":"recap","source":"ai","title":"Hollow Knight recap","text":"Great run."})");
    std::string prompt;
    for (const auto& request : m_model.requests())
        if (user_text(request).find("of Hollow Knight.") != std::string::npos) prompt = user_text(request);
    EXPECT_NE(prompt.find("\nLast known stats: none\nEvents in order:\n- probe: probe\n"), std::string::npos) << prompt;
    EXPECT_TRUE(prompt.ends_with("\n- game.end: Hollow Knight")) << prompt;
    const std::string file = peers::read_whole_file(recap_file_of_today(m_config));
    EXPECT_NE(file.find("# Hollow Knight recap\n\nGreat run.\n\n"), std::string::npos) << file;

    ASSERT_TRUE(m_irc.wait_connections(1, 30s)) << m_program->err_so_far();
    ASSERT_TRUE(m_irc.wait_received(
        0, [](const std::string& r) { return r.find("JOIN #mychannel\r\n") != std::string::npos; }));
    m_irc.send(0, "@badges=;display-name=Ann :ann!ann@ann.tmi.twitch.tv PRIVMSG #mychannel :!command\r\n");
    EXPECT_EQ(next_ai_event({"ai.answer"}),
              R"({"type":"ai.answer","source":"ai","title":"What rank am I?","text":"Gold 2."})");
    // Both are asked for plain text: Ollama's JSON mode would answer with a JSON object or white space.
    const auto asked = m_model.requests();
    ASSERT_GE(asked.size(), 2u);
    for (const auto& request : asked) {
        auto body = json_parse(request.body);
        ASSERT_TRUE(body);
        EXPECT_FALSE(body->contains("format")) << request.body;
    }
}

// A model that answers with megabytes: the recap on /events, on /feed.json and in the recap file
// is a few thousand characters ending with an ellipsis.
TEST_F(Ai, AHugeRecapIsPublishedShort) {
    std::string huge;
    while (huge.size() < 9'500'000) huge += "Well played. ";
    m_model.set_route("/api/chat", ollama(huge));
    const fs::path log = m_root / "game.log";
    peers::write_file(log, "");
    start(Json{{"ai", Json{{"enabled", true}, {"baseUrl", m_model.base_url()}, {"recap", true}}},
               {"logrules", game_end_rules(log)}});
    ASSERT_TRUE(follows(log)) << m_program->err_so_far();
    peers::append_file(log, "THE END OF Celeste\n");

    const auto recap = next_ai_event_json({"recap"});
    ASSERT_TRUE(recap) << m_program->err_so_far();
    const std::string text = (*recap)["text"].get<std::string>();
    // 3,999 characters of the reply, up to the middle of a word, then the three-byte ellipsis.
    EXPECT_EQ(text, huge.substr(0, 3999) + "\xE2\x80\xA6");
    EXPECT_TRUE(text.ends_with(" Well pla\xE2\x80\xA6"));

    std::string on_feed;
    const Json document = feed();
    for (const Json& event : document["events"])
        if (event["type"] == "recap") on_feed = event["text"].get<std::string>();
    EXPECT_EQ(on_feed, text);
    EXPECT_EQ(peers::read_whole_file(recap_file_of_today(m_config)), "# Celeste recap\n\n" + text + "\n\n");
}

TEST_F(Ai, ReadsTheScreenIntoTheFeedAndTheEventStream) {
    FakeObsServer obs;
    FakeObsAnswer shot;
    shot.response_data = Json{{"imageData", "data:image/jpg;base64,QUJD"}};
    obs.answer("GetSourceScreenshot", shot);
    m_model.set_route(
        "/api/chat",
        ollama(R"({"stats":{"Kills":12.0,"Rank":"Gold 2"},"events":[{"type":"Kill","title":"Ann got Bob"}]})"));
    Json ai{{"enabled", true},      {"baseUrl", m_model.base_url()}, {"recap", false},
            {"screenReader", true}, {"source", "Game Capture"},      {"intervalSeconds", 3}};
    start(Json{{"ai", ai}}, Json{{"enabled", true}, {"url", obs.url()}, {"password", ""}});

    EXPECT_TRUE(
        peers::wait_until([&] { return json_dump(feed()["stats"]) == R"({"Kills":"12","Rank":"Gold 2"})"; }, 40s))
        << json_dump(feed()) << m_program->err_so_far();
    EXPECT_EQ(next_ai_event({"kill"}), R"({"type":"kill","source":"ai","title":"Ann got Bob"})");
    // Later readings within 30 s repeat the kill: it is not sent again.
    ASSERT_TRUE(peers::wait_until([&] { return m_model.count("/api/chat") >= 3; }, 40s));
    EXPECT_EQ(next_ai_event({"kill"}, 2s), "no event");
    // The reader takes a JSON object out of the answer, so it asks for Ollama's JSON mode.
    for (const auto& request : m_model.requests()) EXPECT_EQ((*json_parse(request.body))["format"], "json");
    bool exact = false;
    for (const Json& d : obs.requests())
        exact =
            exact ||
            (d["requestType"] == "GetSourceScreenshot" &&
             json_dump(d["requestData"]) ==
                 R"({"sourceName":"Game Capture","imageFormat":"jpg","imageWidth":1280,"imageCompressionQuality":60})");
    EXPECT_TRUE(exact);
}

}  // namespace
