// The provider call against a recording stand-in over real HTTP: the exact request of each
// provider, the reading of its replies, the usage counters and price, one call at a time, and the
// JSON object found in a model's answer.
#include <gtest/gtest.h>

#include <thread>

#include "ai_fixture.h"
#include "peers/env_guard.h"
#include "peers/http_client.h"
#include "peers/wait_until.h"
#include "text/unicode.h"

using namespace quorrel;
using namespace quorrel::testing_ai;
using namespace std::chrono_literals;

namespace {

// The headers the call itself chose, in order: curl's own (Host, User-Agent, Accept,
// Content-Length) left out.
std::string own_headers(const FakeRequest& request) {
    std::string out;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = ascii_lower(name);
        if (lower == "host" || lower == "user-agent" || lower == "accept" || lower == "content-length") continue;
        out += name + ": " + value + "\n";
    }
    return out;
}

struct RequestCase {
    const char* name;
    const char* provider;
    std::string base_suffix;  // appended to the fake's address
    const char* key;
    const char* image;
    AiReplyFormat format;
    const char* path;
    const char* headers;
    const char* body;
};

TEST(AiProvider, SendsEachProvidersRequestExactly) {
    // Ollama is asked for its JSON mode only by a caller that reads JSON (the screen reader); a
    // recap or a chat answer asked in JSON mode comes back as a JSON object or as white space.
    const RequestCase cases[] = {
        {"ollama json", "ollama", "//", "secret", "", AiReplyFormat::Json, "/api/chat",
         "Content-Type: application/json\n",
         R"({"model":"qwen2.5vl","stream":false,"format":"json","options":{"temperature":0},"messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}]})"},
        {"ollama picture json", "ollama", "", "", "QUJD", AiReplyFormat::Json, "/api/chat",
         "Content-Type: application/json\n",
         R"({"model":"qwen2.5vl","stream":false,"format":"json","options":{"temperature":0},"messages":[{"role":"system","content":"S"},{"role":"user","content":"U","images":["QUJD"]}]})"},
        {"ollama text", "ollama", "", "", "", AiReplyFormat::Text, "/api/chat", "Content-Type: application/json\n",
         R"({"model":"qwen2.5vl","stream":false,"options":{"temperature":0},"messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}]})"},
        {"openai no key", "openai-compatible", "/v1/", "", "", AiReplyFormat::Text, "/v1/chat/completions",
         "Content-Type: application/json\n",
         R"({"model":"gpt-4o-mini","max_tokens":400,"temperature":0,"messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}]})"},
        {"openai picture json", "openai-compatible", "/v1", "sk-1", "QUJD", AiReplyFormat::Json,
         "/v1/chat/completions", "Content-Type: application/json\nAuthorization: Bearer sk-1\n",
         R"({"model":"gpt-4o-mini","max_tokens":400,"temperature":0,"messages":[{"role":"system","content":"S"},{"role":"user","content":[{"type":"text","text":"U"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}}]}]})"},
        {"anthropic empty key", "anthropic", "", "", "", AiReplyFormat::Text, "/v1/messages",
         "Content-Type: application/json\nx-api-key: \nanthropic-version: 2023-06-01\n",
         R"({"model":"claude-haiku-5-5","max_tokens":400,"system":"S","messages":[{"role":"user","content":"U"}]})"},
        {"anthropic picture json", "anthropic", "/", "ak", "QUJD", AiReplyFormat::Json, "/v1/messages",
         "Content-Type: application/json\nx-api-key: ak\nanthropic-version: 2023-06-01\n",
         R"({"model":"claude-haiku-5-5","max_tokens":400,"system":"S","messages":[{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"QUJD"}},{"type":"text","text":"U"}]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site(FakeSite::Scheme::Http);
        site.set_json(c.path, "{}");
        auto state = make_state(provider_settings(c.provider, site.base_url() + c.base_suffix, c.key));
        auto answer = ai_call_provider(*state, "S", "U", c.image, 400, c.format);
        ASSERT_TRUE(answer) << answer.error();
        auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, c.path);
        EXPECT_EQ(own_headers(requests[0]), c.headers);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST(AiProvider, DefaultsAndRefusals) {
    auto ollama = ai_build_provider_request(Json{{"provider", "ollama"}}, "S", "U", "", 1, AiReplyFormat::Text);
    ASSERT_TRUE(ollama);
    EXPECT_EQ(ollama->url, "http://127.0.0.1:11434/api/chat");
    auto openai = ai_build_provider_request(Json{{"provider", "openai-compatible"}, {"baseUrl", ""}}, "S", "U", "", 1,
                                            AiReplyFormat::Text);
    EXPECT_EQ(openai->url, "https://api.openai.com/v1/chat/completions");
    auto anthropic = ai_build_provider_request(Json{{"provider", "anthropic"}, {"model", " "}}, "S", "U", "", 1,
                                               AiReplyFormat::Text);
    EXPECT_EQ(anthropic->url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(anthropic->body["model"], " ");

    auto unknown = ai_build_provider_request(Json{{"provider", "Anthropic"}}, "S", "U", "", 1, AiReplyFormat::Text);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown AI provider \"Anthropic\"");
    EXPECT_EQ(ai_normalise_provider(Json("Anthropic")), "ollama");
    EXPECT_EQ(ai_normalise_provider(Json(3)), "ollama");
    EXPECT_EQ(ai_normalise_provider(Json("openai-compatible")), "openai-compatible");

    // A key with a line break or another control character: nothing is sent, and the key is not told.
    FakeSite site(FakeSite::Scheme::Http);
    for (const char* key : {"sk-abc\r\nX-Evil: 1", "sk-abc\x01", "sk-abc\x7f"}) {
        auto state = make_state(provider_settings("anthropic", site.base_url(), key));
        auto answer = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().find("sk-abc"), std::string::npos) << answer.error();
        EXPECT_FALSE(state->request_in_flight.load());
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST(AiProvider, ReadsRepliesOfEachProvider) {
    struct Case {
        const char* provider;
        const char* reply;
        const char* text;
        uint64_t in;
        uint64_t out;
    } cases[] = {
        {"anthropic",
         R"({"content":[{"type":"text","text":"Gold "},{"type":"tool_use","text":"no"},{"type":"text","text":"2."}],"usage":{"input_tokens":7,"output_tokens":3}})",
         "Gold 2.", 7, 3},
        {"anthropic", R"({"content":"x","usage":{"input_tokens":12.0,"output_tokens":-1}})", "", 0, 0},
        {"ollama", R"({"message":{"content":"hi"},"prompt_eval_count":4,"eval_count":2})", "hi", 4, 2},
        {"ollama", R"({"message":{"content":5},"prompt_eval_count":1e2})", "", 0, 0},
        {"openai-compatible",
         R"({"choices":[{"message":{"content":"a"}},{"message":{"content":"b"}}],"usage":{"prompt_tokens":9,"completion_tokens":8}})",
         "a", 9, 8},
        {"openai-compatible", R"({"choices":[],"usage":{"prompt_tokens":1000,"completion_tokens":500}})", "", 1000,
         500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ProviderReply reply = ai_read_provider_reply(c.provider, *json_parse(c.reply));
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.input_tokens, c.in);
        EXPECT_EQ(reply.output_tokens, c.out);
    }
}

// The reason in an error reply is shown on the card, in a notice and on standard error: one line of
// valid UTF-8, at most 200 characters, never the API key.
TEST(AiProvider, TheProvidersReasonIsMadeSafeToShow) {
    const std::string long_reason(250, 'x');
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string body;
        std::string key;
        std::string reason;
    } cases[] = {
        {"ollama", R"({"error":"model 'qwen2.5vl' not found, try pulling it first"})", "",
         "model 'qwen2.5vl' not found, try pulling it first"},
        {"openai-compatible and anthropic", R"({"type":"error","error":{"type":"x","message":"overloaded"}})", "",
         "overloaded"},
        {"controls fold to one blank", R"({"error":"  line one\r\n\tline\u001b[31m two\u0085\u2028end\u202e "})", "",
         "line one line [31m two end"},
        {"bad UTF-8 is no JSON", "{\"error\":\"bad \xC3\x28 byte\"}", "", ""},
        {"cut to 200 characters", R"({"error":")" + long_reason + R"("})", "", std::string(199, 'x') + ellipsis},
        {"cut counts characters",
         R"({"error":")" + std::string(100, 'a') + std::string(150, ' ') + "\xC3\xA9" + std::string(150, 'b') + R"("})",
         "", std::string(100, 'a') + " \xC3\xA9" + std::string(97, 'b') + ellipsis},
        {"the key is masked", R"({"error":{"message":"key sk-live-123 refused; sk-live-123 again"}})", "sk-live-123",
         "key *** refused; *** again"},
        {"a key set with blanks around it", R"({"error":"key sk-live-123 refused"})", " sk-live-123\n",
         "key *** refused"},
        {"a key across the cut", R"({"error":")" + std::string(190, 'y') + R"( sk-live-1234567890"})",
         "sk-live-1234567890", std::string(190, 'y') + " ***"},
        {"not JSON", "Bad Gateway", "", ""},
        {"no error member", R"({"detail":"Not Found"})", "", ""},
        {"error of another type", R"({"error":404})", "", ""},
        {"message of another type", R"({"error":{"message":["a"]}})", "", ""},
        {"blank reason", R"({"error":" \n\t "})", "", ""},
        {"an array", R"([{"error":"x"}])", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ai_provider_error_reason(c.body, c.key), c.reason) << c.name;
}

TEST(AiProvider, PricesCallsByModel) {
    struct Case {
        const char* provider;
        const char* model;
        double cost;
    } cases[] = {
        {"anthropic", "claude-sonnet-4", 0.0105}, {"anthropic", "claude-HAIKU", 0},
        {"anthropic", "haiku-opus", 0.0035},      {"openai-compatible", "gpt-4o-mini", 0.00045},
        {"ollama", "claude-sonnet-4", 0},         {"openai-compatible", "gpt-5", 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(ai_call_cost(c.provider, c.model, 1000, 500), c.cost, 1e-12) << c.model;
}

TEST(AiProvider, CountsSuccessesOnlyAndAdmitsOneCallAtATime) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route(
        "/v1/messages",
        FakeReply(200, R"({"content":[{"type":"text","text":"ok"}],"usage":{"input_tokens":1000,"output_tokens":500}})")
            .delayed(800ms));
    Json settings = provider_settings("anthropic", site.base_url(), "k");
    settings["model"] = "claude-sonnet-4";
    auto state = make_state(settings);

    Result<std::string> first = make_error("not run");
    std::thread runner([&] { first = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text); });
    ASSERT_TRUE(peers::wait_until([&] { return site.count("/v1/messages") == 1; }));
    auto second = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text);
    runner.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another AI request is in flight");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "ok");
    EXPECT_EQ(site.count("/v1/messages"), 1u);
    EXPECT_EQ(state->usage.requests, 1u);
    EXPECT_GE(state->usage.last_latency_ms, 700u);
    EXPECT_NEAR(state->usage.cost_usd, 0.0105, 1e-12);

    site.set_route("/v1/messages", FakeReply(401, R"({"error":"no"})"));
    auto refused = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "anthropic answered HTTP 401: no");
    site.set_route("/v1/messages", FakeReply(200, "not json"));
    EXPECT_FALSE(ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text));
    EXPECT_EQ(state->usage.requests, 1u);
    EXPECT_NEAR(state->usage.cost_usd, 0.0105, 1e-12);
    EXPECT_FALSE(state->request_in_flight.load());
}

