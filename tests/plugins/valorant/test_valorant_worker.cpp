// The "valorant" worker against stand-ins for the Riot Client's local API (HTTPS on 127.0.0.1 with
// its own certificate, the lockfile under a test LOCALAPPDATA, Basic authorisation checked) and
// for the publisher's match services (HTTPS with a certificate of the test authority).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "peers/env_guard.h"
#include "peers/fake_riot_client.h"
#include "peers/fake_site.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "plugins/official/gsi_test_support.h"
#include "plugins/valorant/riot_local.h"
#include "plugins/valorant/valorant_worker.h"
#include "util/base64.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using peers::FakeRiotClient;

// Limits of waits that end as soon as their condition holds: only a failure waits this long.
constexpr auto kLong = 60s;

// Every route of FakeMatchServices and the details path are keyed by this one match id, so the
// worker only finds the match if it carries the id from the player lookup into the match and
// details lookups.
constexpr const char* kMatchId = "6a2c4d1e-0000-4000-8000-00000000abcd";
// The player's own CharacterID is written in upper case, while the other player's is lower case;
// the tests expect the agent to come out as "Jett", so the worker must match it without regard to
// case.
constexpr const char* kJettUpper = "ADD6443A-41BD-E414-F6AD-E58D267F4E95";

// A presence as the Riot Client writes it: the loop state under "matchPresenceData", the party's
// score and queue under "partyPresenceData", the rank at the top level.
Json presence(const std::string& state, const std::string& queue = "", int ally = 0, int enemy = 0,
              const std::string& map = "/Game/Maps/Triad/Triad", bool matchmaking = false) {
    // Defaults give a competitive-style presence on the Triad map path with a 0 - 0 score; the
    // expected events name that map "Haven". The partyClientVersion string here is what the remote
    // requests must send back as X-Riot-ClientVersion.
    return Json{{"isValid", true},
                {"matchPresenceData", {{"sessionLoopState", state}, {"matchMap", map}, {"queueId", queue}}},
                {"partyPresenceData",
                 {{"partyOwnerMatchScoreAllyTeam", ally},
                  {"partyOwnerMatchScoreEnemyTeam", enemy},
                  {"partyState", matchmaking ? "MATCHMAKING" : "DEFAULT"},
                  {"partyClientVersion", "release-09.01-shipping-7-2752316"}}},
                {"playerPresenceData", {{"competitiveTier", 13}}}};
}

using Seen = std::tuple<std::string, std::string, std::optional<std::string>>;

// Flattens events to (type, title, text) so a whole run can be compared with one EXPECT_EQ; source
// is checked separately.
std::vector<Seen> seen_all(const std::vector<Event>& events) {
    std::vector<Seen> out;
    for (const auto& e : events) out.emplace_back(e.type, e.title, e.text);
    return out;
}

