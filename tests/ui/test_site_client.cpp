// The website account calls against a local stand-in for the website, reached through
// QUORREL_SITE as the program reaches it: what each call sends, how each kind of answer ends, and
// how the shared state and the window's repaint handle follow.
#include <gtest/gtest.h>

#include <atomic>

#include "peers/env_guard.h"
#include "peers/fake_site.h"
#include "peers/http_client.h"
#include "peers/wait_until.h"
#include "platform/task_pool.h"
#include "ui/repaint.h"
#include "ui/site/site.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// The config path the fake site serves and the request target each call must carry.
const char* kPath = "/api/agent/config";

// Points QUORREL_SITE at a fake website and gives each test the shared state, job pool, repaint
// handle and notice channel the spawned calls report through.
class SiteClient : public ::testing::Test {
protected:
    // The override ends in two slashes so each test also shows that every trailing slash is
    // dropped from the base.
    void SetUp() override { m_env.set((m_site.base_url() + "//").c_str()); }

    // Built afresh on each call from the same members, so every spawned job writes into the one
    // m_state and reaches the same repaint counter and notice channel.
    SiteLink link() { return SiteLink{m_state, &m_jobs, m_repaint, m_notices}; }

    peers::EnvGuard m_env{"QUORREL_SITE"};
    FakeSite m_site;
    std::shared_ptr<SiteState> m_state = std::make_shared<SiteState>();
    std::atomic<int> m_repaints{0};
    // Counts repaint requests so a test can check that a finished call woke the window.
    std::shared_ptr<UiRepaint> m_repaint = std::make_shared<UiRepaint>([this] { ++m_repaints; });
    std::pair<Sender<std::string>, Receiver<std::string>> m_channel = make_channel<std::string>();
    // The receiving end stays in m_channel.second, where tests read the notices.
    Sender<std::string> m_notices = m_channel.first;
    // Declared last, so it is destroyed first, before the site, state and channel its jobs use.
    TaskPool m_jobs{TaskPool::Options{"site", 4, 16}};
};

}  // namespace

TEST_F(SiteClient, TheAddressLosesEveryEndSlashAndAnEmptyOverrideCounts) {
    // The SetUp base with its "//" dropped, then the path.
    EXPECT_EQ(site_agent_config_url(), m_site.base_url() + kPath);
    m_env.set("");
    // An empty override still counts as the base, leaving a bare path that can't be reached, so
    // the call ends with the no-answer text.
    EXPECT_EQ(site_agent_config_url(), kPath);
    Result<OverlayLook> call = site_request_agent_config("tok", std::nullopt);
    ASSERT_FALSE(call);
    EXPECT_TRUE(call.error().starts_with("The website did not answer: ")) << call.error();
    m_env.unset();
    // Only with the variable unset does the built-in product base apply.
    EXPECT_EQ(site_agent_config_url(), site_product_base() + kPath);
}

TEST_F(SiteClient, ALoadSendsTheBearerTokenAndReadsTheLook) {
    m_site.set_json(kPath, R"({"params": {"size": "xl", "style": "holo", "layout": "mini", "pos": "bl"}})");
    Result<OverlayLook> call = site_request_agent_config("tok-123", std::nullopt);
    ASSERT_TRUE(call) << call.error();
    // Size "xl" reads as 160; style, layout and pos pass through as sent.
    EXPECT_EQ(*call, (OverlayLook{"holo", "mini", "bl", 160}));
    auto requests = m_site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kPath);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
}

