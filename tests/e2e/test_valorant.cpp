// VALORANT through the real program, with a stand-in Riot Client whose lockfile lies under the
// test's LOCALAPPDATA: nothing is asked before the user has allowed the plugin; once allowed, the
// match's events reach /events and /feed.json in order, and the statistics reach the feed.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_riot_client.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

Json presence(const std::string& state, int ally, int enemy) {
    return Json{{"sessionLoopState", state},
                {"queueId", "swiftplay"},
                {"matchMap", "/Game/Maps/Jam/Jam"},
                {"partyOwnerMatchScoreAllyTeam", ally},
                {"partyOwnerMatchScoreEnemyTeam", enemy},
                {"partyClientVersion", "release-09.01-shipping-7-2752316"}};
}

class ValorantProgram : public ProgramSuite {
protected:
    ValorantProgram() : ProgramSuite("valorant-e2e") {}

    void SetUp() override {
        ProgramSuite::SetUp();
        // Stops if the suite's own setup failed fatally, so no folders are made for a suite that
        // is not ready.
        if (HasFatalFailure()) return;
        fs::create_directories(m_config);
        fs::create_directories(m_home);
        fs::create_directories(m_local_app_data);
    }

    void start(const Json& valorant_settings) {
        // The configuration holds only the valorant section; HOME and LOCALAPPDATA point at this
        // test's folders.
        start_program(Json{{"valorant", valorant_settings}},
                      {{"HOME", m_home.string()}, {"LOCALAPPDATA", m_local_app_data.string()}}, false);
    }

    fs::path m_home = m_root.path() / "home";
    fs::path m_local_app_data = m_root.path() / "AppData" / "Local";
};

TEST_F(ValorantProgram, AskedOnlyOnceAllowedAndTheMatchReachesTheFeed) {
    peers::FakeRiotClient client(m_local_app_data);
    client.script_presences({presence("MENUS", 0, 0), presence("INGAME", 0, 0), presence("INGAME", 3, 2),
                             presence("INGAME", 4, 2), presence("MENUS", 0, 0)});

    // Turned on but not allowed: the program never reads the lockfile's client.
    start(Json{{"enabled", true}, {"matchService", true}});
    // Waits the full 4 s: a false result means the client got no request in that time.
    EXPECT_FALSE(peers::wait_until([&] { return !client.requests().empty(); }, 4s));
    // The first program stops before the second starts, so both use the same port and folders one
    // after the other.
    stop_running_program();

    // allowedMatchService is the user's permission; with it the program may ask the client even
    // though matchService is false.
    start(Json{{"enabled", true}, {"matchService", false}, {"allowedMatchService", true}});
    auto events = EventStream::open(m_port);
    ASSERT_TRUE(events);

    const std::vector<std::string> want = {
        "match.start Match started Swiftplay on Lotus", "round.end Round won 3 - 2",
        "round.end Round won 4 - 2",                    "highlight Match point 4 - 2",
        "win Victory 4 - 2",  // left at match point, ahead
    };
    std::vector<std::string> got;
    std::set<uint64_t> ids;
    // Events from other sources are skipped; a 30 s gap with no event ends the loop early, and the
    // comparison then shows what was missing. The ids are kept to find the same events in the
    // feed.
    while (got.size() < want.size()) {
        auto event = events->next_event(30s);
        if (!event) break;
        if ((*event)["source"] != "valorant") continue;
        ids.insert((*event)["id"].get<uint64_t>());
        got.push_back((*event)["type"].get<std::string>() + " " + (*event)["title"].get<std::string>() + " " +
                      (*event).value("text", std::string()));
    }
    EXPECT_EQ(got, want) << m_program->err_so_far();

    std::vector<std::string> listed;
    const Json listed_feed = feed();
    // The feed may hold events from other sources; only the ids seen on /events are taken, in the
    // feed's own order, so the feed must list them in the same order.
    for (const auto& e : listed_feed.value("events", Json::array()))
        if (ids.count(e["id"].get<uint64_t>()) != 0)
            listed.push_back(e["type"].get<std::string>() + " " + e["title"].get<std::string>() + " " +
                             e.value("text", std::string()));
    EXPECT_EQ(listed, want);
    const std::string stats = R"j({"State":"In menus","Mode":"Swiftplay (first to 5)"})j";
    // The statistics may arrive after the events, so this waits up to 20 s for the exact text.
    EXPECT_TRUE(peers::wait_until([&] { return json_dump(feed()["stats"]) == stats; }, 20s)) << json_dump(feed());
    for (const auto& r : client.requests()) EXPECT_TRUE(r.target == "/chat/v1/session" || r.target == "/chat/v4/presences");
}

}  // namespace
