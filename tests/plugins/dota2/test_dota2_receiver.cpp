// Dota 2 end to end through gsi_start with shortened time limits: real HTTP posts, the silence
// rule, and the stop.
#include <gtest/gtest.h>

#include "config/config.h"
#include "peers/temp_steam.h"
#include "plugins/dota2/dota2_plugin.h"
#include "plugins/official/gsi_test_support.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;

Json dota_post(const std::string& token, double kills, double level, double streak, const std::string& phase,
               const std::string& win_team = "none") {
    return Json{{"provider", {{"name", "Dota 2"}, {"appid", 570}}},
                {"map", {{"matchid", "7412345678"}, {"game_state", phase}, {"win_team", win_team}}},
                {"player",
                 {{"kills", kills},
                  {"deaths", 1},
                  {"assists", 4},
                  {"last_hits", 55},
                  {"denies", 6},
                  {"kill_streak", streak},
                  {"gpm", 420},
                  {"xpm", 510},
                  {"net_worth", 7300},
                  {"team_name", "dire"}}},
                {"hero", {{"name", "npc_dota_hero_juggernaut"}, {"level", level}}},
                {"auth", {{"token", token}}}};
}

class Dota2Receiver : public ::testing::Test {
protected:
    void SetUp() override {
        m_game = m_steam.install_game(m_steam.root(), "dota 2 beta", "570");
        m_config_folder = m_config.path();
        auto [store, warning] = load_config(m_config_folder);
        m_store.emplace(store);
        m_port = test::free_port();
    }
    void TearDown() override {
        if (m_stop) (*m_stop)();
    }

    Result<StopHandle> start(Json settings, std::chrono::milliseconds silence = 30s,
                             std::optional<std::vector<std::filesystem::path>> steam_folders = std::nullopt) {
        Dota2Plugin plugin;
        PluginContext context{m_config_folder, std::move(settings), plugin.default_settings(), "dota2", m_bus,
                              ObsClient{}, SettingsHandle{"dota2", *m_store}, m_actions};
        GsiOptions options;
        options.silence = silence;
        options.wait_slice = 50ms;
        options.steam_folders = steam_folders.value_or(std::vector<std::filesystem::path>{m_steam.root()});
        return gsi_start(std::move(context), dota2_game(), options);
    }

    Result<Json> install(const Json& argument) {
        auto handler = m_actions.find("dota2", "install");
        if (!handler) return make_error("no install action");
        return (*handler)(argument);
    }

    Json settings(Json extra = Json::object()) {
        Json s = {{"enabled", true}, {"port", m_port}, {"cfgDir", ""}, {"token", "dota2-test-token-0123456789"}};
        for (auto& [key, value] : extra.items()) s[key] = value;
        return s;
    }

    peers::TempSteam m_steam;
    std::filesystem::path m_game;
    peers::TempFolder m_config{"config"};
    std::filesystem::path m_config_folder;
    std::optional<ConfigStore> m_store;
    Bus m_bus;
    ActionRegistry m_actions;
    uint16_t m_port = 0;
    std::optional<StopHandle> m_stop;
};

TEST_F(Dota2Receiver, CfgFileGoesIntoTheGamestateIntegrationFolder) {
    auto started = start(settings());
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    auto path = m_game / "game/dota/cfg/gamestate_integration/gamestate_integration_quorrel.cfg";
    EXPECT_EQ(test::read_file_text(path),
              gsi_cfg_text(m_port, "dota2-test-token-0123456789", {"provider", "map", "player", "hero"}));
    EXPECT_EQ(test::status_text(m_bus, "dota2"), "config file installed; restart the game once so it reads it");
    // A kept token is not saved again.
    EXPECT_FALSE(std::filesystem::exists(m_config_folder / "config.json"));
}

