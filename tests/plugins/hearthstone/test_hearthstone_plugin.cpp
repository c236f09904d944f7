// The Hearthstone plugin on a real bus with a real Logs folder: where it looks, its statuses, the
// newest sub-folder's Power.log followed (never one in the Logs folder itself), and the real
// captured Power.logs.
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "plugins/hearthstone/hearthstone_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;
using namespace std::chrono_literals;
using peers::EnvGuard;

std::string power(const std::string& text) {
    return "D 16:54:53.5335830 GameState.DebugPrintPower() - " + text + " \r\n";
}
std::string whole_game(const std::string& me, const std::string& result) {
    return power("CREATE_GAME") + "D 16:54:53.5335830 GameState.DebugPrintGame() - PlayerID=1, PlayerName=" + me +
           "\r\n" + power("FULL_ENTITY - Creating ID=89 CardID=HERO_07e") +
           power("FULL_ENTITY - Creating ID=90 CardID=HERO_07ebp") +
           power("FULL_ENTITY - Creating ID=91 CardID=HERO_06ah") +
           power("FULL_ENTITY - Creating ID=92 CardID=HERO_06ahbp") +
           power("TAG_CHANGE Entity=" + me + " tag=PLAYSTATE value=" + result) +
           power("TAG_CHANGE Entity=GameEntity tag=STATE value=COMPLETE");
}

TEST(HearthstonePlugin, DefaultSettingsAndPaths) {
    EXPECT_EQ(json_dump(HearthstonePlugin().default_settings()),
              R"({"enabled":false,"logsDir":"","logConfig":"","player":""})");
    EnvGuard home("HOME");
    EnvGuard prefix("WINEPREFIX");
    EnvGuard local("LOCALAPPDATA");
    home.set("/home/ann");
    prefix.unset();
    local.unset();
    EXPECT_EQ(hearthstone_logs_folder(Json{{"logsDir", ""}}).string(),
              "/home/ann/.wine/drive_c/Program Files (x86)/Hearthstone/Logs");
    EXPECT_EQ(hearthstone_logs_folder(Json{{"logsDir", 1}}).string(),
              "/home/ann/.wine/drive_c/Program Files (x86)/Hearthstone/Logs");
    EXPECT_EQ(hearthstone_logs_folder(Json{{"logsDir", "/srv/hs logs"}}).string(), "/srv/hs logs");

    EXPECT_EQ(hearthstone_log_config_path(Json{{"logConfig", ""}}), std::nullopt);
    EXPECT_EQ(hearthstone_log_config_path(Json{{"logConfig", "cfg/log.config"}}), fs::path("cfg/log.config"));
    local.set("relative/AppData/Local");
    EXPECT_EQ(hearthstone_log_config_path(Json::object()), std::nullopt);
    local.set("/wine/AppData/Local");
    EXPECT_EQ(hearthstone_log_config_path(Json{{"logConfig", false}}),
              fs::path("/wine/AppData/Local/Blizzard/Hearthstone/log.config"));
}

TEST(HearthstonePlugin, FinderTakesTheNewestSubFolderOnly) {
    TempFolder dir;
    auto logs = dir / "Logs";
    EXPECT_EQ(hearthstone_find_power_log(logs)(), std::nullopt);  // no Logs folder
    fs::create_directories(logs);
    write_file(logs / "Power.log", power("CREATE_GAME"));
    EXPECT_EQ(hearthstone_find_power_log(logs)(), std::nullopt);  // no sub-folder: no fall-back

    const auto now = fs::file_time_type::clock::now();
    const char* const folders[] = {"Hearthstone_2024_01_01_10_00_00", "Hearthstone_2024_01_02_10_00_00",
                                   "Hearthstone_2024_01_03_10_00_00"};
    int step = 0;
    for (const char* name : folders) {
        fs::create_directories(logs / name);
        fs::last_write_time(logs / name, now - std::chrono::hours(10) + std::chrono::hours(step++));
    }
    fs::last_write_time(logs / folders[1], now);  // the latest written, not the last by name
    // A newer file and a newer link to a folder are never taken.
    write_file(logs / "zzz.txt", "");
    fs::create_directory_symlink(dir.path(), logs / "zzz-link");
    EXPECT_EQ(hearthstone_find_power_log(logs)(), logs / folders[1] / "Power.log");  // whether or not it exists

    fs::create_directories(logs / "Hearthstone_2024_01_04_10_00_00");
    fs::last_write_time(logs / "Hearthstone_2024_01_04_10_00_00", now + 1h);
    EXPECT_EQ(hearthstone_find_power_log(logs)(), logs / "Hearthstone_2024_01_04_10_00_00" / "Power.log");
}