// The publisher's match services for one match: current player and match in agent select and in
// the match, and the match's details.
class FakeMatchServices {
public:
    // Both "pregame" and "core-game" player routes answer with the same MatchID, so agent select
    // and the match itself lead to the same match record and the same players list.
    explicit FakeMatchServices(FakeSite::Scheme scheme) : m_site(scheme) {
        const std::string me = FakeRiotClient::kPuuid;
        for (const char* kind : {"pregame", "core-game"}) {
            m_site.set_json(std::string("/") + kind + "/v1/players/" + me,
                            json_dump(Json{{"Subject", me}, {"MatchID", kMatchId}, {"Version", 1}}));
        }
        // The own player is second in the list, so the worker has to find itself by Subject rather
        // than take the first entry.
        Json players = Json::array({Json{{"Subject", "11111111-2222"}, {"CharacterID", "569fdd95-4d10-43ab-ca70-79becc718b46"}},
                                    Json{{"Subject", me}, {"CharacterID", kJettUpper}}});
        m_site.set_json(std::string("/pregame/v1/matches/") + kMatchId,
                        json_dump(Json{{"ID", kMatchId}, {"AllyTeam", {{"TeamID", "Blue"}, {"Players", players}}}}));
        m_site.set_json(std::string("/core-game/v1/matches/") + kMatchId,
                        json_dump(Json{{"MatchID", kMatchId}, {"Players", players}}));
        // One round with 3 head, 5 body and 2 leg shots: 3 / (3 + 5 + 2) gives the "30%" headshot
        // figure expected later.
        Json mine_round = {{"subject", me}, {"damage", Json::array({Json{{"headshots", 3}, {"bodyshots", 5}, {"legshots", 2}}})}};
        // Stats give K / D / A 20 / 10 / 5, K/D 20 / 10 = "2.00" and combat score 4950 / 22 rounds
        // = 225.
        Json details = {
            {"players", Json::array({Json{{"subject", me},
                                          {"stats", {{"kills", 20}, {"deaths", 10}, {"assists", 5}, {"score", 4950},
                                                     {"roundsPlayed", 22}}}}})},
            {"roundResults", Json::array({Json{{"playerStats", Json::array({mine_round})}}})}};
        m_site.set_json(details_path(), json_dump(details));
    }
    // Static so tests can count or reroute the details request without reaching into the
    // constructor's paths.
    static std::string details_path() { return std::string("/match-details/v1/matches/") + kMatchId; }
    // The hosts callback captures this, so the object must stay alive as long as the worker may
    // call it; it records every region/shard pair asked and sends both hosts to the one local
    // site.
    RiotRemoteSettings settings() {
        RiotRemoteSettings s;
        s.timeout = 10s;
        std::string host = "127.0.0.1:" + std::to_string(m_site.port());
        s.hosts = [this, host](const std::string& region, const std::string& shard) {
            // The callback runs on the worker's side while asked() is read from the test body, so
            // both take m_mutex.
            std::lock_guard lock(m_mutex);
            m_asked.insert(region + "/" + shard);
            return RiotRemoteHosts{host, host};
        };
        return s;
    }
    // Returns a copy under the lock, so callers can compare it without racing the callback.
    std::set<std::string> asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    FakeSite& site() { return m_site; }

private:
    FakeSite m_site;
    std::mutex m_mutex;
    // Each entry is "region/shard" as passed to the hosts callback; duplicates collapse in the
    // set.
    std::set<std::string> m_asked;
};

class ValorantWorker : public ::testing::Test {
protected:
    // Pointing LOCALAPPDATA at the temp folder makes the worker read the lockfile that
    // FakeRiotClient writes there; the guard restores the variable afterwards.
    void SetUp() override { m_local_app_data.set(m_folder.path().c_str()); }
    // Stops the worker after every test, including those that stopped nothing themselves.
    void TearDown() override { m_stop(); }

    // matchService chooses whether remote match lookups happen; without remote settings the
    // options keep their own remote defaults.
    void start(bool match_service, std::optional<RiotRemoteSettings> remote = std::nullopt) {
        // allowedMatchService is set true in every run, so only matchService decides between the
        // two modes the tests exercise.
        Json settings = {{"enabled", true}, {"matchService", match_service}, {"allowedMatchService", true}};
        PluginContext context{m_folder.path(),  settings,    Json{{"enabled", false}, {"matchService", true}},
                              "valorant",       m_bus,       ObsClient(),
                              SettingsHandle{"valorant", ConfigStore(m_folder.path(), Config{})},
                              ActionRegistry()};
        ValorantOptions options;
        // A 20 ms poll keeps scripted presence sequences short to play through.
        options.poll_interval = 20ms;
        options.local_timeout = 10s;  // far above what a loaded test machine needs; the product keeps 1.5 s
        if (remote) options.remote = *remote;
        auto started = valorant_start(std::move(context), options);
        // ASSERT_TRUE in a void helper only returns from start, so a failed start leaves m_stop
        // unset and the test body carries on.
        ASSERT_TRUE(started) << started.error();
        m_stop = std::move(started).value();
    }
    std::optional<Json> stats() { return test::plugin_stats(m_bus, "valorant"); }
    // Missing stats or a missing key give "", which tests use to assert that a line is absent;
    // non-string values are dumped as JSON, so the combat score 225 reads "225".
    std::string stat(const std::string& key) {
        auto s = stats();
        if (!s || !s->contains(key)) return "";
        const Json& v = (*s)[key];
        return v.is_string() ? v.get<std::string>() : json_dump(v);
    }
    std::string status() { return test::status_text(m_bus, "valorant"); }
    // Waits until the client has served `more` presence lists beyond those served so far.
    bool wait_polls(const FakeRiotClient& client, size_t more) {
        // The target is fixed from the count at call time, so the wait is relative:
        // wait_polls(client, 3) after 18 reads waits for 21.
        size_t target = client.presence_reads() + more;
        return peers::wait_until([&] { return client.presence_reads() >= target; }, kLong);
    }

