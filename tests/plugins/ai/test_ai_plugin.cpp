// The AI helper's frame: settings read at start, the actions it offers, its status line, the
// interval of the screen reader, and a running plugin answering bus events through a stand-in
// provider over HTTP.
#include <gtest/gtest.h>

#include <functional>

#include "ai_fixture.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/workers.h"

using namespace quorrel;
using namespace quorrel::testing_ai;
using namespace std::chrono_literals;

namespace {

PluginContext ai_context(const peers::TempFolder& dir, Json settings) {
    Bus bus;
    AiPlugin plugin;
    Json effective = plugin.default_settings();
    for (auto& [key, value] : settings.items()) effective[key] = value;
    return PluginContext{dir.path(),
                         std::move(effective),
                         plugin.default_settings(),
                         "ai",
                         bus,
                         ObsClient(),
                         SettingsHandle{"ai", ConfigStore(dir.path(), Config{})},
                         ActionRegistry()};
}

// A started AI helper and the handles a test drives it through.
struct RunningAi {
    Bus bus;
    ActionRegistry actions;
    Result<StopHandle> stop;
};

RunningAi start_ai(const peers::TempFolder& dir, const Json& settings) {
    PluginContext context = ai_context(dir, settings);
    RunningAi ai{context.bus, context.actions, make_error("not started")};
    ai.stop = AiPlugin().start(std::move(context));
    return ai;
}

std::string names(const ActionRegistry& actions) {
    std::string out;
    for (const auto& name : actions.names("ai")) out += (out.empty() ? "" : ",") + name;
    return out;
}

TEST(AiPlugin, StatusLines) {
    struct Case {
        const char* provider;
        const char* model;
        AiUsage usage;
        const char* note;
        const char* line;
    } cases[] = {
        {"ollama", "qwen2.5vl", {}, "ready", "ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local \u00b7 ready"},
        {"anthropic",
         "claude-haiku-5-5",
         {},
         "ready",
         "anthropic/claude-haiku-5-5 \u00b7 0 calls \u00b7 0 ms \u00b7 ~$0.000 \u00b7 ready"},
        {"ollama", "qwen2.5vl", {1, 1234, 0}, "", "ollama/qwen2.5vl \u00b7 1 call \u00b7 1234 ms \u00b7 local"},
        {"openai-compatible", " ", {3, 5, 0.0105}, "", "openai-compatible/  \u00b7 3 calls \u00b7 5 ms \u00b7 ~$0.011"},
    };
    for (const auto& c : cases) EXPECT_EQ(ai_status_line(c.provider, c.model, c.usage, c.note), c.line);
}

// The card tells where questions come from: its own box, and the chat bot only through a challenge.
TEST(AiPlugin, TheDescriptionSaysHowAQuestionReachesTheHelper) {
    const std::string description = AiPlugin().description();
    EXPECT_NE(description.find("answers the question typed here (Ask)"), std::string::npos) << description;
    EXPECT_NE(description.find("for a chat bot !command rule with challenge on, the challenge text"), std::string::npos)
        << description;
    EXPECT_NE(description.find("viewers' own words never reach it"), std::string::npos) << description;
}

TEST(AiPlugin, IntervalOfTheScreenReader) {
    struct Case {
        Json value;
        double seconds;
    } cases[] = {{1, 3}, {2.5, 3}, {3, 3}, {10, 10}, {0, 10}, {-5, 10}, {"20", 10}, {4.5, 4.5}, {Json(), 10}};
    for (const auto& c : cases) {
        auto interval = ai_interval_from_settings(Json{{"intervalSeconds", c.value}});
        ASSERT_TRUE(interval) << json_dump(c.value);
        EXPECT_EQ(interval->count(), static_cast<int64_t>(c.seconds * 1e9)) << json_dump(c.value);
    }
    for (double huge : {1e30, 1.8446744073709552e19, 1e12})
        EXPECT_EQ(ai_interval_from_settings(Json{{"intervalSeconds", huge}}).error(), "intervalSeconds is too large");
}

TEST(AiPlugin, StartReadsItsSwitchesAndWritesItsStatus) {
    struct Case {
        const char* name;
        Json settings;
        const char* actions;
        const char* status;
    } cases[] = {
        {"defaults", Json::object(), "Recap",
         "ok ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local \u00b7 ready"},
        {"capital provider", Json{{"provider", "Anthropic"}, {"recap", "true"}}, "",
         "ok ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local \u00b7 ready"},
        {"anthropic, chat only", Json{{"provider", "anthropic"}, {"recap", false}, {"chat", true}}, "Ask",
         "ok anthropic/claude-haiku-5-5 \u00b7 0 calls \u00b7 0 ms \u00b7 ~$0.000 \u00b7 ready"},
        {"reader without source", Json{{"screenReader", true}, {"chat", true}, {"source", ""}}, "Recap,Ask",
         "not ok set \"source\" to the OBS source that shows the game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::TempFolder dir("ai-start");
        PluginContext context = ai_context(dir, c.settings);
        ActionRegistry actions = context.actions;
        Bus bus = context.bus;
        auto stop = AiPlugin().start(std::move(context));
        ASSERT_TRUE(stop) << stop.error();
        EXPECT_EQ(names(actions), c.actions);
        EXPECT_EQ(status_of(bus), c.status);
        const auto asked = std::chrono::steady_clock::now();
        (*stop)();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    }

    peers::TempFolder dir("ai-start");
    PluginContext context = ai_context(dir, Json{{"intervalSeconds", 1e30}, {"chat", true}});
    ActionRegistry actions = context.actions;
    auto refused = AiPlugin().start(std::move(context));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "intervalSeconds is too large");
    EXPECT_EQ(names(actions), "");
}

TEST(AiPlugin, ARefusedAutomaticRecapSaysSoAndWritesNothing) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/v1/messages", FakeReply(401, R"({"type":"error"})"));
    peers::TempFolder dir("ai-recap");
    PluginContext context = ai_context(dir, provider_settings("anthropic", site.base_url(), "sk-secret-key"));
    Bus bus = context.bus;
    auto events = bus_subscribe(bus);
    ::testing::internal::CaptureStderr();
    auto stop = AiPlugin().start(std::move(context));
    ASSERT_TRUE(stop) << stop.error();
    bus_publish(bus, Json{{"type", "game.end"}, {"source", "core"}, {"title", "Hollow Knight"}});
    ASSERT_TRUE(peers::wait_until([&] { return status_of(bus) == "not ok anthropic answered HTTP 401"; }));
    (*stop)();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[ai] ERROR AI recap: anthropic answered HTTP 401\n");
    EXPECT_EQ(site.requests().at(0).header("x-api-key"), "sk-secret-key");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "recaps"));
    EventPtr event;
    while (events.recv_timeout(event, 100ms) == RecvStatus::Value) EXPECT_NE(event->type, "recap");
}

