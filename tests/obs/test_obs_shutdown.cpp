// Ending the OBS session and single requests: nobody waits for an OBS that does not answer once
// the program or the caller is done with it.
#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "obs/obs_client.h"
#include "obs_test_support.h"
#include "peers/fake_obs_server.h"
#include "peers/silent_listener.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A request sent on another thread, with the time its answer took.
struct RequestInFlight {
    ObsRequestReply reply = make_error("not answered");
    Clock::duration took{};
    std::thread thread;

    RequestInFlight(const ObsClient& client, std::string type, std::stop_token cancel = {}) {
        thread = std::thread([this, &client, type, cancel] {
            auto begun = Clock::now();
            reply = obs_request(client, type, Json(), cancel);
            took = Clock::now() - begun;
        });
    }
    void join() { thread.join(); }
    ~RequestInFlight() {
        if (thread.joinable()) thread.join();
    }
};

TEST(ObsShutdown, StopAnswersWaitingRequestsAtOnceAndJoinsTheSession) {
    FakeObsServer server;
    server.answer("GetVersion", FakeObsAnswer{.reply = false});
    ObsClient client = obs_client_start(server.url(), "", true);
    ASSERT_TRUE(wait_connected(client));

    RequestInFlight waiting(client, "GetVersion");
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 1; }, 5s));
    auto stopping = Clock::now();
    obs_client_stop(client);
    EXPECT_LT(Clock::now() - stopping, 3s);
    EXPECT_TRUE(obs_wait_session_ended(client, 0));  // joined: already over
    waiting.join();
    ASSERT_FALSE(waiting.reply.ok());
    EXPECT_EQ(waiting.reply.error(), "OBS is not connected");
    EXPECT_LT(waiting.took, 5s);  // not the 8 s reply limit
    EXPECT_TRUE(server.wait_open_connections(0, 2s));

    // Every later request gets the same answer at once; a second stop is harmless.
    EXPECT_EQ(obs_request(client, "GetVersion", Json()).error(), "OBS is not connected");
    obs_client_stop(client);
}

TEST(ObsShutdown, ACancelledRequestEndsAtOnce) {
    FakeObsServer server;
    server.answer("SaveReplayBuffer", FakeObsAnswer{.reply = false});
    TestObsClient client(server.url(), "");
    ASSERT_TRUE(wait_connected(client));

    std::stop_source cancel;
    RequestInFlight waiting(client, "SaveReplayBuffer", cancel.get_token());
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 1; }, 5s));
    cancel.request_stop();
    waiting.join();
    ASSERT_FALSE(waiting.reply.ok());
    EXPECT_EQ(waiting.reply.error(), "OBS SaveReplayBuffer cancelled");
    EXPECT_LT(waiting.took, 5s);

    // Cancelled before it starts: no wait at all. The session goes on for everyone else.
    EXPECT_EQ(obs_request(client, "SaveReplayBuffer", Json(), cancel.get_token()).error(),
              "OBS SaveReplayBuffer cancelled");
    EXPECT_TRUE(obs_request(client, "GetCurrentProgramScene", Json()).ok());
}

TEST(ObsShutdown, StopEndsAHandshakeThatGetsNoAnswer) {
    peers::SilentListener silent;
    ObsClient client = obs_client_start("ws://127.0.0.1:" + std::to_string(silent.port()), "", true);
    ASSERT_TRUE(silent.wait_accepted(1));
    auto stopping = Clock::now();
    obs_client_stop(client);
    EXPECT_LT(Clock::now() - stopping, 2s);  // the handshake's own limit is 5 s
}

TEST(ObsShutdown, HostNamesAreLookedUpAndSettingsChangesEndTheAttempt) {
    FakeObsServer server;
    TestObsClient client("ws://localhost:" + std::to_string(server.port()), "");
    ASSERT_TRUE(wait_connected(client));

    // New settings while the next attempt hangs in its handshake: it ends at once and the new
    // settings take over.
    peers::SilentListener silent;
    obs_configure(client, "ws://127.0.0.1:" + std::to_string(silent.port()), "", true);
    ASSERT_TRUE(silent.wait_accepted(1));
    auto changed = Clock::now();
    obs_configure(client, server.url(), "", true);
    ASSERT_TRUE(server.wait_identified(2, 4s));
    EXPECT_LT(Clock::now() - changed, 4s);
    EXPECT_TRUE(wait_connected(client));
}

}  // namespace
}  // namespace quorrel