    peers::TempFolder m_folder{"valorant"};
    peers::EnvGuard m_local_app_data{"LOCALAPPDATA"};
    Bus m_bus = bus_new();
    StopHandle m_stop;
};

// Eighteen presences give seventeen events: the first poll only sets the baseline, a fall in score
// ends the old match without a new start, and the deathmatch score change and the final menus give
// none.
TEST_F(ValorantWorker, AnEveningOfMatchesGivesItsEventsInOrder) {
    FakeRiotClient client(m_folder.path());
    client.script_presences({
        presence("MENUS", "competitive", 0, 0, "", true),  // first poll: nothing to compare with
        presence("INGAME", "competitive", 0, 0),
        presence("INGAME", "competitive", 6, 5),
        presence("INGAME", "competitive", 6, 6),
        presence("INGAME", "competitive", 12, 11),
        presence("INGAME", "competitive", 13, 12),
        presence("INGAME", "competitive", 14, 12),
        presence("MENUS", "competitive", 14, 12),
        presence("INGAME", "unrated", 12, 12, "/Game/Maps/Ascent/Ascent"),
        presence("INGAME", "unrated", 13, 12, "/Game/Maps/Ascent/Ascent"),
        presence("MENUS"),
        presence("INGAME", "competitive", 3, 2),
        presence("INGAME", "competitive", 0, 0),  // a score that fell: the match was left unseen
        presence("INGAME", "competitive", 1, 0),
        presence("MENUS"),  // leaving a match
        presence("INGAME", "deathmatch", 0, 0),
        presence("INGAME", "deathmatch", 5, 3),
        presence("MENUS", "", 0, 0, ""),
    });
    // Subscribing before start ensures no early event is missed.
    auto events = bus_subscribe(m_bus);
    start(false);

    // Collection stops at seventeen events or after kLong, whichever comes first.
    auto got = test::collect_events(events, 17, kLong);
    for (const auto& e : got) EXPECT_EQ(e.source, "valorant");
    EXPECT_EQ(seen_all(got), (std::vector<Seen>{
                                 {"match.start", "Match started", "Competitive on Haven"},
                                 {"round.end", "Round won", "6 - 5"},
                                 {"round.end", "Round lost", "6 - 6"},
                                 {"objective", "Half time", "6 - 6 · sides swap"},
                                 {"round.end", "Round won", "12 - 11"},
                                 {"highlight", "Match point", "12 - 11"},
                                 {"round.end", "Round won", "13 - 12"},
                                 {"round.end", "Round won", "14 - 12"},
                                 {"win", "Victory", "14 - 12"},
                                 {"match.start", "Match started", "Unrated on Ascent"},
                                 {"round.end", "Round won", "13 - 12"},
                                 {"win", "Victory", "13 - 12"},
                                 {"match.start", "Match started", "Competitive on Haven"},
                                 {"match.end", "Match over", "last seen 3 - 2"},
                                 {"round.end", "Round won", "1 - 0"},
                                 {"win", "Victory", "1 - 0"},
                                 {"match.start", "Match started", "Deathmatch on Haven"},
                             }));
    // Three more polls past the script's end, then a 100 ms window, show that repeated final
    // presences raise nothing more.
    ASSERT_TRUE(wait_polls(client, 3));
    EXPECT_TRUE(test::collect_events(events, 1, 100ms).empty());
    EXPECT_EQ(json_dump(stats().value_or(Json())), R"({"State":"In menus","Session record":"2W 0L"})");
    EXPECT_EQ(status(), "VALORANT is open · set matchService to true for your agent and K / D / A");

    // With matchService off only the two presence paths are asked, always with the password.
    std::set<std::string> paths;
    // With matchService off, only local session and presence paths appear; no token or entitlement
    // path is asked.
    for (const auto& r : client.requests()) paths.insert(r.target);
    EXPECT_EQ(paths, (std::set<std::string>{"/chat/v1/session", "/chat/v4/presences"}));
    // Zero refusals means every request carried the lockfile password.
    EXPECT_EQ(client.refused(), 0u);
}

