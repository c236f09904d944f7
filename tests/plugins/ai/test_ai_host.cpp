// The AI helper run by the plugin host, as the program runs it, against a recording stand-in
// provider over HTTP: a restart for new settings (saved from the card or written into config.json
// by hand) keeps the session a recap tells about, turning the helper off and on starts a new one,
// and a provider's reason for an error reaches the status line and the notice of an action.
#include <gtest/gtest.h>

#include <functional>

#include "ai_fixture.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/host.h"

using namespace quorrel;
using namespace quorrel::testing_ai;
using namespace std::chrono_literals;

namespace {

// Writes config.json with the helper's settings and loads it, as the program does at start.
ConfigStore load_with(const peers::TempFolder& folder, const Json& ai_settings) {
    Config config;
    config.plugins["ai"] = ai_settings;
    peers::write_file(folder / "config.json", config_to_text(config));
    return load_config(folder.path()).first;
}

Json with_chat(Json settings) {
    settings["chat"] = true;
    return settings;
}

// A configuration folder, a bus and a plugin host holding only the AI helper, started with its
// provider at the stand-in's address and the chat answers on.
struct Scene {
    peers::TempFolder folder{"ai-host"};
    FakeSite model{FakeSite::Scheme::Http};
    Bus bus;
    ConfigStore store;
    PluginHost host;

    explicit Scene(const std::string& provider = "ollama", const std::string& key = "")
        : store(load_with(folder, with_chat(provider_settings(provider, model.base_url(), key)))),
          host(plugin_host_new({std::make_shared<AiPlugin>()}, bus, ObsClient(), store)) {
        plugin_host_start(host, "ai");
    }
    ~Scene() { plugin_host_shutdown(host); }

    size_t answers() const {
        size_t n = 0;
        for (const Event& event : bus_snapshot(bus).history) n += event.type == "ai.answer";
        return n;
    }

    // Publishes the events, then a question, and waits for its answer: the helper's thread takes
    // events in order, so once it answers, the events before the question are in its log.
    void play(const std::vector<std::pair<std::string, std::string>>& events, const std::string& question) {
        const size_t before = answers();
        for (const auto& [type, title] : events)
            bus_publish(bus, Json{{"type", type}, {"source", "cs2"}, {"title", title}});
        bus_publish(bus, Json{{"type", "chat.command"}, {"source", "chatbot"}, {"title", question}, {"text", "?"}});
        ASSERT_TRUE(peers::wait_until([&] { return answers() == before + 1; })) << status_of(bus);
    }

    // The "Recap" action as the card runs it, and the prompt the provider got.
    std::string recap_prompt() {
        auto recap = plugin_host_run_action(host, "ai", "Recap", Json());
        EXPECT_TRUE(recap) << recap.error();
        auto requests = model.requests();
        return requests.empty() ? "no request" : ollama_user_text(requests.back());
    }

