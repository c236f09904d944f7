// The OBS client against the fake obs-websocket 5 server: identification, requests, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "obs/obs_client.h"
#include "obs_test_support.h"
#include "peers/fake_obs_server.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

// The client holds a password, but the server's hello carries no challenge, so the Identify must
// go out without authentication.
TEST(ObsSession, IdentifyWithoutChallengeIsByteExact) {
    FakeObsServer server;
    TestObsClient client(server.url(), "a password nobody asked for");
    std::atomic<int> connected{0};
    // The connected event's data is an empty object.
    obs_on_event_forever(client, "connected", [&](Json data) {
        EXPECT_EQ(data, Json::object());
        EXPECT_TRUE(obs_is_connected(client));  // the status is set before the handlers run
        ++connected;
    });
    ASSERT_TRUE(wait_connected(client));
    // Waits until the Identify frame is recorded before reading texts().at(0).
    ASSERT_TRUE(server.wait_frames(1, 2s));
    // These are the same bytes obs_identify_message gives without a password.
    EXPECT_EQ(server.texts().at(0), R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":463}})");
    EXPECT_TRUE(wait_until([&] { return connected == 1; }, 2s));
}

TEST(ObsSession, IdentifyWithChallengeIsByteExact) {
    FakeObsServer server(FakeObsOptions{.password = "supersecretpassword"});
    TestObsClient client(server.url(), "supersecretpassword");
    ASSERT_TRUE(wait_connected(client)) << obs_status(client).error;
    // The expected authentication is the same string the protocol test gets from this password
    // with the example salt and challenge.
    EXPECT_EQ(server.texts().at(0),
              R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":463,)"
              R"("authentication":"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4="}})");
    EXPECT_EQ(obs_status(client).kind, ObsStatus::Kind::Connected);
}

TEST(ObsSession, HelloWithOnlyASaltSendsNoAuthentication) {
    // The hello gives a salt but no challenge, and the client then sends no authentication at all.
    FakeObsServer server(FakeObsOptions{
        .hello_text = R"({"op":0,"d":{"authentication":{"salt":"abc"},"rpcVersion":1}})"});
    TestObsClient client(server.url(), "pw");
    ASSERT_TRUE(wait_connected(client));
    EXPECT_EQ(server.texts().at(0), R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":463}})");
}

// A rejected Identify never reaches the identified state, so neither the connected nor the
// disconnected handler runs, and requests fail at once.
TEST(ObsSession, WrongPasswordGivesTheRejectedTextAndNoHandlerRuns) {
    FakeObsServer server(FakeObsOptions{.password = "right"});
    TestObsClient client(server.url(), "wrong");
    std::atomic<int> transitions{0};
    obs_on_event_forever(client, "connected", [&](Json) { ++transitions; });
    obs_on_event_forever(client, "disconnected", [&](Json) { ++transitions; });
    ASSERT_TRUE(wait_error(client));
    EXPECT_EQ(obs_status(client).error,
              "OBS rejected the password: copy it from OBS (Tools \xE2\x80\xBA WebSocket Server Settings \xE2\x80\xBA "
              "Show Connect Info) into Settings");
    EXPECT_EQ(server.identified(), 0u);
    EXPECT_EQ(transitions, 0);
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
}

