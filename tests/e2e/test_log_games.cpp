// Minecraft, Path of Exile and EVE Online through the real program: log lines a test appends reach
// /events, and the statistics reach /feed.json while game detection sees the game (a copy of
// sleep that games.json names) and leave it when the game ends.
#include "e2e/log_games.h"

using namespace quorrel;
using namespace quorrel::e2e;

namespace {

std::string minecraft(const std::string& message) { return "[20:01:02] [Server thread/INFO]: " + message + "\n"; }
std::string poe(const std::string& message) {
    return "2024/05/01 20:15:03 1234567 cff94598 [INFO Client 77] " + message + "\r\n";
}
std::string eve(const std::string& text) { return "[ 2025.12.28 21:37:39 ] " + text + "\r\n"; }

TEST_F(LogGames, MinecraftPathOfExileAndEveThroughTheProgram) {
    fs::path latest = m_root / "mc" / "latest.log";
    fs::path client = m_root / "poe" / "Client.txt";
    fs::path gamelogs = m_root / "Gamelogs";
    for (const auto& folder : {latest.parent_path(), client.parent_path(), gamelogs}) fs::create_directories(folder);
    peers::write_file(latest, minecraft("Steve was slain by an earlier Zombie"));
    peers::write_file(client, poe(": Kalandra has been slain."));
    peers::write_file(gamelogs / "20251228_205248_151402274.txt", eve("(combat) <b>900</b> <font size=10>to</font> x"));
    start(Json{{"minecraft", Json{{"enabled", true}, {"logFile", latest.string()}}},
               {"poe", Json{{"enabled", true}, {"logFile", client.string()}}},
               {"eve", Json{{"enabled", true}, {"logsDir", gamelogs.string()}}}});

    // Minecraft: the configured log, then a new latest.log read from its start.
    wait_until_followed(latest, minecraft("Probe joined the game"), "objective Probe joined the game");
    peers::append_file(
        latest, minecraft("Steve was slain by Zombie") + minecraft("Steve has made the advancement [Stone Age]"));
    EXPECT_EQ(streamed("death Steve was slain by Zombie"), "minecraft death Steve was slain by Zombie");
    EXPECT_EQ(streamed("achievement Stone Age"), "minecraft achievement Stone Age");
    {
        peers::FakeProgram game(m_programs / "quorrelprobeminecraft");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("Minecraft", R"({"Deaths":1,"Advancements":1})")) << json_dump(feed());
        // The game starts a new latest.log, keeping the old one under another name.
        fs::rename(latest, latest.parent_path() / "2024-05-01-1.log");
        peers::write_file(latest, minecraft("Steve drowned"));
        EXPECT_EQ(streamed("death Steve drowned"), "minecraft death Steve drowned");
        EXPECT_TRUE(feed_shows("Minecraft", R"({"Deaths":2,"Advancements":1})")) << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());

    // Path of Exile: the configured Client.txt; chat is ignored, a whisper only counted.
    wait_until_followed(client, poe(": You have entered Lioneye's Watch."), "objective Lioneye's Watch");
    peers::append_file(client, poe(": Kalandra (Witch) is now level 7") +
                                   poe("#Troll: ] : You have entered FAKE ZONE") + poe("@From Troll: hi") +
                                   poe(": Kalandra has been slain."));
    EXPECT_EQ(streamed("level.up Kalandra is now level 7"), "poe level.up Kalandra is now level 7");
    EXPECT_EQ(streamed("death Kalandra has been slain"), "poe death Kalandra has been slain");
    {
        peers::FakeProgram game(m_programs / "quorrelprobepoe");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("Path of Exile", R"({"Zone":"Lioneye's Watch","Level":7,"Deaths":1,"Whispers":1})"))
            << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());

    // EVE Online: a newer Gamelog is read from its start (unless the worker meets it as its first
    // file, which it enters at the end: then the next one is read); notes.txt never is.
    fs::path current;
    Json kill;
    for (int n = 0; n < 10 && !kill.is_object(); ++n) {
        current = gamelogs / ("20251228_21000" + std::to_string(n) + "_151402274.txt");
        peers::write_file(current, eve("(combat) <b>40</b> <font size=10>from</font> Guristas") +
                                       eve("(bounty) <b>19,125 ISK</b> added to next bounty payout"));
        fs::last_write_time(current, fs::file_time_type::clock::now() + std::chrono::seconds(n + 1));
        kill = wait_feed_event("kill Kill", 8s);
    }
    ASSERT_TRUE(kill.is_object());
    EXPECT_EQ(streamed_event(kill), "eve kill Kill");
    peers::write_file(gamelogs / "notes.txt", eve("(bounty) never read") + eve("(combat) 5000 to nothing"));
    fs::last_write_time(gamelogs / "notes.txt", fs::file_time_type::clock::now() + std::chrono::seconds(30));
    peers::append_file(current, eve("(combat) <color=0xff00ffff><b>523</b> <font size=10>to</font> Guristas"));
    {
        peers::FakeProgram game(m_programs / "quorrelprobeeve");
        ASSERT_TRUE(game.ok());
        EXPECT_TRUE(feed_shows("EVE Online", R"({"Damage dealt":523,"Damage received":40,"Kills":1})"))
            << json_dump(feed());
    }
    EXPECT_TRUE(feed_has_no_stats()) << json_dump(feed());
}

TEST_F(LogGames, MinecraftFindsTheLauncherLogInTheHomeFolder) {
    fs::path latest = m_home / ".minecraft" / "logs" / "latest.log";
    fs::create_directories(latest.parent_path());
    peers::write_file(latest, "");
    start(Json{{"minecraft", Json{{"enabled", true}}}});
    wait_until_followed(latest, minecraft("Probe joined the game"), "objective Probe joined the game");
    peers::append_file(latest, minecraft("Alex fell from a high place"));
    EXPECT_EQ(streamed("death Alex fell from a high place"), "minecraft death Alex fell from a high place");
}

// The program started before the game: the log rules' file, written after the start, is published
// from its first line.
TEST_F(LogGames, LogRulesReadALogWrittenAfterTheStartFromItsFirstLine) {
    fs::path log = m_root / "game" / "game.log";
    fs::create_directories(log.parent_path());
    start(Json{{"logrules",
                Json{{"enabled", true},
                     {"file", log.string()},
                     {"rules", Json::array({Json{{"regex", R"(^HIT \d+)"}, {"type", "hit"}, {"title", "{0}"}}})}}}});
    // The plugins start after the feed server: once the worker runs, the plugin has looked.
    ASSERT_TRUE(program_runs_thread("logrules")) << m_program->err_so_far();
    peers::place_file(log, "HIT 1\nHIT 2\n");
    EXPECT_EQ(streamed("hit HIT 1"), "logrules hit HIT 1");
    EXPECT_EQ(streamed("hit HIT 2"), "logrules hit HIT 2");
}

}  // namespace