TEST(AiProvider, StopEndsACallAtOnce) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/api/chat", ollama_reply("late").delayed(20s));
    auto state = make_state(provider_settings("ollama", site.base_url()));
    Result<std::string> outcome = make_error("not run");
    const auto started = std::chrono::steady_clock::now();
    std::thread runner([&] { outcome = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text); });
    ASSERT_TRUE(peers::wait_until([&] { return site.count("/api/chat") == 1; }));
    state->stop.request_stop();
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(state->request_in_flight.load());
}

// A model served on this PC is usually set up as "http://localhost:11434": the call goes to it
// directly, whatever proxy the environment names (here one where nobody listens).
TEST(AiProvider, ALocalProviderNamedLocalhostIsCalledPastTheProxy) {
    FakeSite site(FakeSite::Scheme::Http);
    site.set_route("/api/chat", ollama_reply("a recap"));
    const std::string closed = "http://127.0.0.1:" + std::to_string(peers::free_port());
    peers::ProxyEverywhere proxied(closed);
    auto state = make_state(provider_settings("ollama", "http://localhost:" + std::to_string(site.port())));
    auto answer = ai_call_provider(*state, "S", "U", "", 400, AiReplyFormat::Text);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "a recap");
    EXPECT_EQ(site.count("/api/chat"), 1u);
}