TEST_F(Dota2Receiver, KillsStreaksLevelsAndTheResult) {
    auto started = start(settings());
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    const std::string token = "dota2-test-token-0123456789";
    auto events = bus_subscribe(m_bus);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 2, 5, 2, "DOTA_GAMERULES_STATE_PRE_GAME")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 2, 5, 2, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 3, 6, 3, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 5, 8, 5, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 5, 8, 5, "DOTA_GAMERULES_STATE_POST_GAME", "dire")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 5, 8, 5, "DOTA_GAMERULES_STATE_POST_GAME", "dire")), 200);
    auto got = test::collect_events(events, 10, 5s);
    std::vector<std::string> seen;
    for (const auto& e : got) seen.push_back(e.type + ":" + e.title + (e.text ? "|" + *e.text : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "match.start:Match started",
                        "kill:Kill", "level.up:Level 6|npc_dota_hero_juggernaut", "highlight:3 kill streak",
                        "kill:Kill", "kill:Kill", "level.up:Level 8|npc_dota_hero_juggernaut",
                        "highlight:5 kill streak",
                        "match.end:Match over", "win:Victory",
                    }));
    EXPECT_TRUE(test::collect_events(events, 1, 300ms).empty());  // the result is announced once
    auto stats = test::plugin_stats(m_bus, "dota2");
    ASSERT_TRUE(stats);
    EXPECT_EQ(json_dump(*stats),
              R"({"Kills":5,"Deaths":1,"Assists":4,"Last hits":55,"Denies":6,"GPM":420,"XPM":510,"Level":8,"Net worth":7300})");
}

TEST_F(Dota2Receiver, SilenceRemovesStatisticsAndTheNextPostStartsOver) {
    auto started = start(settings(), 1s);
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    const std::string token = "dota2-test-token-0123456789";
    auto events = bus_subscribe(m_bus);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 2, 5, 0, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_TRUE(peers::wait_until([&] { return test::plugin_stats(m_bus, "dota2").has_value(); }));
    // The statistics and the status are two updates of the bus: the status may follow a moment later.
    EXPECT_TRUE(peers::wait_until([&] { return test::status_text(m_bus, "dota2") == "receiving from the game"; }))
        << test::status_text(m_bus, "dota2");

    ASSERT_TRUE(peers::wait_until([&] { return !test::plugin_stats(m_bus, "dota2").has_value(); }, 3s));
    EXPECT_EQ(test::status_text(m_bus, "dota2"), "waiting for the game");
    EXPECT_FALSE(bus_feed_json(m_bus)["stats"].contains("Kills"));

    // The previous post was forgotten: more kills, but no events for this first post.
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 4, 5, 0, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_TRUE(peers::wait_until([&] { return test::plugin_stats(m_bus, "dota2").has_value(); }));
    EXPECT_EQ(test::status_text(m_bus, "dota2"), "receiving from the game");
    EXPECT_TRUE(test::collect_events(events, 1, 300ms).empty());
}