TEST_F(ValorantWorker, TheClientGoingAndComingBackAndARewrittenLockfile) {
    // Held in an optional so the client can be destroyed and rebuilt on another port within one
    // test.
    std::optional<FakeRiotClient> client;
    client.emplace(m_folder.path());
    client->script_presences({presence("INGAME", "unrated", 12, 11), presence("INGAME", "unrated", 13, 11)});
    start(false);
    // 12 - 11 then 13 - 11 in unrated ends a match as a win, which shows in the session record
    // while State still reads in a match.
    ASSERT_TRUE(peers::wait_until([&] { return stat("Session record") == "1W 0L"; }, kLong));
    EXPECT_EQ(stat("State"), "In a match");
    EXPECT_EQ(status(), "in a match · set matchService to true for your agent and K / D / A");

    // The Riot Client restarted its API with a new password: the next request reads it.
    client->set_password("n3w-Pa55w0rd!");
    ASSERT_TRUE(wait_polls(*client, 2));
    // The newest request's Basic header matches the new password, so the lockfile is reread rather
    // than cached.
    EXPECT_EQ(client->requests().back().header("Authorization"), riot_basic_authorization("n3w-Pa55w0rd!"));
    EXPECT_TRUE(peers::wait_until([&] { return stat("State") == "In a match"; }, kLong));

    client.reset();  // closed: no lockfile, nobody listening
    // Once the client is gone the worker removes its stats entirely rather than leaving stale
    // ones.
    ASSERT_TRUE(peers::wait_until([&] { return !stats().has_value(); }, kLong));
    EXPECT_EQ(status(), "waiting for VALORANT");

    client.emplace(m_folder.path(), "an0ther");  // another port and password
    client->script_presences({presence("MENUS")});
    ASSERT_TRUE(peers::wait_until([&] { return stats().has_value(); }, kLong));
    // The session record "1W 0L" survives the client's restart, so session totals live in the
    // worker, not per connection.
    EXPECT_EQ(json_dump(*stats()), R"({"State":"In menus","Session record":"1W 0L"})");
    EXPECT_EQ(status(), "VALORANT is open · set matchService to true for your agent and K / D / A");
}

TEST_F(ValorantWorker, ABadPlayerIdIsAskedAgainAndGivesNoPresence) {
    FakeRiotClient client(m_folder.path());
    // A player id with slashes and dots must not be put into a presence path; the worker keeps
    // asking for the session instead.
    client.set_session_puuid("0f3c1d2e/../../admin");
    client.script_presences({presence("MENUS")});
    start(false);
    ASSERT_TRUE(peers::wait_until([&] { return client.requests().size() >= 3; }, kLong));
    // Every request, at least three of them, is the session path, so no presence request was ever
    // built from the bad id.
    for (const auto& r : client.requests()) EXPECT_EQ(r.target, "/chat/v1/session");
    EXPECT_EQ(status(), "waiting for VALORANT");
    EXPECT_FALSE(stats().has_value());
}