// A Logs folder that is there but cannot be listed (a loop of links stops root too) may hide the
// current run's folder: the finder says so instead of reporting that there is no log yet, which
// would have the log read from its first line once the folder can be listed again.
TEST(HearthstonePlugin, FinderOfALogsFolderThatCannotBeListedIsBlind) {
    TempFolder dir;
    auto logs = dir / "Logs";
    fs::create_directories(logs / "Hearthstone_2024_01_01_10_00_00");
    fs::rename(logs, dir / "Logs.real");
    fs::create_symlink(logs, logs);
    const LogLook look = hearthstone_find_power_log(logs)();
    EXPECT_FALSE(look.file);
    ASSERT_TRUE(look.blind);
    EXPECT_NE(look.blind->find("cannot list"), std::string::npos) << *look.blind;

    fs::remove(logs);
    fs::rename(dir / "Logs.real", logs);
    EXPECT_EQ(hearthstone_find_power_log(logs)(), logs / "Hearthstone_2024_01_01_10_00_00" / "Power.log");
}

TEST(HearthstonePlugin, StatusHookNamesTheFolder) {
    TempFolder dir;
    Bus bus;
    TailStatusHook hook = hearthstone_status_hook(context_for("hearthstone", Json::object(), bus, dir.path()));
    hook("/x/Logs/Hearthstone_2024_01_01/Power.log");
    EXPECT_EQ(status_text(bus, "hearthstone"), "reading Hearthstone_2024_01_01");
    EXPECT_TRUE(status_of(bus, "hearthstone")->ok);
    hook(fs::path("/x/Logs/Hearth\xFFstone/Power.log"));
    EXPECT_EQ(status_text(bus, "hearthstone"), "reading Hearth\xEF\xBF\xBDstone");
    hook("Power.log");
    EXPECT_EQ(status_text(bus, "hearthstone"), "reading ");
}

TEST(HearthstonePlugin, FollowsGamesAcrossSubFolders) {
    TempFolder dir;
    auto logs = dir / "Logs";
    fs::create_directories(logs);
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    PluginContext context = context_for("hearthstone", Json{{"logsDir", logs.string()}}, bus, dir.path());
    ActionRegistry actions = context.actions;
    auto stop = HearthstonePlugin().start(std::move(context));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(status_text(bus, "hearthstone"), kHearthstoneWaiting);
    EXPECT_FALSE(status_of(bus, "hearthstone")->ok);
    EXPECT_EQ(stats_text(bus, "hearthstone"), R"({"Wins":0,"Losses":0,"Streak":0})");
    EXPECT_EQ(actions.names("hearthstone"), std::vector<std::string>{"enable logs"});

    // The game started after the plugin: its first Power.log is read from its first line.
    auto first = logs / "Hearthstone_2024_01_01_10_00_00" / "Power.log";
    fs::create_directories(first.parent_path());
    place_file(first, whole_game("Ann#1234", "WON"));
    ASSERT_TRUE(
        wait_until([&] { return status_text(bus, "hearthstone") == "reading Hearthstone_2024_01_01_10_00_00"; }));
    EXPECT_TRUE(status_of(bus, "hearthstone")->ok);
    append_file(first, whole_game("Ann#1234", "LOST"));
    EXPECT_EQ(next_event(events), R"(hearthstone match.start "Game started")");
    EXPECT_EQ(next_event(events), R"(hearthstone win "Victory" "Warlock vs Druid")");
    EXPECT_EQ(next_event(events), R"(hearthstone match.end "Game end" "WON")");
    EXPECT_EQ(next_event(events), R"(hearthstone match.start "Game started")");
    EXPECT_EQ(next_event(events), R"(hearthstone loss "Defeat" "Warlock vs Druid")");
    EXPECT_EQ(next_event(events), R"(hearthstone match.end "Game end" "LOST")");
    EXPECT_TRUE(wait_until([&] {
        return stats_text(bus, "hearthstone") == R"({"Wins":1,"Losses":1,"Streak":-1,"Last game":"Warlock vs Druid"})";
    }));

    // A Power.log in the Logs folder itself is never read; a newer sub-folder is read from its start.
    write_file(logs / "Power.log", whole_game("Ann#1234", "WON"));
    auto second = logs / "Hearthstone_2024_01_01_22_00_00" / "Power.log";
    fs::create_directories(second.parent_path());
    write_file(second, whole_game("Ann#1234", "WON") + whole_game("Ann#1234", "WON"));
    fs::last_write_time(second.parent_path(), fs::last_write_time(first.parent_path()) + 10s);
    fs::last_write_time(logs / "Power.log", fs::last_write_time(second.parent_path()) + 10s);
    for (const char* expected :
         {R"(hearthstone match.start "Game started")", R"(hearthstone win "Victory" "Warlock vs Druid")",
          R"(hearthstone match.end "Game end" "WON")", R"(hearthstone match.start "Game started")",
          R"(hearthstone win "Victory" "Warlock vs Druid")", R"(hearthstone match.end "Game end" "WON")"})
        EXPECT_EQ(next_event(events), expected);
    EXPECT_TRUE(wait_until([&] {
        return stats_text(bus, "hearthstone") == R"({"Wins":3,"Losses":1,"Streak":2,"Last game":"Warlock vs Druid"})";
    }));
    EXPECT_EQ(status_text(bus, "hearthstone"), "reading Hearthstone_2024_01_01_22_00_00");
    (*stop)();
    EventPtr event;
    EXPECT_NE(events.try_recv(event), RecvStatus::Value);
}