// The game never sends anything while its cfg file is missing, so the status says so as a fault,
// not as a tick; the install action that writes the file makes it a tick again.
TEST_F(Dota2Receiver, RelativeCfgDirIsReportedAndTheListenerStillRuns) {
    auto started = start(settings(Json{{"cfgDir", "relative/cfg"}}));
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    EXPECT_EQ(test::status_line(m_bus, "dota2"),
              "not ok could not install the config file (dir must be an absolute path); set cfgDir and press install");
    EXPECT_EQ(test::http_request(m_port, "GET", ""), 405);
    // An install that fails as well changes nothing.
    ASSERT_FALSE(install(Json{{"dir", "still/relative"}}));
    EXPECT_TRUE(test::status_line(m_bus, "dota2").starts_with("not ok could not install the config file ("));
    // The install action with an install folder of its own: the file goes into its cfg subfolder.
    auto folder = m_steam.base() / "other dota";
    std::filesystem::create_directories(folder / "game/dota");
    auto result = install(Json{{"dir", folder.string()}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(std::filesystem::exists(folder / "game/dota/cfg/gamestate_integration/gamestate_integration_quorrel.cfg"));
    EXPECT_EQ(test::status_line(m_bus, "dota2"), "ok config file installed; restart the game once so it reads it");
    // Once the file is there, pressing install again leaves the line alone.
    bus_set_status(m_bus, "dota2", true, "receiving from the game");
    ASSERT_TRUE(install(Json{{"dir", folder.string()}}));
    EXPECT_EQ(test::status_line(m_bus, "dota2"), "ok receiving from the game");
}

// Every way the cfg file can fail to be written at start leaves a status that is not ok, with the
// reason, while the listener runs on.
TEST_F(Dota2Receiver, EveryCfgFileFailureAtStartIsNotOk) {
    std::filesystem::create_directories(m_game / "game/dota");
    const auto blocked = m_steam.base() / "blocked dota";
    std::filesystem::create_directories(blocked / "game/dota");
    peers::write_file(blocked / "game/dota/cfg", "a file where the cfg folder should be");
    struct Case {
        const char* name;
        Json cfg_dir;
        std::optional<std::vector<std::filesystem::path>> steam_folders;
        std::string reason;  // the start of the text in the brackets
    } cases[] = {
        {"relative", "relative/cfg", std::nullopt, "dir must be an absolute path"},
        {"one level off", (m_game / "game").string(), std::nullopt, (m_game / "game").string() + " is neither"},
        {"missing", (m_steam.base() / "nowhere").string(), std::nullopt, (m_steam.base() / "nowhere").string()},
        {"not in Steam", "", std::vector<std::filesystem::path>{m_steam.base() / "empty"},
         "dota 2 beta not found in the Steam libraries"},
        {"cfg folder is a file", blocked.string(), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = start(settings(Json{{"cfgDir", c.cfg_dir}}), 30s, c.steam_folders);
        ASSERT_TRUE(started) << started.error();
        StopHandle stop = std::move(started).value();
        const std::string line = test::status_line(m_bus, "dota2");
        EXPECT_TRUE(line.starts_with("not ok could not install the config file (" + c.reason)) << line;
        EXPECT_TRUE(line.ends_with("); set cfgDir and press install")) << line;
        EXPECT_EQ(test::http_request(m_port, "GET", ""), 405);
        stop();
    }
}

// A post proves that the game has a cfg file after all (one written by hand, or left by an
// earlier setup): from then on the status is the receiving one, and an install does not undo it.
TEST_F(Dota2Receiver, APostFromTheGameTurnsARefusedCfgDirOk) {
    auto started = start(settings(Json{{"cfgDir", "relative/cfg"}}), 1s);
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    const std::string token = "dota2-test-token-0123456789";
    ASSERT_TRUE(test::status_line(m_bus, "dota2").starts_with("not ok could not install the config file"));
    // A stranger's post proves nothing.
    ASSERT_EQ(test::post_json(m_port, dota_post("someone-elses-token-0123", 1, 1, 0, "x")), 200);
    ASSERT_EQ(test::post_json(m_port, dota_post(token, 2, 5, 0, "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")), 200);
    ASSERT_TRUE(peers::wait_until([&] { return test::status_line(m_bus, "dota2") == "ok receiving from the game"; }))
        << test::status_line(m_bus, "dota2");

    auto folder = m_steam.base() / "other dota";
    std::filesystem::create_directories(folder / "game/dota");
    ASSERT_TRUE(install(Json{{"dir", folder.string()}}));
    EXPECT_EQ(test::status_line(m_bus, "dota2"), "ok receiving from the game");
    ASSERT_TRUE(peers::wait_until([&] { return test::status_line(m_bus, "dota2") == "ok waiting for the game"; }))
        << test::status_line(m_bus, "dota2");
}

// Once the plugin has stopped, the line belongs to the plugin host: an install still running on
// the window's thread writes its file but leaves the line as the host set it.
TEST_F(Dota2Receiver, AnInstallAfterTheStopLeavesTheStatusAlone) {
    auto started = start(settings(Json{{"cfgDir", "relative/cfg"}}));
    ASSERT_TRUE(started) << started.error();
    (*started)();
    bus_set_status(m_bus, "dota2", false, "off");
    auto folder = m_steam.base() / "other dota";
    std::filesystem::create_directories(folder / "game/dota");
    ASSERT_TRUE(install(Json{{"dir", folder.string()}}));
    EXPECT_EQ(test::status_line(m_bus, "dota2"), "not ok off");
}

// The game's cfg folder named without its last part is no folder the game reads integration files
// from: nothing is written there or below it, and the status says why.
TEST_F(Dota2Receiver, ACfgFolderOneLevelOffIsRefusedAndSaysWhy) {
    std::filesystem::create_directories(m_game / "game/dota/cfg");
    const auto given = m_game / "game/dota/cfg";
    auto started = start(settings(Json{{"cfgDir", given.string()}}));
    ASSERT_TRUE(started) << started.error();
    m_stop.emplace(std::move(started).value());
    EXPECT_EQ(test::status_line(m_bus, "dota2"),
              "not ok could not install the config file (" + given.string() +
                  " is neither the game's install folder nor its cfg folder: the install folder holds game/dota, "
                  "and the cfg folder is game/dota/cfg/gamestate_integration inside it); set cfgDir and press install");
    EXPECT_TRUE(std::filesystem::is_empty(given));
}

TEST_F(Dota2Receiver, StopFreesThePort) {
    auto started = start(settings());
    ASSERT_TRUE(started) << started.error();
    StopHandle stop = std::move(started).value();
    auto begun = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    auto again = start(settings());
    ASSERT_TRUE(again) << again.error();
    m_stop.emplace(std::move(again).value());
}

}  // namespace
}  // namespace quorrel