TEST(ObsSession, ConcurrentRequestsEachGetTheirOwnReply) {
    FakeObsServer server;
    // Echo the request's number back, later numbers answered sooner, so replies arrive out of order.
    server.respond("Echo", [](const Json& d) {
        FakeObsAnswer answer;
        int n = d["requestData"]["n"].get<int>();
        answer.response_data = Json{{"n", n}};
        answer.delay = std::chrono::milliseconds(20 * (8 - n));
        return answer;
    });
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(wait_connected(client));

    std::vector<std::thread> threads;
    // Each slot starts as an error, so a thread that never assigned its slot still shows as a
    // failure.
    std::vector<ObsRequestReply> replies(8, ObsRequestReply(make_error("not run")));
    for (int n = 0; n < 8; ++n)
        threads.emplace_back([&, n] { replies[n] = obs_request(client, "Echo", Json{{"n", n}}); });
    for (auto& t : threads) t.join();
    for (int n = 0; n < 8; ++n) {
        ASSERT_TRUE(replies[n].ok()) << replies[n].error();
        EXPECT_EQ(replies[n].value(), (Json{{"n", n}}));
    }
    std::set<std::string> ids;
    for (const Json& d : server.requests()) ids.insert(d["requestId"].get<std::string>());
    // Eight concurrent callers still get eight distinct ids. Counting starts at 1 because this
    // client sent no request before these.
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(ObsSession, RequestReplyShapes) {
    FakeObsServer server;
    // An empty answer carries no responseData, which the client turns into an empty object.
    server.answer("NoData", FakeObsAnswer{});
    server.answer("Refused", FakeObsAnswer{.result = false, .code = 600, .comment = "No source was found by the name of `x`."});
    server.answer("Silent", FakeObsAnswer{.result = false, .code = 500});
    server.answer("Anonymous", FakeObsAnswer{.result = false, .code = 500, .include_request_type = false});
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(wait_connected(client));

    // The fake server answers this request on its own, without a configured answer, naming the
    // scene "Scene".
    ObsRequestReply scene = obs_request(client, "GetCurrentProgramScene", Json());
    ASSERT_TRUE(scene.ok()) << scene.error();
    EXPECT_EQ(scene->value("currentProgramSceneName", ""), "Scene");
    ObsRequestReply no_data = obs_request(client, "NoData", Json::object());
    ASSERT_TRUE(no_data.ok());
    EXPECT_EQ(no_data.value(), Json::object());
    EXPECT_EQ(obs_request(client, "Refused", Json()).error(), "No source was found by the name of `x`.");
    EXPECT_EQ(obs_request(client, "Silent", Json()).error(), "OBS Silent failed");
    // Without requestType in the response, the text falls back to the generic one, as in the
    // protocol test.
    EXPECT_EQ(obs_request(client, "Anonymous", Json()).error(), "OBS request failed");

    // The first request of the client's life has the id 1; null data sends no requestData.
    EXPECT_EQ(server.texts().at(1), R"({"op":6,"d":{"requestType":"GetCurrentProgramScene","requestId":"1"}})");
    // texts().at(0) is the Identify. An empty object, unlike null, does send requestData.
    EXPECT_EQ(server.texts().at(2), R"({"op":6,"d":{"requestType":"NoData","requestId":"2","requestData":{}}})");
}

// A disabled client never dials the server. Its requests fail without using up an id, so after
// enabling, the first request still gets "1".
TEST(ObsSession, NotConnectedFailsAtOnceWithoutTakingAnId) {
    FakeObsServer server;
    TestObsClient client(server.url(), "", /*enabled=*/false);
    EXPECT_EQ(obs_status(client).kind, ObsStatus::Kind::Off);
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
    EXPECT_EQ(server.connections(), 0u);

    obs_configure(client, server.url(), "", true);
    ASSERT_TRUE(wait_connected(client));
    ASSERT_TRUE(obs_request(client, "GetVersion", Json()).ok());
    EXPECT_EQ(server.requests().at(0)["requestId"], "1");
}

TEST(ObsSession, TimedOutRequestAndItsLateReplyIsDropped) {
    FakeObsServer server;
    // Slow's 8.3 s delay outlasts the client's 8 s request time-out. Next is sent at about 8 s and
    // answered at about 9 s, so Slow's late reply at about 8.3 s lands while Next waits and is
    // dropped by its id.
    server.answer("Slow", FakeObsAnswer{.response_data = Json{{"late", true}}, .delay = 8300ms});
    server.answer("Next", FakeObsAnswer{.response_data = Json{{"next", true}}, .delay = 1000ms});
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(wait_connected(client));
    EXPECT_EQ(obs_request(client, "Slow", Json()).error(), "OBS Slow timed out");
    // The late reply arrives while the next request waits and must not be taken for its answer.
    ObsRequestReply next = obs_request(client, "Next", Json());
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value(), (Json{{"next", true}}));
    EXPECT_TRUE(obs_is_connected(client));
}