// The lockfile is checked before anything is sent.
TEST_F(ValorantWorker, LockfilesOutOfFormAskNothing) {
    FakeRiotClient client(m_folder.path(), "pw");
    const std::string port = std::to_string(client.port());
    // The agent is built with default options; only the timeout is raised for test machines.
    HttpAgent agent = valorant_local_agent({});
    agent.timeout = 10s;
    // A good lockfile first proves the client answers, so the failures below come from the
    // lockfile text alone.
    ASSERT_TRUE(riot_local_get(agent, "/chat/v1/session").has_value());
    // Port 0, an empty password, a password containing a space, and a line missing its password
    // and protocol fields are each rejected before any connection.
    for (const std::string& text : {std::string("Riot Client:1:0:pw:https"), "Riot Client:1:" + port + "::https",
                                    "Riot Client:1:" + port + ":p w:https", "Riot Client:1:" + port}) {
        client.write_lockfile_text(text);
        EXPECT_FALSE(riot_local_get(agent, "/chat/v1/session").has_value()) << text;
    }
    // A well-formed lockfile with the wrong password does reach the client and is refused, making
    // the one refusal counted below.
    client.write_lockfile_text("Riot Client:1:" + port + ":wrong:https");
    EXPECT_FALSE(riot_local_get(agent, "/chat/v1/session").has_value());
    // With LOCALAPPDATA unset there is no lockfile location, so nothing is sent.
    m_local_app_data.unset();
    EXPECT_FALSE(riot_local_get(agent, "/chat/v1/session").has_value());
    EXPECT_EQ(client.requests().size(), 2u);  // the good lockfile's and the wrong password's
    EXPECT_EQ(client.refused(), 1u);
}

TEST_F(ValorantWorker, MatchServiceGivesTheAgentAndTheResults) {
    FakeRiotClient client(m_folder.path());
    // Region "latam" must be asked of the hosts callback with shard "na", as checked below.
    client.set_region("latam");
    FakeMatchServices services(FakeSite::Scheme::Https);
    client.script_presences({presence("PREGAME", "competitive"), presence("INGAME", "competitive", 0, 0)});
    auto events = bus_subscribe(m_bus);
    start(true, services.settings());

    // Both conditions are awaited together because the agent comes from a remote lookup and the
    // state from the presence, which can land on different polls.
    ASSERT_TRUE(peers::wait_until([&] { return stat("Agent") == "Jett" && stat("State") == "In a match"; }, kLong));
    EXPECT_EQ(status(), "in a match");
    EXPECT_EQ(services.asked(), (std::set<std::string>{"latam/na"}));

    // Going to menus ends the match, which triggers the match-details lookup and the "Your match"
    // event.
    client.script_presences({presence("MENUS")});
    auto got = test::collect_events(events, 2, kLong);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(seen_all(got), (std::vector<Seen>{{"match.start", "Match started", "Competitive on Haven"},
                                               {"match.stats", "Your match",
                                                "Jett · 20 / 10 / 5 (kills / deaths / assists)"}}));
    ASSERT_TRUE(peers::wait_until([&] { return stat("Last match K / D / A") == "20 / 10 / 5"; }, kLong));
    // Session figures equal the single match's: K/D 20 / 10 = "2.00", combat score 4950 / 22 = 225
    // and headshots 3 of 10 = "30%"; Agent is no longer listed once in menus.
    EXPECT_EQ(json_dump(*stats()),
              R"({"State":"In menus","Last match K / D / A":"20 / 10 / 5","Session K / D / A":"20 / 10 / 5",)"
              R"("Session K/D":"2.00","Session combat score":225,"Session headshots":"30%"})");
    EXPECT_EQ(status(), "VALORANT is open");
    // Eight further polls with the match over still leave exactly one details request, so a
    // fetched result is not asked for again.
    ASSERT_TRUE(wait_polls(client, 8));
    EXPECT_EQ(services.site().count(FakeMatchServices::details_path()), 1u);

    // Each remote request carries the borrowed session in the four headers, in order.
    std::vector<std::pair<std::string, std::string>> riot_headers;
    const auto remote_requests = services.site().requests();
    // Only the Riot headers and Authorization are kept, in the order sent, so the check covers
    // both values and their order.
    for (const auto& [name, value] : remote_requests.back().headers)
        if (name.starts_with("X-Riot") || name == "Authorization") riot_headers.emplace_back(name, value);
    EXPECT_EQ(riot_headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Authorization", std::string("Bearer ") + FakeRiotClient::kAccessToken},
                                {"X-Riot-Entitlements-JWT", FakeRiotClient::kEntitlementsToken},
                                {"X-Riot-ClientVersion", "release-09.01-shipping-7-2752316"},
                                {"X-Riot-ClientPlatform", riot_client_platform()},
                            }));
}

