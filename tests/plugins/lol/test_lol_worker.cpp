// The "lol" worker against a stand-in for the game's Live Client Data API: an HTTPS server on
// 127.0.0.1 with a self-signed certificate, as the game serves it, whose replies the test scripts
// poll by poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "peers/fake_site.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/lol/lol_documents.h"
#include "plugins/lol/lol_worker.h"
#include "plugins/official/gsi_test_support.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace lol_test;

// The one endpoint the worker polls; both the script's handler and the URL built by options use
// it.
constexpr const char* kPath = "/liveclientdata/allgamedata";

// Replies handed out one per request, in order; the last one is repeated.
class ReplyScript {
public:
    // The handler captures this, so the script must outlive the site's use of it. Requests may
    // arrive while the test pushes, hence the lock. Every request counts toward served, even one
    // answered 404 because nothing was pushed.
    explicit ReplyScript(FakeSite& site) {
        site.set_handler(kPath, [this](const FakeRequest&) {
            std::lock_guard lock(m_mutex);
            ++m_served;
            if (m_replies.empty()) return FakeReply(404, "Not found");
            FakeReply reply = m_replies.front();
            // Keeping the final reply means a one-reply script answers every poll the same way.
            if (m_replies.size() > 1) m_replies.erase(m_replies.begin());
            return reply;
        });
    }
    void push(FakeReply reply) {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(std::move(reply));
    }
    void push(const Json& document) { push(FakeReply(200, json_dump(document), {{"Content-Type", "application/json"}})); }
    size_t served() const {
        std::lock_guard lock(m_mutex);
        return m_served;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<FakeReply> m_replies;
    size_t m_served = 0;
};

class LolWorker : public ::testing::Test {
protected:
    PluginContext context() {
        return PluginContext{m_folder.path(), Json{{"enabled", true}}, Json{{"enabled", false}}, "lol", m_bus,
                             ObsClient(), SettingsHandle{"lol", ConfigStore(m_folder.path(), Config{})},
                             ActionRegistry()};
    }
    // A 20 ms poll interval keeps the tests short.
    LolOptions options(const FakeSite& site) {
        LolOptions o;
        o.url = site.base_url() + kPath;
        o.poll_interval = 20ms;
        o.timeout = 10s;  // far above what a loaded test machine needs; the product keeps 1.5 s
        return o;
    }
    // Starts the worker and waits until it has asked `polls` times.
    void run_until(const FakeSite& site, const ReplyScript& script, size_t polls) {
        auto started = lol_start(context(), options(site));
        ASSERT_TRUE(started) << started.error();
        m_stop = std::move(started).value();
        // served counts requests received, not finished polls, so the worker may still be handling
        // the last reply when this returns.
        ASSERT_TRUE(peers::wait_until([&] { return script.served() >= polls; }, 30s));
    }
    std::optional<Json> stats() { return test::plugin_stats(m_bus, "lol"); }
    uint64_t status_at() {
        auto statuses = bus_snapshot(m_bus).statuses;
        auto it = statuses.find("lol");
        // 0 until the worker has written a status.
        return it == statuses.end() ? 0 : it->second.at;
    }
    // Every poll writes the status line anew: waits until it has been written `count` more times.
    bool wait_polls(size_t count) {
        uint64_t last = status_at();
        size_t seen = 0;
        return peers::wait_until(
            [&] {
                uint64_t at = status_at();
                // Changes that happen between two checks count once, so this waits for at least
                // count polls, possibly more; it tracks polls even when the text stays the same.
                if (at != last) {
                    last = at;
                    ++seen;
                }
                return seen >= count;
            },
            20s);
    }
    std::string status() { return test::status_text(m_bus, "lol"); }

