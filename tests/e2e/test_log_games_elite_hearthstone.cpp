// Elite Dangerous and Hearthstone through the real program: the journal folder and the Logs
// folder hold the files the games leave there (older journals, backups, folders named like a
// journal, a stray Power.log), and what a test writes reaches /events and /feed.json while game
// detection sees the game (a copy of sleep that games.json names).
#include "e2e/log_games.h"

using namespace quorrel;
using namespace quorrel::e2e;

namespace {

std::string journal(const std::string& members) {
    return R"({"timestamp":"2024-04-02T13:32:54Z",)" + members + "}\r\n";
}

std::string power(const std::string& text) {
    return "D 16:54:53.5335830 GameState.DebugPrintPower() - " + text + " \r\n";
}

// One game as Power.log writes it: a Warlock (an alternate hero, whose hero power is HERO_07ebp)
// against a Druid (HERO_06ah, hero power HERO_06ahbp), ending with `me`'s play state.
std::string whole_game(const std::string& me, const std::string& result) {
    return power("CREATE_GAME") + "D 16:54:53.5335830 GameState.DebugPrintGame() - PlayerID=1, PlayerName=" + me +
           "\r\n" + "D 16:54:53.5335830 GameState.DebugPrintGame() - PlayerID=2, PlayerName=UNKNOWN HUMAN PLAYER\r\n" +
           power("FULL_ENTITY - Creating ID=89 CardID=HERO_07e") +
           power("FULL_ENTITY - Creating ID=90 CardID=HERO_07ebp") +
           power("FULL_ENTITY - Creating ID=91 CardID=HERO_06ah") +
           power("FULL_ENTITY - Creating ID=92 CardID=HERO_06ahbp") +
           power("TAG_CHANGE Entity=" + me + " tag=PLAYSTATE value=" + result) +
           power("TAG_CHANGE Entity=GameEntity tag=STATE value=COMPLETE");
}

// "type title: text" of an event the feed lists.
std::string with_text(const Json& listed) {
    if (!listed.is_object()) return "not in the feed";
    return listed["type"].get<std::string>() + " " + listed["title"].get<std::string>() + ": " +
           listed.value("text", std::string("(no text)"));
}

class EliteAndHearthstone : public LogGames {
protected:
    void SetUp() override {
        LogGames::SetUp();
        fs::create_directories(m_journals);
        fs::create_directories(m_logs);
    }
    // The program knows only `game` (so that a stand-in game of a test running beside this one is
    // not taken for the current game) and runs both plugins.
    void start_both(const std::string& game) {
        peers::write_file(m_config / "games.json", game);
        start(Json{
            {"elite", Json{{"enabled", true}, {"journalDir", m_journals.string()}}},
            {"hearthstone",
             Json{{"enabled", true}, {"logsDir", m_logs.string()}, {"logConfig", (m_root / "log.config").string()}}}});
    }
    // Whether the feed lists an event of the source's kind since the last one found.
    bool feed_lists_after(uint64_t after, const std::string& title_start) {
        const Json listed = feed();
        if (!listed.is_object()) return false;
        for (const auto& e : listed.value("events", Json::array()))
            if (e["id"].get<uint64_t>() > after && e["title"].get<std::string>().rfind(title_start, 0) == 0)
                return true;
        return false;
    }