TEST_F(SiteClient, ASaveSendsTheParamsToMergeAndTheAnswerIsTheNewLook) {
    m_site.set_json(kPath, R"({"params": {"size": "120", "style": "comic", "layout": "hud", "pos": "tl"}})");
    // The save runs on the pool; busy clearing means the job has stored its result.
    site_spawn_sync(link(), "tok", site_look_params_json(OverlayLook{"comic", "hud", "tl", 120}));
    ASSERT_TRUE(peers::wait_until([&] { return !site_view(*m_state).busy; }));
    auto requests = m_site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Compared as parsed JSON so member order doesn't matter here; the offset check below covers
    // the one order that does.
    EXPECT_EQ(Json::parse(requests[0].body),
              Json::parse(R"({"params": {"size": "120", "style": "comic", "layout": "hud", "pos": "tl"}, "mode": "merge"})"));
    // Offset 1 is just after the opening brace, so params must be the first member, ahead of mode.
    EXPECT_EQ(requests[0].body.find("\"params\""), 1u) << "params come first: " << requests[0].body;
    SiteView view = site_view(*m_state);
    ASSERT_TRUE(view.look);
    // The new look comes from the PUT's own answer, with no separate load.
    EXPECT_EQ(*view.look, (OverlayLook{"comic", "hud", "tl", 120}));
    EXPECT_FALSE(view.error);
    EXPECT_GE(m_repaints.load(), 1);
    std::string notice;
    EXPECT_EQ(m_channel.second.try_recv(notice), RecvStatus::Value);
    // A successful save also puts this notice on the channel.
    EXPECT_EQ(notice, "Saved. OBS shows it within about 15 seconds.");
}

TEST_F(SiteClient, ARefusedSaveKeepsTheLookAndSaysNothingWasSaved) {
    // A first load sets the look that the refused save must leave in place.
    m_site.set_json(kPath, R"({"params": {"size": "130"}})");
    site_spawn_sync(link(), "tok", std::nullopt);
    ASSERT_TRUE(peers::wait_until([&] { return site_view(*m_state).look.has_value(); }));
    m_site.set_json(kPath, R"({"error": "nope"})", 500);
    site_spawn_sync(link(), "tok", site_look_params_json(OverlayLook{"comic", "hud", "tl", 120}));
    ASSERT_TRUE(peers::wait_until([&] { return site_view(*m_state).error.has_value(); }));
    SiteView view = site_view(*m_state);
    // A failed save records the error, keeps the earlier look, clears busy and sends no notice.
    EXPECT_EQ(*view.error, "The website answered HTTP 500");
    ASSERT_TRUE(view.look);
    EXPECT_EQ(view.look->size, 130);
    EXPECT_FALSE(view.busy);
    std::string notice;
    EXPECT_NE(m_channel.second.try_recv(notice), RecvStatus::Value) << notice;

    // Then a call that succeeds clears the error.
    m_site.set_json(kPath, R"({"params": {"size": "140"}})");
    site_spawn_sync(link(), "tok", std::nullopt);
    ASSERT_TRUE(peers::wait_until([&] { return !site_view(*m_state).error.has_value(); }));
    EXPECT_EQ(site_view(*m_state).look->size, 140);
}

TEST_F(SiteClient, EachFailureEndsWithItsText) {
    const std::string refused =
        "The website did not accept this token. Create a new one in the website's account menu, Agents.";
    // A 401 gets the token text even with a body that would otherwise read as a look, and 204 is
    // not taken as success.
    const struct {
        FakeReply reply;
        std::string error;
    } cases[] = {
        {FakeReply(401, R"({"params": {}})", {{"Content-Type", "application/json"}}), refused},
        {FakeReply(204), "The website answered HTTP 204"},
        {FakeReply(500, "broken"), "The website answered HTTP 500"},
        {FakeReply(200, R"({"nothing": true})"), "Unexpected answer from the website"},
    };
    for (const auto& c : cases) {
        m_site.set_route(kPath, c.reply);
        Result<OverlayLook> call = site_request_agent_config("tok", std::nullopt);
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error(), c.error);
    }
    // A body cut off mid-object ends with the JSON reader's own error text and nothing added.
    m_site.set_route(kPath, FakeReply(200, "{\"params\": {"));
    Result<OverlayLook> bad = site_request_agent_config("tok", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), json_parse_with_error("{\"params\": {").error());
}