TEST(HearthstonePlugin, RealPowerLogs) {
    struct Case {
        const char* file;
        const char* player;
        std::vector<std::string> events;
        const char* stats;  // after the last line
    };
    // Read from the files apart from this program: the whole 2024 game is a Warlock (alternate hero
    // HERO_07e) against a Druid (HERO_06ah) that Eyeronic#11298, the only BattleTag in its player
    // lines, lost; the 2016 game has no player lines at all.
    const Case cases[] = {
        {"hsreplay-test-data_186852_hearthstone_access_eoe.power.log.gz",
         "",
         {R"(hearthstone match.start "Game started")", R"(hearthstone loss "Defeat" "Warlock vs Druid")",
          R"(hearthstone match.end "Game end" "LOST")"},
         R"({"Wins":0,"Losses":1,"Streak":-1,"Last game":"Warlock vs Druid"})"},
        {"hsreplay-test-data_186852_excerpt_L0001-L0615_game_start.power.log",
         "",
         {R"(hearthstone match.start "Game started")"},
         R"({"Wins":0,"Losses":0,"Streak":0})"},
        {"hsreplay-test-data_186852_excerpt_L3638-L3663_game_end.power.log",
         "",
         {},
         R"({"Wins":0,"Losses":0,"Streak":0})"},
        {"hsreplay-test-data_concede_mulligan_13740.log",
         "",
         {R"(hearthstone match.start "Game started")", R"(hearthstone match.end "Game end" "")"},
         R"({"Wins":0,"Losses":0,"Streak":0,"Last game":"Priest vs Hunter"})"},
        {"hsreplay-test-data_concede_mulligan_13740.log",
         "Epix",
         {R"(hearthstone match.start "Game started")", R"(hearthstone loss "Defeat" "Priest vs Hunter")",
          R"(hearthstone match.end "Game end" "LOST")"},
         R"({"Wins":0,"Losses":1,"Streak":-1,"Last game":"Priest vs Hunter"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.player);
        TempFolder dir;
        fs::path sample = fs::path(quorrel::build_paths::samples_dir) / "hearthstone" / c.file;
        fs::path log = sample;
        if (sample.extension() == ".gz") {
            log = dir / sample.stem();
            // The capture stops right after its last line's text; the game ends every line with a
            // line break, which the tail worker waits for before handing the line on.
            std::string bytes = gunzip(sample, dir);
            ASSERT_EQ(bytes.size(), 445634u);
            write_file(log, bytes + "\r\n");
        }
        Bus bus;
        replay_file(log, hearthstone_line_handler(hearthstone_state_new(c.player), bus));
        std::vector<std::string> events;
        for (const auto& event : bus_snapshot(bus).history) events.push_back(event_text(event));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(stats_text(bus, "hearthstone"), c.stats);
    }
}

}  // namespace
}  // namespace quorrel