TEST_F(ValorantWorker, AnUntrustedRemoteGetsNothing) {
    FakeRiotClient client(m_folder.path());
    FakeMatchServices services(FakeSite::Scheme::HttpsUntrusted);
    client.script_presences({presence("PREGAME", "competitive"), presence("INGAME", "competitive", 0, 0)});
    start(true, services.settings());
    // Counts how often the worker borrowed a session from the local client, one entitlements token
    // request per borrowing.
    auto borrowed = [&] {
        size_t n = 0;
        for (const auto& r : client.requests()) n += r.target == "/entitlements/v1/token";
        return n;
    };
    // At least two borrowings show the worker kept trying remote lookups, even though each one
    // failed.
    ASSERT_TRUE(peers::wait_until([&] { return borrowed() >= 2 && stat("State") == "In a match"; }, kLong));
    client.script_presences({presence("MENUS")});
    ASSERT_TRUE(wait_polls(client, 8));
    // With the remote's certificate rejected, neither the agent nor the last match's results ever
    // appear.
    EXPECT_EQ(stat("Agent"), "");
    EXPECT_EQ(stat("Last match K / D / A"), "");
    EXPECT_TRUE(services.site().requests().empty());  // the handshake failed before anything was sent
}

TEST_F(ValorantWorker, EightFailedTriesForAResultGiveUp) {
    FakeRiotClient client(m_folder.path());
    FakeMatchServices services(FakeSite::Scheme::Https);
    // Only the details route fails with 404; the player and match routes still answer, so the
    // agent is found.
    services.site().set_route(FakeMatchServices::details_path(), FakeReply(404, R"({"errorCode":"RESOURCE_NOT_FOUND"})"));
    client.script_presences({presence("INGAME", "swiftplay", 1, 1)});
    auto events = bus_subscribe(m_bus);
    start(true, services.settings());
    ASSERT_TRUE(peers::wait_until([&] { return stat("Agent") == "Jett"; }, kLong));

    client.script_presences({presence("MENUS")});
    // Each try is a few TLS connections, slow under the sanitizers on a busy machine.
    ASSERT_TRUE(peers::wait_until([&] { return services.site().count(FakeMatchServices::details_path()) >= 8; }, 3 * kLong));
    // Twelve more polls after the eighth try give room for more tries, yet the count stays at
    // eight.
    ASSERT_TRUE(wait_polls(client, 12));  // three more remote steps
    EXPECT_EQ(services.site().count(FakeMatchServices::details_path()), 8u);
    auto got = test::collect_events(events, 10, 200ms);
    // Giving up still leaves the plain match end with the last score, and no "Your match" event.
    EXPECT_EQ(seen_all(got), (std::vector<Seen>{{"match.end", "Match over", "1 - 1"}}));
    EXPECT_EQ(stat("Last match K / D / A"), "");
}

TEST_F(ValorantWorker, AStopDoesNotWaitForUnansweredRequests) {
    FakeRiotClient client(m_folder.path());
    FakeMatchServices services(FakeSite::Scheme::Https);
    // The pregame player route answers only after 60 s, and the remote timeout is raised to 60 s
    // as well, so only the stop itself can end the wait.
    services.site().set_route("/pregame/v1/players/" + std::string(FakeRiotClient::kPuuid), FakeReply(200, "{}").delayed(60s));
    client.script_presences({presence("PREGAME", "competitive")});
    RiotRemoteSettings remote = services.settings();
    remote.timeout = 60s;
    start(true, remote);
    // Waiting until the single delayed request has reached the site makes the stop happen while it
    // is still unanswered.
    ASSERT_TRUE(peers::wait_until([&] { return services.site().requests().size() == 1; }, kLong));
    auto begun = std::chrono::steady_clock::now();
    m_stop();
    // Stopping must not wait for the pending request, so the stop returns well under 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);  // the request alone would hold it 60 s
}

}  // namespace
}  // namespace quorrel
