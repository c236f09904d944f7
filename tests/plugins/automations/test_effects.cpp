// Each action type against recording effects: the exact requests and bodies, and every error text.
#include <gtest/gtest.h>

#include <map>

#include "plugins/automations/effects.h"

using namespace quorrel;

namespace {

// Stands in for every outside effect an action can have: OBS requests, HTTP posts, the clock and
// counter saving. It records each call in order so a test can compare the exact requests and
// bodies. OBS replies are looked up by request type and default to a successful empty object;
// posts all return post_reply.
struct Recorder {
    std::vector<std::pair<std::string, std::string>> obs;  // type, compact data ("null" for none)
    std::map<std::string, ObsRequestReply> obs_replies;    // by type; default: success {}
    std::vector<std::tuple<std::string, std::string, PostTarget>> posts;
    // Every post gets this outcome until a test changes it. 204 counts as success here, while 302,
    // 404 and 500 are reported as failures below.
    PostOutcome post_reply = uint16_t(204);
    // Milliseconds returned by clock. The webhook tests move it forward to step past the
    // one-per-second limit, and back to show that a clock going backwards still counts as no time
    // passed.
    uint64_t now = 100000;
    // Each counters object passed to save_counters, in order. Every counter action saves once, so
    // five counter runs give five entries.
    std::vector<Json> saves;

    // The lambdas capture this, so the Recorder must outlive the returned effects. Changes to
    // obs_replies or post_reply made after this call still reach them, which the tests rely on.
    AutomationEffects effects() {
        AutomationEffects fx;
        fx.obs_request = [this](const std::string& type, const Json& data) -> ObsRequestReply {
            // A request sent with no data dumps as "null". That tells GetReplayBufferStatus and
            // SaveReplayBuffer (null) apart from a CreateRecordChapter without a name ({}).
            obs.emplace_back(type, json_dump(data));
            auto it = obs_replies.find(type);
            return it == obs_replies.end() ? ObsRequestReply(Json::object()) : it->second;
        };
        fx.post = [this](const std::string& url, const std::string& body, PostTarget target) {
            posts.emplace_back(url, body, target);
            return post_reply;
        };
        fx.clock = [this] { return now; };
        fx.save_counters = [this](const Json& c) { saves.push_back(c); };
        // Error lines are dropped here; these tests read the error text that run returns.
        fx.error_log = [](const std::string&) {};
        return fx;
    }
};

// A fixed event whose title "Ace" is what {title} expands to. Its text can be left out, left empty
// or set, because the webhook's default body differs for each.
Event make_event(std::optional<std::string> text = std::nullopt) {
    Event e;
    e.id = 9;
    e.type = "win";
    e.source = "cs2";
    e.at = 1;
    e.title = "Ace";
    e.text = std::move(text);
    return e;
}

// Parses the action, runs it and turns the result into a string: an empty string means success,
// anything else is the error text. game fills {game} and defaults to "CS2".
std::string run(AutomationEffects& fx, const char* action, const Event& e = make_event(), const std::string& game = "CS2") {
    return automations_run_action(fx, Json::parse(action), e, game).value_or("");
}

}  // namespace

// {game} and {title} are expanded in scene, source, text and chapter names. obs.source first asks
// for the item id and passes the returned 12 to SetSceneItemEnabled. obs.replay checks the buffer
// status before saving. A chapter with an empty name is sent as {}, the same as one with no name.
TEST(AutomationsActions, ObsRequestsAreByteExact) {
    Recorder r;
    auto fx = r.effects();
    EXPECT_EQ(run(fx, R"({"type":"obs.scene","scene":"{game} cam"})"), "");
    // This must be set before the obs.source action runs, because that action uses the returned id
    // in its second request.
    r.obs_replies.insert_or_assign("GetSceneItemId", ObsRequestReply(Json{{"sceneItemId", 12}}));
    EXPECT_EQ(run(fx, R"({"type":"obs.source","scene":"S","source":"{title}","visible":false})"), "");
    EXPECT_EQ(run(fx, R"({"type":"obs.text","input":"T","text":"{title} in {game}"})"), "");
    r.obs_replies.insert_or_assign("GetReplayBufferStatus", ObsRequestReply(Json{{"outputActive", true}}));
    EXPECT_EQ(run(fx, R"({"type":"obs.replay"})"), "");
    EXPECT_EQ(run(fx, R"({"type":"obs.record.chapter"})"), "");
    EXPECT_EQ(run(fx, R"({"type":"obs.record.chapter","name":"{game}"})"), "");
    EXPECT_EQ(run(fx, R"({"type":"obs.record.chapter","name":""})"), "");
    using P = std::pair<std::string, std::string>;
    std::vector<P> expected = {
        {"SetCurrentProgramScene", R"({"sceneName":"CS2 cam"})"},
        {"GetSceneItemId", R"({"sceneName":"S","sourceName":"Ace"})"},
        {"SetSceneItemEnabled", R"({"sceneName":"S","sceneItemId":12,"sceneItemEnabled":false})"},
        {"SetInputSettings", R"({"inputName":"T","inputSettings":{"text":"Ace in CS2"},"overlay":true})"},
        {"GetReplayBufferStatus", "null"},
        {"SaveReplayBuffer", "null"},
        {"CreateRecordChapter", "{}"},
        {"CreateRecordChapter", R"({"chapterName":"CS2"})"},
        {"CreateRecordChapter", "{}"},
    };
    EXPECT_EQ(r.obs, expected);
}