TEST(AiProvider, FindsTheJsonObjectInAnAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        const char* found;  // compact JSON, or "none"
    } cases[] = {
        {"fenced json", "Sure:\n```JSON\n{\"a\": 1}\n```\nbye", R"({"a":1})"},
        {"after a fragment", "{not json} then {\"b\":2}", R"({"b":2})"},
        {"brace in a string", R"(x {"t":"a } b","n":{"m":1}} y)", R"({"t":"a } b","n":{"m":1}})"},
        {"never closed", R"({"outer": {"inner": 3} )", R"({"inner":3})"},
        {"fence without object", "```\nnothing\n``` {\"c\":3}", R"({"c":3})"},
        {"unclosed fence", "```json {\"d\":4}", R"({"d":4})"},
        {"escaped quote", R"({"q":"say \"}\" now"})", R"({"q":"say \"}\" now"})"},
        {"no brace", "no object here", "none"},
        {"only an array", "[1, 2]", "none"},
    };
    for (const auto& c : cases) {
        auto found = ai_extract_json(c.answer);
        EXPECT_EQ(found ? json_dump(*found) : "none", c.found) << c.name;
    }
}

TEST(AiProvider, LongAnswersStayCheap) {
    // Braces that never close, then an object past the first 64 KiB: not looked at.
    std::string opening(200000, '{');
    EXPECT_FALSE(ai_extract_json(opening + R"({"late":1})"));
    std::string quotes(100000, '"');
    EXPECT_FALSE(ai_extract_json("{" + quotes));
    EXPECT_EQ(json_dump(*ai_extract_json(std::string(1000, '{') + R"({"x":1})")), R"({"x":1})");
}

}  // namespace