TEST(ObsSession, WaitingRequestFailsWhenTheConnectionEnds) {
    struct Case {
        const char* name;
        std::function<void(FakeObsServer&)> end;
        bool status_is_disconnected;  // otherwise the WebSocket client's own error text
    };
    // Any close frame, even one without a code, leaves the status "disconnected". A dropped socket
    // leaves the WebSocket client's own error text.
    const Case cases[] = {
        {"close 1000", [](FakeObsServer& s) { s.close_connections(1000, "bye"); }, true},
        {"close without code", [](FakeObsServer& s) { s.close_connections(0, ""); }, true},
        {"close 4011", [](FakeObsServer& s) { s.close_connections(4011, "Kicked"); }, true},
        {"dropped socket", [](FakeObsServer& s) { s.drop_connections(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObsServer server;
        // This request is never answered, so only the end of the connection can release the
        // waiting call.
        server.answer("Never", FakeObsAnswer{.reply = false});
        TestObsClient client(server.url(), "");
        std::atomic<int> disconnected{0};
        std::atomic<bool> status_during_handler_connected{false};
        obs_on_event_forever(client, "disconnected", [&](Json) {
            status_during_handler_connected = obs_is_connected(client);
            ++disconnected;
        });
        ASSERT_TRUE(wait_connected(client));

        auto started = std::chrono::steady_clock::now();
        // Ends the connection only after the Identify and the request have both arrived, so the
        // end comes while obs_request is still waiting.
        std::thread ender([&] {
            server.wait_frames(2, 2s);  // Identify, then the request
            c.end(server);
        });
        ObsRequestReply reply = obs_request(client, "Never", Json());
        ender.join();
        EXPECT_EQ(reply.error(), "OBS disconnected");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 7s);  // not the 8 s time-out
        ASSERT_TRUE(wait_error(client));
        ObsStatus status = obs_status(client);
        if (c.status_is_disconnected)
            EXPECT_EQ(status.error, "disconnected");
        else
            EXPECT_FALSE(status.error.empty());
        // Writes the status text into the test report, so the unchecked dropped-socket text can
        // still be read there.
        RecordProperty(std::string("status_") + (c.status_is_disconnected ? "closed" : "dropped"), status.error);
        EXPECT_EQ(disconnected, 1);
        // The disconnected handler runs while the status still reads connected.
        EXPECT_TRUE(status_during_handler_connected);
    }
}

TEST(ObsSession, BadUrlTexts) {
    struct Case {
        const char* url;
        const char* text;
    };
    const Case cases[] = {
        // The status is shown in a window that is often on stream: scheme and host only.
        {"no url at all", "bad OBS url: write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)"},
        {"ws//secret", "bad OBS url: write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)"},
        {"ws://user:secret@obs.lan:4455/?password=secret word",
         "bad OBS url ws://obs.lan:4455: write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)"},
        // Typed as OBS's Connect Info shows it.
        {"obs:4455",
         "bad OBS url: ws:// is missing; write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)"},
        {"ws://host.invalid.:4455", nullptr},  // the resolver's own text, whatever it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Each case gets its own client, which its destructor stops before the next case starts.
        TestObsClient client(c.url, "");
        // The longer limit leaves time for the resolver to fail on the last case.
        ASSERT_TRUE(wait_error(client, 10s));
        if (c.text != nullptr) EXPECT_EQ(obs_status(client).error, c.text);
        else EXPECT_FALSE(obs_status(client).error.empty());
    }
}

}  // namespace
}  // namespace quorrel