// A failed status or an error reply ends the action before its second request. outputActive given
// as the string "true" counts as not running, just as false does.
TEST(AutomationsActions, ObsFailuresStopTheAction) {
    Recorder r;
    auto fx = r.effects();
    r.obs_replies.insert_or_assign("GetReplayBufferStatus", ObsRequestReply(Json{{"outputActive", false}}));
    EXPECT_EQ(run(fx, R"({"type":"obs.replay"})"), "the OBS replay buffer is not running");
    r.obs_replies.insert_or_assign("GetReplayBufferStatus", ObsRequestReply(Json{{"outputActive", "true"}}));
    EXPECT_EQ(run(fx, R"({"type":"obs.replay"})"), "the OBS replay buffer is not running");
    r.obs_replies.insert_or_assign("GetSceneItemId", ObsRequestReply(make_error("No scene items were found in scene `S` with the name `x`.")));
    EXPECT_EQ(run(fx, R"({"type":"obs.source","scene":"S","source":"x","visible":true})"),
              "No scene items were found in scene `S` with the name `x`.");
    r.obs_replies.insert_or_assign("SetCurrentProgramScene", ObsRequestReply(make_error("OBS is not connected")));
    EXPECT_EQ(run(fx, R"({"type":"obs.scene","scene":"BRB"})"), "OBS is not connected");
    // No follow-up request was sent after any of the failures above.
    for (const auto& [type, data] : r.obs) {
        EXPECT_NE(type, "SaveReplayBuffer");
        EXPECT_NE(type, "SetSceneItemEnabled");
    }
    // Action types are compared case-sensitively. An action that is a bare string rather than an
    // object has no type, so the message ends with an empty name.
    EXPECT_EQ(run(fx, R"({"type":"obs.Scene"})"), "unknown action obs.Scene");
    EXPECT_EQ(run(fx, R"("obs.scene")"), "unknown action ");
}

// A counter with no add goes up by 1, and add may be fractional or negative. A new name is
// appended after the existing keys, and a {title} placeholder in the name is stored literally
// rather than expanded.
TEST(AutomationsActions, CountersAddAndKeepTheirOrder) {
    Recorder r;
    auto fx = r.effects();
    fx.counters = Json::parse(R"({"kills":2})");
    EXPECT_EQ(run(fx, R"({"type":"counter","name":"deaths"})"), "");
    EXPECT_EQ(run(fx, R"({"type":"counter","name":"kills","add":0.5})"), "");
    // kills goes from 2 to 2.5 here. After the next +0.5 it reaches 3, which dumps as the integer
    // 3.
    EXPECT_EQ(json_dump(fx.counters), R"({"kills":2.5,"deaths":1})");
    EXPECT_EQ(run(fx, R"({"type":"counter","name":"kills","add":0.5})"), "");
    EXPECT_EQ(run(fx, R"({"type":"counter","name":"lost","add":-1})"), "");
    EXPECT_EQ(run(fx, R"({"type":"counter","name":"{title}"})"), "");
    EXPECT_EQ(json_dump(fx.counters), R"({"kills":3,"deaths":1,"lost":-1,"{title}":1})");
    ASSERT_EQ(r.saves.size(), 5u);
    EXPECT_EQ(r.saves.back(), fx.counters);
}