    // Running again after a restart: the status line counts calls from zero again.
    bool restarted() const {
        return !plugin_host_restarting(host) && plugin_host_is_running(host, "ai") &&
               status_of(bus).starts_with("ok ollama/qwen2.5vl \u00b7 0 calls");
    }
};

std::string events_of(const std::string& prompt) {
    const auto at = prompt.find("Events in order:\n");
    return at == std::string::npos ? prompt : prompt.substr(at + 17);
}

TEST(AiHost, ARestartForNewSettingsKeepsTheSession) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change_interval;
    } cases[] = {
        {"saved from the card",
         [](Scene& scene) {
             ASSERT_TRUE(plugin_host_set_config(scene.host, "ai", Json{{"intervalSeconds", 20}}).ok());
         }},
        {"written into config.json by hand",
         [](Scene& scene) {
             Config edited = config_snapshot(scene.store);
             edited.plugins["ai"]["intervalSeconds"] = 20;
             peers::write_file(scene.folder / "config.json", config_to_text(edited));
             ASSERT_TRUE(peers::wait_until([&] {
                 config_refresh(scene.store);
                 return config_snapshot(scene.store).plugins["ai"]["intervalSeconds"] == 20;
             }));
             plugin_host_follow_config(scene.host);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.model.set_route("/api/chat", ollama_reply("Good session."));
        ASSERT_TRUE(plugin_host_is_running(scene.host, "ai")) << status_of(scene.bus);
        scene.play({{"kill", "Ann got Bob"}, {"death", "Bob got Ann"}}, "Q1");
        // Published as the restart begins: taken by the old run or by the new one, it is the
        // session's either way.
        bus_publish(scene.bus, Json{{"type", "win"}, {"source", "cs2"}, {"title", "Round won"}});

        c.change_interval(scene);
        ASSERT_TRUE(peers::wait_until([&] { return scene.restarted(); })) << status_of(scene.bus);
        EXPECT_EQ(plugin_host_settings(scene.host, AiPlugin())["intervalSeconds"], 20);

        scene.play({{"loss", "Round lost"}}, "Q2");
        EXPECT_EQ(events_of(scene.recap_prompt()),
                  "- kill: Ann got Bob\n- death: Bob got Ann\n- chat.command: Q1\n- win: Round won\n"
                  "- loss: Round lost\n- chat.command: Q2");
    }
}

// Turning the helper off ends its session, as quitting does: on again, a recap tells only what
// came after.
TEST(AiHost, TurningTheHelperOffAndOnStartsANewSession) {
    Scene scene;
    scene.model.set_route("/api/chat", ollama_reply("Good session."));
    scene.play({{"kill", "Ann got Bob"}}, "Q1");

    ASSERT_TRUE(plugin_host_set_config(scene.host, "ai", Json{{"enabled", false}}).ok());
    EXPECT_FALSE(plugin_host_is_running(scene.host, "ai"));
    bus_publish(scene.bus, Json{{"type", "death"}, {"source", "cs2"}, {"title", "while off"}});
    ASSERT_TRUE(plugin_host_set_config(scene.host, "ai", Json{{"enabled", true}}).ok());
    ASSERT_TRUE(peers::wait_until([&] { return scene.restarted(); })) << status_of(scene.bus);
    EXPECT_EQ(events_of(scene.recap_prompt()), "- (no events recorded)");

    scene.play({{"win", "Round won"}}, "Q2");
    EXPECT_EQ(events_of(scene.recap_prompt()), "- win: Round won\n- chat.command: Q2");
}

// What each provider answers when the model is not there or the key is wrong: the status line of
// the card and the notice of the "Ask" action give the provider's own reason after the status,
// with the key masked; a body without a reason leaves the status alone.
TEST(AiHost, TheProvidersReasonReachesTheStatusAndTheNotice) {
    struct Case {
        const char* provider;
        const char* key;
        const char* path;
        unsigned status;
        const char* body;
        const char* error;
    } cases[] = {
        {"ollama", "", "/api/chat", 404, R"({"error":"model 'qwen2.5vl' not found, try pulling it first"})",
         "ollama answered HTTP 404: model 'qwen2.5vl' not found, try pulling it first"},
        {"openai-compatible", "sk-test-secret", "/chat/completions", 401,
         R"({"error":{"message":"Incorrect API key provided: sk-test-secret. You can find your API key at )"
         R"(https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,)"
         R"("code":"invalid_api_key"}})",
         "openai-compatible answered HTTP 401: Incorrect API key provided: ***. You can find your API key at "
         "https://platform.openai.com/account/api-keys."},
        {"anthropic", "sk-ant-test", "/v1/messages", 404,
         R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-haiku-5-5"},)"
         R"("request_id":"req_011CSHoEeqs5C35K2UUqR7Fy"})",
         "anthropic answered HTTP 404: model: claude-haiku-5-5"},
        {"ollama", "", "/api/chat", 502, "<html>Bad Gateway</html>", "ollama answered HTTP 502"},
        {"openai-compatible", "", "/chat/completions", 404, R"({"detail":"Not Found"})",
         "openai-compatible answered HTTP 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Scene scene(c.provider, c.key);
        scene.model.set_route(c.path, FakeReply(c.status, c.body, {{"Content-Type", "application/json"}}));
        auto [notices, notice_reader] = make_channel<std::string>();
        plugin_action_thread(notices, "ai", "Ask", Json("Which rank?"), scene.host);
        std::string notice;
        ASSERT_EQ(notice_reader.recv_timeout(notice, 10s), RecvStatus::Value);
        EXPECT_EQ(notice, std::string("Ask failed: ") + c.error);
        const std::string status = status_of(scene.bus);
        EXPECT_TRUE(status.starts_with("not ok ")) << status;
        EXPECT_TRUE(status.ends_with(std::string(" \u00b7 last error: ") + c.error)) << status;
    }
}

}  // namespace