    peers::TempFolder m_folder{"lol"};
    Bus m_bus = bus_new();
    StopHandle m_stop;
};

// Each kill by the player carries an empty assister list.
Json kill_of(int id, const std::string& victim) {
    return lol_event(id, "ChampionKill", {{"KillerName", "Ahri Main"}, {"VictimName", victim}, {"Assisters", Json::array()}});
}

TEST_F(LolWorker, BacklogIsSkippedThenNewerEventsAndLevelUpsArePublished) {
    FakeSite site(FakeSite::Scheme::HttpsUntrusted);
    ReplyScript script(site);
    auto events = bus_subscribe(m_bus);

    LolDoc doc;
    doc.events = Json::array({lol_event(0, "GameStart"), kill_of(1, "Old One"), kill_of(2, "Old Two")});
    script.push(lol_document(doc));  // found in the middle of a match: only marked as seen
    doc.events.push_back(lol_event(3, "Multikill", {{"KillerName", "Ahri Main"}, {"KillStreak", 2}}));
    // Id 3.5 is not a whole number, so this kill never appears among the published events.
    doc.events.push_back(lol_event(3.5, "ChampionKill", {{"KillerName", "Ahri Main"}, {"VictimName", "Half"}}));
    doc.events.push_back(kill_of(4, "Lux"));
    doc.level = 8;  // from 6: one event, for the level reached
    script.push(lol_document(doc));
    doc.events = Json::array({lol_event(0, "GameStart"), kill_of(1, "Replayed")});  // the list started over
    script.push(lol_document(doc));
    script.push(FakeReply(404, "Not found"));  // the game ended
    doc.level = 1;
    doc.events = Json::array({lol_event(0, "GameStart"), kill_of(1, "Backlog")});
    script.push(lol_document(doc));  // the next match: its backlog is skipped again
    doc.level = 2;
    doc.events.push_back(lol_event(2, "GameEnd", {{"Result", "Win"}}));
    script.push(lol_document(doc));

    auto started = lol_start(context(), options(site));
    ASSERT_TRUE(started) << started.error();
    m_stop = std::move(started).value();

    // Eight events in all. The second poll gives Double kill, Lux and Level 8. The restarted list
    // replays ids 0 and 1. The first poll after the 404 publishes nothing. The last poll adds
    // match end, win, and then Level 2, with the champion as text.
    auto got = test::collect_events(events, 8, 20s);
    for (const auto& e : got) EXPECT_EQ(e.source, "lol");
    EXPECT_EQ(seen_all(got), (std::vector<Seen>{
                                 {"highlight", "Double kill", std::nullopt},
                                 {"kill", "Kill", "Lux"},
                                 {"level.up", "Level 8", "Ahri"},
                                 {"match.start", "Game started", std::nullopt},
                                 {"kill", "Kill", "Replayed"},
                                 {"match.end", "Game over", std::nullopt},
                                 {"win", "Victory", std::nullopt},
                                 {"level.up", "Level 2", "Ahri"},
                             }));
    // The statistics of a poll are stored after its events are published.
    const std::string last_stats = R"({"Champion":"Ahri","KDA":"3/1/4","CS":57,"Level":2,"Gold":1234,"Time":"12:05"})";
    // The wait's result is not asserted; the check that follows reports a mismatch with both
    // values.
    peers::wait_until([&] { return json_dump(stats().value_or(Json())) == last_stats; }, 20s);
    EXPECT_EQ(json_dump(stats().value_or(Json())), last_stats);
    EXPECT_EQ(status(), "in game");
    m_stop();
    EXPECT_TRUE(test::collect_events(events, 1, 100ms).empty());
}

TEST_F(LolWorker, TheFirstSuccessShowsStatisticsAndALostGameRemovesThem) {
    FakeSite site(FakeSite::Scheme::HttpsUntrusted);
    ReplyScript script(site);
    script.push(lol_document({}));
    run_until(site, script, 1);
    // The statistics and the status line are set one after the other: wait for both.
    ASSERT_TRUE(peers::wait_until([&] { return stats().has_value() && status() == "in game"; }, 30s)) << status();
    EXPECT_EQ(json_dump(*stats()), R"({"Champion":"Ahri","KDA":"3/1/4","CS":57,"Level":6,"Gold":1234,"Time":"12:05"})");

    // With no answer, the poll fails, and per the wait below that both removes the statistics and
    // sets the status back to waiting.
    script.push(FakeReply::no_answer());
    ASSERT_TRUE(
        peers::wait_until([&] { return !stats().has_value() && status() == "waiting for a game"; }, 30s))
        << status();
}

TEST_F(LolWorker, NoGameRunningIsNeverLogged) {
    uint16_t closed_port;
    {
        FakeSite gone(FakeSite::Scheme::HttpsUntrusted);
        // The site is destroyed at the end of the block, leaving a port with nothing listening,
        // which the worker treats as no game running.
        closed_port = gone.port();
    }
    LolOptions o;
    o.url = "https://127.0.0.1:" + std::to_string(closed_port) + kPath;
    o.poll_interval = 20ms;
    ::testing::internal::CaptureStderr();
    auto started = lol_start(context(), o);
    ASSERT_TRUE(started);
    m_stop = std::move(started).value();
    // This is read right after start without waiting, so lol_start must already have written this
    // status.
    EXPECT_EQ(status(), "waiting for a game");
    EXPECT_TRUE(wait_polls(5));
    m_stop();
    // Five polls refused by a closed port leave stderr empty.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status(), "waiting for a game");
    EXPECT_FALSE(stats().has_value());
}

// The failures that are faults (not "no game") are logged, once per worker life.
TEST_F(LolWorker, OtherFailuresAreLoggedOncePerWorker) {
    FakeSite site(FakeSite::Scheme::HttpsUntrusted);
    FakeSite plain(FakeSite::Scheme::Http);  // speaks no TLS: the handshake fails
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        bool plain_http;
        const char* line_start;
    };
    // One byte above the 8000000-byte cap named in the expected message.
    const std::string over_cap(8'000'001, 'x');
    // The last row gives three different faults to one worker and still expects only the first
    // line, the 404.
    const std::vector<Case> cases = {
        {"404", {FakeReply(404, "Not found")}, false, "[lol] ERROR live client: HTTP 404\n"},
        {"tls", {}, true, "[lol] ERROR live client: "},
        {"over the cap", {FakeReply(200, over_cap)}, false,
         "[lol] ERROR live client: the reply is larger than 8000000 bytes\n"},
        {"not json", {FakeReply(200, "{")}, false, "[lol] ERROR live client: the reply is not valid JSON\n"},
        {"all in one life", {FakeReply(404, ""), FakeReply(200, over_cap), FakeReply(200, "nope")}, false,
         "[lol] ERROR live client: HTTP 404\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite& target = c.plain_http ? plain : site;
        ReplyScript script(target);
        for (const auto& r : c.replies) script.push(r);
        LolOptions o = options(target);
        // The URL is rebuilt with https even for the plain site, so the worker attempts TLS
        // against a server that speaks none.
        o.url = "https://127.0.0.1:" + std::to_string(target.port()) + kPath;
        ::testing::internal::CaptureStderr();
        auto started = lol_start(context(), o);
        ASSERT_TRUE(started);
        StopHandle stop = std::move(started).value();
        EXPECT_TRUE(wait_polls(5));
        stop();
        std::string err = ::testing::internal::GetCapturedStderr();
        // rfind at 0 checks that the capture starts with the expected text; the tls row checks
        // only the prefix.
        EXPECT_EQ(err.rfind(c.line_start, 0), 0u) << err;
        // Exactly one line across five or more failing polls.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The fixture's bus is shared by all rows, so this reads the status the latest worker
        // left.
        EXPECT_EQ(status(), "waiting for a game");
    }
}

TEST_F(LolWorker, AStopDoesNotWaitForAnUnansweredRequest) {
    FakeSite site(FakeSite::Scheme::HttpsUntrusted);
    // The reply is held back 60 s and the timeout is raised to match, so only the stop can end the
    // wait quickly.
    site.set_route(kPath, FakeReply(200, "{}").delayed(60s));
    LolOptions o = options(site);
    o.timeout = 60s;
    auto started = lol_start(context(), o);
    ASSERT_TRUE(started);
    StopHandle stop = std::move(started).value();
    // Stops only once the request is known to be pending at the site.
    ASSERT_TRUE(peers::wait_until([&] { return site.count(kPath) == 1; }, 30s));
    auto begun = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);  // the request alone would hold it 60 s
    EXPECT_EQ(status(), "waiting for a game");
}

}  // namespace
}  // namespace quorrel