// At most one webhook is sent per 1000 ms, counted from the last send. The default body is
// {"content": title}, or "title: text" whenever the event has text, even empty text. A string body
// is sent as it is, unexpanded. In an object body the strings are expanded and numbers and
// booleans are kept. The URL is expanded too.
TEST(AutomationsActions, WebhookBodiesAndLimit) {
    Recorder r;
    auto fx = r.effects();
    const char* hook = R"({"type":"webhook","url":"https://example.com/h"})";
    EXPECT_EQ(run(fx, hook, make_event()), "");
    EXPECT_EQ(run(fx, hook, make_event()), "webhook skipped: max 1 per second");
    r.now += 999;
    EXPECT_EQ(run(fx, hook, make_event()), "webhook skipped: max 1 per second");
    r.now += 1;  // 1000 ms after the one that was sent
    EXPECT_EQ(run(fx, hook, make_event("3 kills")), "");
    r.now += 1000;
    EXPECT_EQ(run(fx, hook, make_event("")), "");
    r.now += 1000;
    EXPECT_EQ(run(fx, R"({"type":"webhook","url":"https://example.com/h","body":"{title}"})"), "");
    r.now += 1000;
    EXPECT_EQ(run(fx, R"({"type":"webhook","url":"https://{game}.example/h","body":{"content":"{game}: {title}","n":1,"b":true}})"), "");
    // Five posts: the two calls skipped by the limit sent nothing.
    ASSERT_EQ(r.posts.size(), 5u);
    EXPECT_EQ(std::get<1>(r.posts[0]), R"({"content":"Ace"})");
    EXPECT_EQ(std::get<1>(r.posts[1]), R"({"content":"Ace: 3 kills"})");
    EXPECT_EQ(std::get<1>(r.posts[2]), R"({"content":"Ace: "})");
    EXPECT_EQ(std::get<1>(r.posts[3]), "{title}");
    EXPECT_EQ(std::get<0>(r.posts[4]), "https://CS2.example/h");
    EXPECT_EQ(std::get<1>(r.posts[4]), R"({"content":"CS2: Ace","n":1,"b":true})");
    EXPECT_EQ(std::get<2>(r.posts[4]), PostTarget::Webhook);

    // The expanded URL is checked again; a refused one sends nothing and does not move the limit.
    r.now += 1000;
    const uint64_t last = fx.last_webhook_ms;
    EXPECT_EQ(run(fx, R"({"type":"webhook","url":"https://{game}/"})", make_event(), "127.0.0.1"),
              "webhook must not point at this computer or the local network");
    EXPECT_EQ(run(fx, R"({"type":"webhook","url":"https://{game}/"})", make_event(), "a b"), "not a valid URL");
    EXPECT_EQ(fx.last_webhook_ms, last);

    // The clock going back counts as no time passed.
    r.now = last - 5000;
    EXPECT_EQ(run(fx, hook), "webhook skipped: max 1 per second");

    r.now = last + 10000;
    r.post_reply = uint16_t(302);
    // A redirect status is reported as a failure, the same way as 500.
    EXPECT_EQ(run(fx, hook), "webhook answered 302");
    r.now += 1000;
    r.post_reply = uint16_t(500);
    EXPECT_EQ(run(fx, hook), "webhook answered 500");
    r.now += 1000;
    // A transport error comes back as its own text, unwrapped.
    r.post_reply = make_error("Operation timed out after 5000 milliseconds with 0 bytes received");
    EXPECT_EQ(run(fx, hook), "Operation timed out after 5000 milliseconds with 0 bytes received");
    // A failed send still counts toward the limit.
    EXPECT_EQ(run(fx, hook), "webhook skipped: max 1 per second");
}

TEST(AutomationsActions, StreamBots) {
    Recorder r;
    auto fx = r.effects();
    EXPECT_EQ(run(fx, R"({"type":"firebot","list":"abc-1"})", make_event(), ""), "");
    EXPECT_EQ(run(fx, R"({"type":"streamerbot","action":"abc-1"})", make_event("3 kills"), "CS2"), "");
    ASSERT_EQ(r.posts.size(), 2u);
    EXPECT_EQ(std::get<0>(r.posts[0]), "http://127.0.0.1:7472/api/v1/effects/preset/abc-1");
    EXPECT_EQ(std::get<1>(r.posts[0]), R"({"args":{"title":"Ace","text":null,"event":"win","game":""}})");
    EXPECT_EQ(std::get<2>(r.posts[0]), PostTarget::ThisComputer);
    EXPECT_EQ(std::get<0>(r.posts[1]), "http://127.0.0.1:7474/DoAction");
    EXPECT_EQ(std::get<1>(r.posts[1]),
              R"({"action":{"id":"abc-1"},"args":{"title":"Ace","text":"3 kills","event":"win","game":"CS2"}})");
    // Stream-bot calls are not under the webhook limit.
    EXPECT_EQ(fx.last_webhook_ms, 0u);

    // An id with a space, or a placeholder, is refused before anything is posted, so the post
    // count stays at 2.
    EXPECT_EQ(run(fx, R"({"type":"firebot","list":"a b"})"), "firebot: list is not an id");
    EXPECT_EQ(run(fx, R"({"type":"streamerbot","action":"{title}"})"), "streamerbot: action is not an id");
    EXPECT_EQ(r.posts.size(), 2u);
    r.post_reply = uint16_t(404);
    EXPECT_EQ(run(fx, R"({"type":"firebot","list":"x"})"), "firebot answered 404");
    // Transport errors for the stream bots are wrapped with "is not answering on this PC". The
    // Streamer.bot message repeats the recorder's text naming port 7472, because the text comes
    // from the reply, not from the bot's own port.
    r.post_reply = make_error("Failed to connect to 127.0.0.1 port 7472");
    EXPECT_EQ(run(fx, R"({"type":"firebot","list":"x"})"),
              "firebot is not answering on this PC (Failed to connect to 127.0.0.1 port 7472)");
    EXPECT_EQ(run(fx, R"({"type":"streamerbot","action":"x"})"),
              "streamerbot is not answering on this PC (Failed to connect to 127.0.0.1 port 7472)");
}