TEST(AiPlugin, StopEndsARecapWaitingForTheProvider) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/api/chat", ollama_reply("late").delayed(20s));
    peers::TempFolder dir("ai-stop");
    PluginContext context = ai_context(dir, provider_settings("ollama", site.base_url()));
    Bus bus = context.bus;
    ActionRegistry actions = context.actions;
    ::testing::internal::CaptureStderr();
    auto stop = AiPlugin().start(std::move(context));
    ASSERT_TRUE(stop) << stop.error();
    bus_publish(bus, Json{{"type", "game.end"}, {"source", "core"}, {"title", "G"}});
    ASSERT_TRUE(peers::wait_until([&] { return site.count("/api/chat") == 1; }));
    // An action running on another thread shares the provider: it is refused at once.
    auto handler = actions.find("ai", "Recap");
    ASSERT_TRUE(handler);
    EXPECT_EQ((*handler)(Json()).error(), "another AI request is in flight");
    const auto asked = std::chrono::steady_clock::now();
    (*stop)();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(status_of(bus).starts_with("ok ollama/qwen2.5vl"));
}

// The status line counts every successful provider call, whoever made it: an answer, a recap; a
// failed call counts nothing, and the line says what went wrong until a call succeeds again.
TEST(AiPlugin, TheStatusLineCountsAsksAndRecaps) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/chat/completions", FakeReply(200,
                                                  R"({"choices":[{"message":{"content":"Two kills."}}],)"
                                                  R"("usage":{"prompt_tokens":1000,"completion_tokens":500}})",
                                                  {{"Content-Type", "application/json"}}));
    peers::TempFolder dir("ai-status");
    Json settings = provider_settings("openai-compatible", site.base_url());
    settings["model"] = "gpt-4o-mini";
    settings["chat"] = true;
    auto [bus, actions, stop] = start_ai(dir, settings);
    ASSERT_TRUE(stop) << stop.error();
    const std::string start_line =
        "ok openai-compatible/gpt-4o-mini \u00b7 0 calls \u00b7 0 ms \u00b7 ~$0.000 \u00b7 ready";
    EXPECT_EQ(status_of(bus), start_line);

    // "{n} call(s) \u00b7 {ms} ms \u00b7 {cost}" with the milliseconds left out, which vary.
    auto counted = [&] {
        std::string line = status_of(bus);
        const std::string separator = " \u00b7 ";
        const auto ms = line.find(" ms" + separator);
        if (ms == std::string::npos) return line;
        const auto at = line.rfind(separator, ms);
        if (at == std::string::npos) return line;
        return line.substr(0, at + separator.size()) + "N" + line.substr(ms);
    };
    auto ask = actions.find("ai", "Ask");
    ASSERT_TRUE(ask);
    auto answer = (*ask)(Json("How many kills?"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(counted(), "ok openai-compatible/gpt-4o-mini \u00b7 1 call \u00b7 N ms \u00b7 ~$0.000");
    auto recap = actions.find("ai", "Recap");
    ASSERT_TRUE(recap);
    ASSERT_TRUE((*recap)(Json()));
    // Two calls of 1000 tokens in and 500 out at 0.15 and 0.6 dollars a million: 0.0009.
    EXPECT_EQ(counted(), "ok openai-compatible/gpt-4o-mini \u00b7 2 calls \u00b7 N ms \u00b7 ~$0.001");

    site.set_route("/chat/completions", FakeReply(500));
    EXPECT_EQ((*ask)(Json("Again?")).error(), "openai-compatible answered HTTP 500");
    EXPECT_EQ(counted(),
              "not ok openai-compatible/gpt-4o-mini \u00b7 2 calls \u00b7 N ms \u00b7 ~$0.001 \u00b7 last error: "
              "openai-compatible answered HTTP 500");
    site.set_route("/chat/completions", FakeReply(200, R"({"choices":[{"message":{"content":"Three."}}]})",
                                                  {{"Content-Type", "application/json"}}));
    ASSERT_TRUE((*ask)(Json("And now?")));
    EXPECT_EQ(counted(), "ok openai-compatible/gpt-4o-mini \u00b7 3 calls \u00b7 N ms \u00b7 ~$0.001");
    (*stop)();
}

// Whichever call fails (the card's actions, an answer to chat, the recap at a game end), the line
// turns not ok with the error and stays so until a call succeeds; the helper keeps running.
TEST(AiPlugin, AFailedCallOfAnyKindIsNotOkUntilACallSucceeds) {
    const std::string usage = "ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local";
    struct Case {
        const char* name;
        std::function<void(const Bus&, const ActionRegistry&)> call;
        std::string failed;  // the line while the provider fails
    } cases[] = {
        {"Ask",
         [](const Bus&, const ActionRegistry& actions) { EXPECT_FALSE((*actions.find("ai", "Ask"))(Json("Why?"))); },
         "not ok " + usage + " \u00b7 last error: ollama answered HTTP 500"},
        {"Recap",
         [](const Bus&, const ActionRegistry& actions) { EXPECT_FALSE((*actions.find("ai", "Recap"))(Json())); },
         "not ok " + usage + " \u00b7 last error: ollama answered HTTP 500"},
        {"chat answer",
         [](const Bus& bus, const ActionRegistry&) {
             bus_publish(bus, Json{{"type", "chat.command"}, {"source", "chatbot"}, {"text", "Why?"}});
         },
         "not ok " + usage + " \u00b7 last error: ollama answered HTTP 500"},
        // A failed recap at a game end shows its error alone, as it always has.
        {"recap at the game end",
         [](const Bus& bus, const ActionRegistry&) {
             bus_publish(bus, Json{{"type", "game.end"}, {"source", "core"}, {"title", "Celeste"}});
         },
         "not ok ollama answered HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site(FakeSite::Scheme::Http);
        site.set_route("/api/chat", FakeReply(500));
        peers::TempFolder dir("ai-failed");
        Json settings = provider_settings("ollama", site.base_url());
        settings["chat"] = true;
        ::testing::internal::CaptureStderr();
        auto [bus, actions, stop] = start_ai(dir, settings);
        ASSERT_TRUE(stop) << stop.error();

        c.call(bus, actions);
        EXPECT_TRUE(peers::wait_until([&] { return status_of(bus) == c.failed; })) << status_of(bus);

        site.set_route("/api/chat", ollama_reply("Because."));
        auto answer = (*actions.find("ai", "Ask"))(Json("And now?"));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(status_of(bus).starts_with("ok ollama/qwen2.5vl \u00b7 1 call \u00b7 ")) << status_of(bus);
        EXPECT_TRUE(status_of(bus).ends_with(" ms \u00b7 local")) << status_of(bus);
        (*stop)();
        ::testing::internal::GetCapturedStderr();
    }
}

// A provider that nobody listens for fails with the HTTP client's own words.
TEST(AiPlugin, AProviderAtAClosedPortIsNotOk) {
    peers::TempFolder dir("ai-closed");
    Json settings = provider_settings("ollama", "http://127.0.0.1:" + std::to_string(peers::free_port()));
    settings["chat"] = true;
    auto [bus, actions, stop] = start_ai(dir, settings);
    ASSERT_TRUE(stop) << stop.error();
    auto answer = (*actions.find("ai", "Ask"))(Json("Anyone there?"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(status_of(bus),
              "not ok ollama/qwen2.5vl \u00b7 0 calls \u00b7 0 ms \u00b7 local \u00b7 last error: " + answer.error());
    (*stop)();
}

}  // namespace