    fs::path m_journals = m_root / "Saved Games" / "Frontier Developments" / "Elite Dangerous";
    fs::path m_logs = m_root / "Hearthstone" / "Logs";
};

TEST_F(EliteAndHearthstone, EliteJournalsAndStatusJson) {
    const auto now = fs::file_time_type::clock::now();
    fs::path older = m_journals / "Journal.2024-04-01T100000.01.log";
    fs::path newer = m_journals / "Journal.2024-04-02T153158.01.log";
    peers::write_file(
        older, journal(R"("event":"LoadGame","Credits":5)") + journal(R"("event":"Location","StarSystem":"Old")"));
    peers::write_file(newer, journal(R"("event":"LoadGame","Credits":1500000)") +
                                 journal(R"("event":"FSDJump","StarSystem":"Sol")") +
                                 journal(R"("event":"Rank","Combat":3)"));
    // Newer than both, but neither is a journal: a backup and a folder.
    peers::write_file(m_journals / "Journal.2024-04-03T000000.01.log.bak",
                      journal(R"("event":"Location","StarSystem":"Bak")"));
    fs::create_directories(m_journals / "Journal.2030-01-01T000000.01.log");
    fs::last_write_time(older, now - 20s);
    fs::last_write_time(newer, now - 10s);
    start_both(R"({"quorrelprobeelite": "Elite Dangerous"})");

    peers::FakeProgram game(m_programs / "quorrelprobeelite");
    ASSERT_TRUE(game.ok());
    // The newer journal replayed, with no event; the feed's statistics are Elite's alone (those of
    // Hearthstone, also running, stay off it).
    EXPECT_TRUE(feed_shows("Elite Dangerous",
                           R"({"System":"Sol","Credits":"1,500,000 CR","Jumps":0,"Combat rank":"Competent"})"))
        << json_dump(feed());
    EXPECT_FALSE(feed_lists_after(0, "Jumped to")) << json_dump(feed());

    // Appended lines: their events in order.
    wait_until_followed(newer, journal(R"("event":"Docked","StationName":"Abraham Lincoln","StarSystem":"Sol")"),
                        "objective Docked at Abraham Lincoln");
    peers::append_file(newer, journal(R"("event":"FSDJump","StarSystem":"Alpha Centauri")") +
                                  journal(R"("event":"Died","KillerName":"Pirate")") +
                                  journal(R"("event":"Bounty","TotalReward":12500)") +
                                  journal(R"("event":"Promotion","Combat":4)"));
    Json jump = wait_feed_event("objective Jumped to Alpha Centauri");
    EXPECT_EQ(with_text(jump), "objective Jumped to Alpha Centauri: (no text)");
    EXPECT_EQ(streamed_event(jump), "elite objective Jumped to Alpha Centauri");
    EXPECT_EQ(with_text(wait_feed_event("death Ship destroyed")), "death Ship destroyed: Pirate");
    EXPECT_EQ(with_text(wait_feed_event("kill Bounty collected")), "kill Bounty collected: 12,500 CR");
    EXPECT_EQ(with_text(wait_feed_event("level.up Promotion")), "level.up Promotion: Combat 4");
    EXPECT_TRUE(feed_shows("Elite Dangerous",
                           R"({"System":"Alpha Centauri","Credits":"1,500,000 CR","Jumps":1,"Combat rank":"Expert"})"))
        << json_dump(feed());

    // Status.json's balance at the next poll.
    peers::place_file(m_journals / "Status.json",
                      R"({"timestamp":"2024-04-02T13:40:00Z","event":"Status","Balance":1234.4})");
    EXPECT_TRUE(feed_shows("Elite Dangerous",
                           R"({"System":"Alpha Centauri","Credits":"1,234 CR","Jumps":1,"Combat rank":"Expert"})"))
        << json_dump(feed());

    // The game started again: its new journal is read from its start, and the jumps go on.
    fs::path third = m_journals / "Journal.2024-04-03T090000.01.log";
    peers::place_file(third, journal(R"("event":"LoadGame","Credits":1234.4)") +
                                 journal(R"("event":"Location","StarSystem":"Lave")") +
                                 journal(R"("event":"FSDJump","StarSystem":"Leesti")"));
    fs::last_write_time(third, fs::file_time_type::clock::now() + 5s);
    EXPECT_EQ(streamed("objective Jumped to Leesti"), "elite objective Jumped to Leesti");
    EXPECT_TRUE(
        feed_shows("Elite Dangerous", R"({"System":"Leesti","Credits":"1,234 CR","Jumps":2,"Combat rank":"Expert"})"))
        << json_dump(feed());
    EXPECT_FALSE(feed_lists_after(0, "Game started")) << json_dump(feed());
}

TEST_F(EliteAndHearthstone, HearthstoneGamesInTheNewestSubFolder) {
    // A Power.log in the Logs folder itself is never read, however new.
    fs::path stray = m_logs / "Power.log";
    peers::write_file(stray, "");
    fs::path first = m_logs / "Hearthstone_2024_01_01_10_00_00" / "Power.log";
    fs::create_directories(first.parent_path());
    peers::write_file(first, "");
    fs::last_write_time(first.parent_path(), fs::file_time_type::clock::now() - 60s);
    start_both(R"({"quorrelprobehearthstone": "Hearthstone"})");

    peers::FakeProgram game(m_programs / "quorrelprobehearthstone");
    ASSERT_TRUE(game.ok());
    EXPECT_TRUE(feed_shows("Hearthstone", R"({"Wins":0,"Losses":0,"Streak":0})")) << json_dump(feed());

    // A whole game appended: its start, the defeat with both classes, its end with the result.
    wait_until_followed(first, power("CREATE_GAME"), "match.start Game started");
    peers::append_file(stray, whole_game("Ann#1234", "WON"));
    peers::append_file(first, whole_game("Ann#1234", "LOST"));
    Json started = wait_feed_event("match.start Game started");
    EXPECT_EQ(streamed_event(started), "hearthstone match.start Game started");
    EXPECT_EQ(with_text(wait_feed_event("loss Defeat")), "loss Defeat: Warlock vs Druid");
    EXPECT_EQ(with_text(wait_feed_event("match.end Game end")), "match.end Game end: LOST");
    EXPECT_TRUE(feed_shows("Hearthstone", R"({"Wins":0,"Losses":1,"Streak":-1,"Last game":"Warlock vs Druid"})"))
        << json_dump(feed());

    // The game started again: its newer sub-folder is followed from its start.
    fs::path second = m_logs / "Hearthstone_2024_01_01_22_00_00" / "Power.log";
    fs::create_directories(second.parent_path());
    peers::place_file(second, whole_game("Ann#1234", "WON") + whole_game("Ann#1234", "WON"));
    fs::last_write_time(second.parent_path(), fs::file_time_type::clock::now() + 5s);
    fs::last_write_time(stray, fs::file_time_type::clock::now() + 60s);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(with_text(wait_feed_event("match.start Game started")), "match.start Game started: (no text)");
        EXPECT_EQ(with_text(wait_feed_event("win Victory")), "win Victory: Warlock vs Druid");
        EXPECT_EQ(with_text(wait_feed_event("match.end Game end")), "match.end Game end: WON");
    }
    EXPECT_TRUE(feed_shows("Hearthstone", R"({"Wins":2,"Losses":1,"Streak":2,"Last game":"Warlock vs Druid"})"))
        << json_dump(feed());
    EXPECT_FALSE(feed_lists_after(0, "Jumped to")) << json_dump(feed());
}

}  // namespace
