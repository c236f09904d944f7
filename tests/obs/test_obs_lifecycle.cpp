// Reconnection, settings changes, stopping and event handlers of the OBS client.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

#include "obs/obs_client.h"
#include "obs_test_support.h"
#include "peers/fake_obs_server.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 with nobody listening (bound, then released).
uint16_t closed_port() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// Watches the status until `until` holds, recording whether any other status than `allowed`
// showed after the first error.
bool error_stays(const ObsClient& client, const std::string& allowed, const std::function<bool()>& until) {
    bool steady = true;
    bool done = wait_until(
        [&] {
            ObsStatus status = obs_status(client);
            if (status.kind != ObsStatus::Kind::Error || status.error != allowed) steady = false;
            return until();
        },
        20s);
    return done && steady;
}

TEST(ObsLifecycle, ErrorTextStaysThroughRetriesWhenObsIsNotRunning) {
    TestObsClient client("ws://127.0.0.1:" + std::to_string(closed_port()), "");
    ASSERT_TRUE(wait_error(client));
    const std::string text = "OBS is not running or its WebSocket server is off";
    EXPECT_EQ(obs_status(client).error, text);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(error_stays(client, text, [&] { return std::chrono::steady_clock::now() - started > 6s; }));
}

TEST(ObsLifecycle, RejectedPasswordTextStaysThroughRetries) {
    FakeObsServer server(FakeObsOptions{.password = "right"});
    TestObsClient client(server.url(), "wrong");
    ASSERT_TRUE(wait_error(client));
    const std::string text = obs_status(client).error;
    EXPECT_NE(text.find("OBS rejected the password"), std::string::npos);
    // The second attempt comes after the 5 s wait, and the text shows throughout.
    EXPECT_TRUE(error_stays(client, text, [&] { return server.connections() >= 2 && server.open_connections() == 0; }));
    EXPECT_EQ(server.identified(), 0u);
}

TEST(ObsLifecycle, ConfigureReconnectsAtOnce) {
    FakeObsServer first;
    FakeObsServer second(FakeObsOptions{.password = "two"});
    TestObsClient client(first.url(), "");
    std::atomic<int> connected{0}, disconnected{0};
    obs_on_event_forever(client, "connected", [&](Json) { ++connected; });
    obs_on_event_forever(client, "disconnected", [&](Json) { ++disconnected; });
    ASSERT_TRUE(wait_connected(client));

    // New settings: the live connection ends with a close frame and the new one starts without
    // the 5 s wait (asserted loosely: well before the wait could have ended).
    auto changed = std::chrono::steady_clock::now();
    obs_configure(client, second.url(), "two", true);
    ASSERT_TRUE(second.wait_identified(1, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - changed, 4s);
    EXPECT_TRUE(first.wait_open_connections(0, 2s));
    ASSERT_TRUE(wait_connected(client));
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(connected, 2);

    // Unchanged values still reconnect.
    obs_configure(client, second.url(), "two", true);
    EXPECT_TRUE(second.wait_identified(2, 4s));

    // Turned off: the connection ends and the status reads Off.
    obs_configure(client, second.url(), "two", false);
    EXPECT_TRUE(wait_until([&] { return obs_status(client).kind == ObsStatus::Kind::Off; }, 2s));
    EXPECT_TRUE(second.wait_open_connections(0, 2s));
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
}

TEST(ObsLifecycle, StopEndsTheThreadQuickly) {
    struct Case {
        const char* name;
        bool connected;
        bool enabled;
    };
    const Case cases[] = {{"while connected", true, true}, {"while waiting to retry", false, true}, {"while off", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObsServer server;
        std::string url = c.connected ? server.url() : "ws://127.0.0.1:" + std::to_string(closed_port());
        ObsClient client = obs_client_start(url, "", c.enabled);
        if (c.connected) ASSERT_TRUE(wait_connected(client));
        else if (c.enabled) ASSERT_TRUE(wait_error(client));
        else std::this_thread::sleep_for(300ms);  // inside the idle wait

        auto stopped = std::chrono::steady_clock::now();
        obs_client_stop(client);
        // The target is about 200 ms; the bound is loose so a busy machine does not fail it.
        EXPECT_TRUE(obs_wait_session_ended(client, 2000));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
        if (c.connected) {
            EXPECT_TRUE(server.wait_open_connections(0, 2s));
        }
    }
}

TEST(ObsLifecycle, EventsReachHandlersWithTheirData) {
    FakeObsServer server;
    TestObsClient client(server.url(), "");
    std::mutex mutex;
    std::vector<Json> seen;
    auto record = [&](Json data) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(data));
    };
    ObsListener a = obs_on_event(client, "CurrentProgramSceneChanged", record);
    ObsListener b = obs_on_event(client, "CurrentProgramSceneChanged", record);  // same handler twice: two calls
    ASSERT_TRUE(wait_connected(client));

    server.push_event("CurrentProgramSceneChanged", Json{{"sceneName", "Game"}});
    server.push_event("CurrentProgramSceneChanged", Json());  // eventData null
    server.push_event("CurrentProgramSceneChanged");          // no eventData
    server.push_text(R"({"op":5,"d":{"eventType":7}})");      // ignored
    server.push_text("not json");                             // ignored
    server.push_text(R"({"op":5.5,"d":{"eventType":"CurrentProgramSceneChanged"}})");  // ignored
    server.push_event("Unheard", Json{{"x", 1}});  // nobody listens: nothing happens
    ObsListener marker = obs_on_event(client, "Marker", [&](Json) { record(Json("marker")); });
    server.push_event("Marker");
    ASSERT_TRUE(wait_until([&] { std::lock_guard lock(mutex); return !seen.empty() && seen.back() == "marker"; }, 3s));

    std::lock_guard lock(mutex);
    const std::vector<Json> expected = {Json{{"sceneName", "Game"}}, Json{{"sceneName", "Game"}}, Json(), Json(),
                                        Json::object(), Json::object(), Json("marker")};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(obs_is_connected(client));
}