TEST_F(SiteClient, NoAnswerFromAClosedPortOrASlowSite) {
    // Nothing listens on a free port, so the connection fails; the error must carry some detail
    // after the fixed prefix.
    m_env.set(("http://127.0.0.1:" + std::to_string(peers::free_port())).c_str());
    Result<OverlayLook> refused = site_request_agent_config("tok", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("The website did not answer: ")) << refused.error();
    EXPECT_GT(refused.error().size(), std::string("The website did not answer: ").size());

    // An answer 12 s away is never waited for: the call gives up at its 10 s limit.
    m_env.set(m_site.base_url().c_str());
    // The reply is held 12 s, past the call's limit.
    m_site.set_route(kPath, FakeReply(200, R"({"params": {}})").delayed(12s));
    site_spawn_sync(link(), "tok", std::nullopt);
    // busy is already set when the spawn returns, before the job has run.
    EXPECT_TRUE(site_view(*m_state).busy);
    ASSERT_TRUE(peers::wait_until([&] { return !site_view(*m_state).busy; }, 60s));
    SiteView view = site_view(*m_state);
    ASSERT_TRUE(view.error);
    EXPECT_TRUE(view.error->starts_with("The website did not answer: ")) << *view.error;
    EXPECT_FALSE(view.look);
}

TEST_F(SiteClient, AnAnswerForTheAccountLeftIsDropped) {
    // A load for the old account is still under way when the user disconnects and connects another.
    std::atomic<bool> release{false};
    // Requests with the old token block until release is set or 30 s pass; any other token is
    // answered at once with holo.
    m_site.set_handler(kPath, [&](const FakeRequest& request) {
        if (request.header("Authorization") == "Bearer old") {
            peers::wait_until([&] { return release.load(); }, 30s);
            return FakeReply(200, R"({"params": {"style": "comic"}})");
        }
        return FakeReply(200, R"({"params": {"style": "holo"}})");
    });
    site_spawn_sync(link(), "old", std::nullopt);
    // Once the fake site has seen the old request, that load is surely in flight before the
    // resets.
    ASSERT_TRUE(peers::wait_until([&] { return m_site.count(kPath) == 1; }));
    site_reset(*m_state);  // Disconnect
    // Resetting drops busy at once even though the old call is still blocked.
    EXPECT_FALSE(site_view(*m_state).busy);
    site_reset(*m_state);  // Connect, with the new account's load
    site_spawn_sync(link(), "new", std::nullopt);
    ASSERT_TRUE(peers::wait_until([&] { return site_view(*m_state).look.has_value(); }));
    EXPECT_EQ(site_view(*m_state).look->style, "holo");

    // The old call now answers comic, which must not reach the state the new account holds.
    release = true;
    // After stop the old call's answer has been handled, so a look still holo with no error proves
    // it was dropped.
    m_jobs.stop();  // every call has ended
    SiteView view = site_view(*m_state);
    ASSERT_TRUE(view.look);
    EXPECT_EQ(view.look->style, "holo");
    EXPECT_FALSE(view.error);
    EXPECT_FALSE(view.busy);
}

TEST_F(SiteClient, ARefusedJobLeavesTheStateNotBusy) {
    // With the pool stopped, the spawn below is refused.
    m_jobs.stop();
    site_spawn_sync(link(), "tok", std::nullopt);
    SiteView view = site_view(*m_state);
    // A refused spawn must not leave busy set; it records an error and nothing reaches the site.
    EXPECT_FALSE(view.busy);
    ASSERT_TRUE(view.error);
    EXPECT_EQ(m_site.count(kPath), 0u);
}

TEST(UiRepaintHandle, RequestsReachTheWindowOnlyWhileItIsOpen) {
    int wakes = 0;
    auto handle = std::make_shared<UiRepaint>([&] { ++wakes; });
    // request calls the wake function right away on the calling thread; after close it is no
    // longer called.
    handle->request();
    EXPECT_EQ(wakes, 1);
    handle->close();
    handle->request();
    EXPECT_EQ(wakes, 1);
}