TEST(ObsLifecycle, ReleasedListenersAreGoneAfterRestarts) {
    FakeObsServer server;
    TestObsClient client(server.url(), "");
    std::atomic<int> forever_calls{0}, plugin_calls{0};
    obs_on_event_forever(client, "ReplayBufferSaved", [&](Json) { ++forever_calls; });
    ASSERT_TRUE(wait_connected(client));

    // A plugin started and stopped three times, then started once more.
    for (int i = 0; i < 3; ++i) {
        ObsListener listener = obs_on_event(client, "ReplayBufferSaved", [&](Json) { ++plugin_calls; });
    }
    ObsListener live = obs_on_event(client, "ReplayBufferSaved", [&](Json) { ++plugin_calls; });
    server.push_event("ReplayBufferSaved", Json{{"savedReplayPath", "/tmp/r.mkv"}});
    ASSERT_TRUE(wait_until([&] { return forever_calls == 1; }, 3s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(plugin_calls, 1);

    live.release();
    live.release();  // twice is harmless
    server.push_event("ReplayBufferSaved");
    ASSERT_TRUE(wait_until([&] { return forever_calls == 2; }, 3s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(plugin_calls, 1);

    // A moved listener keeps its handler; the moved-from one releases nothing.
    ObsListener moved_from = obs_on_event(client, "ReplayBufferSaved", [&](Json) { ++plugin_calls; });
    ObsListener moved_to = std::move(moved_from);
    moved_from.release();
    server.push_event("ReplayBufferSaved");
    ASSERT_TRUE(wait_until([&] { return forever_calls == 3; }, 3s));
    EXPECT_TRUE(wait_until([&] { return plugin_calls == 2; }, 1s));
}

TEST(ObsLifecycle, ReleaseWaitsForARunningHandlerAndSelfReleaseWorks) {
    FakeObsServer server;
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(wait_connected(client));

    // Released from another thread while the handler runs: release returns after the call ends.
    std::atomic<bool> in_handler{false}, handler_done{false};
    ObsListener slow = obs_on_event(client, "Slow", [&](Json) {
        in_handler = true;
        std::this_thread::sleep_for(300ms);
        handler_done = true;
    });
    server.push_event("Slow");
    ASSERT_TRUE(wait_until([&] { return in_handler.load(); }, 3s));
    slow.release();
    EXPECT_TRUE(handler_done);

    // A handler that releases itself, and one that throws, leave the session running.
    std::atomic<int> self_calls{0};
    auto self = std::make_shared<ObsListener>();
    *self = obs_on_event(client, "Once", [&, self](Json) {
        ++self_calls;
        self->release();
    });
    obs_on_event_forever(client, "Throws", [](Json) { throw std::runtime_error("handler failed"); });
    server.push_event("Throws");
    server.push_event("Once");
    server.push_event("Once");
    ObsRequestReply reply = obs_request(client, "GetCurrentProgramScene", Json());
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(self_calls, 1);
    EXPECT_TRUE(obs_is_connected(client));
    self.reset();
}

TEST(ObsLifecycle, RequestsQueuedBeforeIdentifiedAreNeverSent) {
    FakeObsServer server(FakeObsOptions{.send_identified = false});
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(server.wait_identified(1, 3s));
    // The client does not count as connected, so a request fails at once and nothing is sent.
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(obs_status(client).kind, ObsStatus::Kind::Connecting);
}

}  // namespace
}  // namespace quorrel
