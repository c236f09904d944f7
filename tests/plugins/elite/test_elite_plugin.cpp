// The Elite Dangerous plugin on a real bus with a real journal folder: the replay at start, the
// live journal, Status.json, a newer journal, the stop, and the real captured journals.
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "plugins/elite/elite_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;
using namespace std::chrono_literals;

// Builds one journal line with a fixed timestamp and a CRLF ending, so every test line also
// exercises the parser's tolerance of a trailing carriage return.
std::string entry(const std::string& members) { return R"({"timestamp":"2024-04-02T13:32:54Z",)" + members + "}\r\n"; }

// The worker enters its first journal at its end, and nothing tells from outside when it opened
// it: appends a docking (an event that changes no statistic) until its event comes, then lets the
// extra ones go by.
void wait_until_followed(const fs::path& journal, Receiver<EventPtr>& events) {
    // Each try appends another probe docking and waits up to 1.5 s for its event. Probes appended
    // before the worker opened the file lie behind its read position and give nothing, so the loop
    // repeats until one of them comes through.
    ASSERT_TRUE(wait_until([&] {
        append_file(journal, entry(R"("event":"Docked","StationName":"Probe","StarSystem":"Probe")"));
        EventPtr event;
        return events.recv_timeout(event, 1500ms) == RecvStatus::Value;
    }));
    // Probes appended in earlier tries can still arrive after the first one. Draining until 1.5 s
    // pass in silence keeps them from being taken for the test's next expected event.
    while (true) {
        EventPtr extra;
        if (events.recv_timeout(extra, 1500ms) != RecvStatus::Value) break;
    }
}

// The Status.json poller reads at an interval tests can wait through.
StopHandle start_elite(const fs::path& folder, const Bus& bus, const fs::path& config) {
    // The settings carry only journalDir; the config folder is passed separately to the context.
    auto stop = ElitePlugin().start(context_for("elite", Json{{"journalDir", folder.string()}}, bus, config));
    EXPECT_TRUE(stop.ok());
    // On failure the test goes on with an empty StopHandle, after the expectation above has
    // already recorded the error.
    return stop.ok() ? std::move(stop).value() : StopHandle();
}

TEST(ElitePlugin, DefaultSettingsAndFolder) {
    // By default the plugin is off and journalDir is empty.
    EXPECT_EQ(json_dump(ElitePlugin().default_settings()), R"({"enabled":false,"journalDir":""})");
    // HOME is set through the guard so that the default journal folder is predictable.
    peers::EnvGuard home("HOME");
    home.set("/home/ann");
    const std::string usual = "/home/ann/Saved Games/Frontier Developments/Elite Dangerous";
    // An empty string and a non-string journalDir both fall back to the usual folder under HOME. A
    // non-empty string is used exactly as given, surrounding spaces included.
    EXPECT_EQ(elite_journal_folder(Json{{"journalDir", ""}}).string(), usual);
    EXPECT_EQ(elite_journal_folder(Json{{"journalDir", false}}).string(), usual);
    EXPECT_EQ(elite_journal_folder(Json{{"journalDir", " /srv/ed "}}).string(), " /srv/ed ");
}

TEST(ElitePlugin, ReplaysTheNewestJournalWithoutEventsOrJumps) {
    TempFolder dir;
    auto journals = dir / "journals";
    // This directory carries a journal name that is newer than every file, but it is never read
    // because it is not a regular file.
    fs::create_directories(journals / "Journal.2030-01-01T000000.01.log");  // a folder, never read
    auto older = journals / "Journal.2024-04-01T100000.01.log";
    auto newer = journals / "Journal.2024-04-02T153158.01.log";
    // The older journal's credits 5 and system Old must not appear in the replayed state.
    write_file(older, entry(R"("event":"LoadGame","Credits":5)") + entry(R"("event":"Location","StarSystem":"Old")"));
    // The garbage line between entries is skipped, and the Rank entry after it still applies:
    // Combat 3 becomes Competent.
    write_file(newer, entry(R"("event":"LoadGame","Credits":1500000)") +
                          entry(R"("event":"FSDJump","StarSystem":"Sol")") + "garbage\n" +
                          entry(R"("event":"Rank","Combat":3)"));
    write_file(journals / "Journal.2024-04-03T000000.01.log.bak", entry(R"("event":"Location","StarSystem":"Bak")"));
    // Modification times are set so that time and name agree: only the folder and the .bak file
    // are newer than the journal that must be picked.
    fs::last_write_time(older, fs::last_write_time(newer) - 10s);
    fs::last_write_time(journals / "Journal.2030-01-01T000000.01.log", fs::last_write_time(newer) + 20s);
    fs::last_write_time(journals / "Journal.2024-04-03T000000.01.log.bak", fs::last_write_time(newer) + 10s);

    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = start_elite(journals, bus, dir.path());
    // The replay sets the system, credits and rank, but Jumps stays 0. Replayed FSDJump entries
    // change the system without being counted or publishing an event.
    EXPECT_EQ(stats_text(bus, "elite"),
              R"({"System":"Sol","Credits":"1,500,000 CR","Jumps":0,"Combat rank":"Competent"})");
    EXPECT_EQ(status_text(bus, "elite"), "reading journal");
    EXPECT_TRUE(status_of(bus, "elite")->ok);

    // Live lines: the replayed ones are not handled again.
    wait_until_followed(newer, events);
    // A live jump publishes its event and raises Jumps from 0 to 1.
    append_file(newer, entry(R"("event":"FSDJump","StarSystem":"Alpha Centauri")"));
    EXPECT_EQ(next_event(events), R"(elite objective "Jumped to Alpha Centauri")");
    EXPECT_TRUE(wait_until([&] {
        return stats_text(bus, "elite") ==
               R"({"System":"Alpha Centauri","Credits":"1,500,000 CR","Jumps":1,"Combat rank":"Competent"})";
    }));
    // Scan gives nothing. The docking and promotion events arrive in file order, and Combat 4
    // turns the rank into Expert.
    append_file(newer, entry(R"("event":"Docked","StationName":"Hutton Orbital","StarSystem":"Alpha Centauri")") +
                           entry(R"("event":"Scan","BodyName":"x")") + entry(R"("event":"Promotion","Combat":4)"));
    EXPECT_EQ(next_event(events), R"(elite objective "Docked at Hutton Orbital" "Alpha Centauri")");
    EXPECT_EQ(next_event(events), R"(elite level.up "Promotion" "Combat 4")");
    EXPECT_TRUE(wait_until([&] {
        return stats_text(bus, "elite") ==
               R"({"System":"Alpha Centauri","Credits":"1,500,000 CR","Jumps":1,"Combat rank":"Expert"})";
    }));
    // After the stop, no event may be queued: the probes were all drained and the worker publishes
    // nothing more.
    stop();
    EventPtr event;
    EXPECT_NE(events.try_recv(event), RecvStatus::Value);
}

// With the folder missing, the statistics hold only Jumps 0, and the status names the folder and
// is not ok.
TEST(ElitePlugin, EmptyFolderWaitsThenReadsTheFirstJournalFromItsFirstLine) {
    TempFolder dir;
    auto journals = dir / "Elite Dangerous";
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = start_elite(journals, bus, dir.path());
    EXPECT_EQ(stats_text(bus, "elite"), R"({"Jumps":0})");
    EXPECT_EQ(status_text(bus, "elite"), "waiting for journals in " + journals.string());
    EXPECT_FALSE(status_of(bus, "elite")->ok);

    fs::create_directories(journals);
    auto first = journals / "Journal.2024-04-02T153158.01.log";
    // Nothing was there to replay at the start: the game's first journal is handled live, from its
    // first line.
    place_file(first, entry(R"("event":"FSDJump","StarSystem":"Sol")"));
    // Once the folder and a journal exist, the worker finds the journal and the status becomes ok.
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "elite") == "reading journal"; }));
    EXPECT_TRUE(status_of(bus, "elite")->ok);
    // The jump from the file's first line arrives before the death, which shows that the first
    // journal is read from its start, not its end.
    append_file(first, entry(R"("event":"Died","KillerName":"Pirate")"));
    EXPECT_EQ(next_event(events), R"(elite objective "Jumped to Sol")");
    EXPECT_EQ(next_event(events), R"(elite death "Ship destroyed" "Pirate")");
    // Credits are absent because no LoadGame was seen, and the death changes no statistic.
    EXPECT_EQ(stats_text(bus, "elite"), R"({"System":"Sol","Jumps":1})");
    stop();
}

TEST(ElitePlugin, NewerJournalIsReadFromItsStartAndJumpsGoOn) {
    TempFolder dir;
    auto first = dir / "Journal.2024-04-02T153158.01.log";
    write_file(first, entry(R"("event":"LoadGame","Credits":100)"));
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = start_elite(dir.path(), bus, dir.path());
    wait_until_followed(first, events);
    append_file(first, entry(R"("event":"FSDJump","StarSystem":"Sol")"));
    EXPECT_EQ(next_event(events), R"(elite objective "Jumped to Sol")");
    EXPECT_TRUE(
        wait_until([&] { return stats_text(bus, "elite") == R"({"System":"Sol","Credits":"100 CR","Jumps":1})"; }));

    // The game starts again: its new journal begins with LoadGame and is handled live.
    auto second = dir / "Journal.2024-04-03T090000.01.log";
    // The new journal is complete before the worker notices it. Its LoadGame is handled live,
    // which sets credits to 2,500, and Jumps carries on from 1 to 2 because the shared state
    // outlives the switch.
    write_file(second,
               entry(R"("event":"LoadGame","Credits":2500)") + entry(R"("event":"FSDJump","StarSystem":"Lave")"));
    // The later modification time makes the second journal the newest.
    fs::last_write_time(second, fs::last_write_time(first) + 5s);
    EXPECT_EQ(next_event(events), R"(elite objective "Jumped to Lave")");
    EXPECT_TRUE(wait_until([&] {
        return stats_text(bus, "elite") == R"({"System":"Lave","Credits":"2,500 CR","Jumps":2})";
    })) << stats_text(bus, "elite");
    stop();
}

// elite_status_balance needs a numeric Balance member in a JSON object. The event member is
// optional, as the -20 case shows, and surrounding white space and CRLF are allowed. A string, a
// null, truncated text, an empty text, an array or a leading byte-order mark give nullopt.
TEST(ElitePlugin, StatusBalanceBecomesTheCredits) {
    struct Case {
        const char* text;
        std::optional<double> balance;
    };
    const Case cases[] = {
        {R"({"event":"Status","Balance":1234.4})", 1234.4},
        {R"({ "event":"Status", "Balance":5448454698 })"
         "\r\n",
         5448454698.0},
        {R"({"Balance":-20})", -20.0},
        {R"({"event":"Status"})", std::nullopt},
        {R"({"event":"Status","Balance":"1234"})", std::nullopt},
        {R"({"event":"Status","Balance":null})", std::nullopt},
        {R"({"event":"Status","Bal)", std::nullopt},  // half-written
        {"", std::nullopt},
        {"[1234]", std::nullopt},
        {"\xEF\xBB\xBF{\"Balance\":1}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(elite_status_balance(c.text), c.balance) << c.text;
    // A captured Status file must yield its balance exactly.
    auto sample = read_whole_file(fs::path(quorrel::build_paths::samples_dir) / "elite" / "Status.nomad_raw.json");
    EXPECT_EQ(elite_status_balance(sample), std::optional<double>(5448454698.0));

    // Only a changed balance sets the statistics.
    Bus bus;
    EliteShared shared;
    // The first balance differs from the empty state, so the call returns true and publishes the
    // statistics.
    EXPECT_TRUE(elite_apply_balance(shared, 1234.4, bus, "elite"));
    EXPECT_EQ(stats_text(bus, "elite"), R"({"Credits":"1,234 CR","Jumps":0})");
    bus_set_plugin_stats(bus, "elite", std::nullopt);
    // The same balance again returns false and publishes nothing, which shows as the cleared
    // statistics staying empty.
    EXPECT_FALSE(elite_apply_balance(shared, 1234.4, bus, "elite"));
    EXPECT_EQ(stats_text(bus, "elite"), "");
}

TEST(ElitePlugin, StatusFileIsPolledUntilTheStop) {
    TempFolder dir;
    auto journal = dir / "Journal.2024-04-02T153158.01.log";
    write_file(journal,
               entry(R"("event":"LoadGame","Credits":100)") + entry(R"("event":"Location","StarSystem":"Sol")"));
    write_file(dir / "Status.json", R"({"event":"Status","Balance":1234.4})");
    Bus bus;
    StopHandle stop = start_elite(dir.path(), bus, dir.path());
    // The first poll comes at once and replaces the replayed credits.
    EXPECT_TRUE(
        wait_until([&] { return stats_text(bus, "elite") == R"({"System":"Sol","Credits":"1,234 CR","Jumps":0})"; }));

    // A new balance comes at a later poll.
    bus_set_plugin_stats(bus, "elite", std::nullopt);
    // 1234 formats the same as 1234.4. The statistics were cleared first, so their return shows
    // that the poller published again because the raw balance changed.
    write_file(dir / "Status.json", R"({"event":"Status","Balance":1234})");
    EXPECT_TRUE(
        wait_until([&] { return stats_text(bus, "elite") == R"({"System":"Sol","Credits":"1,234 CR","Jumps":0})"; }));

    // The stop ends the poller in its 2 s wait and joins both threads (a hang fails the test).
    stop();
}

// Every line the handler gets publishes the statistics, even a line of an unknown kind or one that
// is not JSON, but neither adds an event to the history.
TEST(ElitePlugin, EveryLiveLineSetsTheStatistics) {
    TempFolder dir;
    Bus bus;
    auto shared = std::make_shared<EliteShared>();
    LineHandler handler = elite_journal_handler(context_for("elite", Json::object(), bus, dir.path()), shared);
    handler(entry(R"("event":"Scan")"), dir / "Journal.x.log");
    EXPECT_EQ(stats_text(bus, "elite"), R"({"Jumps":0})");
    bus_set_plugin_stats(bus, "elite", std::nullopt);
    handler("not json", dir / "Journal.x.log");
    EXPECT_EQ(stats_text(bus, "elite"), R"({"Jumps":0})");
    EXPECT_TRUE(bus_snapshot(bus).history.empty());
}

TEST(ElitePlugin, UnreadableJournalLeavesTheStateEmpty) {
    TempFolder dir;
    EliteShared shared;
    // A missing journal fails with the system's error text and leaves the state untouched, so only
    // Jumps 0 remains.
    Status replayed = elite_replay_journal(dir / "Journal.missing.log", shared);
    ASSERT_FALSE(replayed.ok());
    EXPECT_EQ(replayed.error(), "No such file or directory");
    EXPECT_EQ(json_dump(elite_stats(shared.state)), R"({"Jumps":0})");
}

// Each captured journal is read twice, once as a replay and once line by line through the live
// handler, and the two must agree.
TEST(ElitePlugin, RealJournals) {
    struct Case {
        const char* file;
        const char* replayed;
        std::vector<std::string> events;
        uint32_t jumps;
    };
    // Worked out apart from this program with a script over the files.
    const Case cases[] = {
        {"Journal.2023-12-31T210751.01.log",
         R"({"System":"Dewindji","Credits":"1,360,475,379 CR","Jumps":0,"Combat rank":"Mostly Harmless"})",
         {R"(elite kill "Bounty collected" "2,600 CR")", R"(elite kill "Bounty collected" "2,500 CR")",
          R"(elite kill "Bounty collected" "2,000 CR")", R"(elite kill "Bounty collected" "2,550 CR")",
          R"(elite kill "Bounty collected" "2,150 CR")", R"(elite kill "Bounty collected" "1,750 CR")",
          R"(elite kill "Bounty collected" "1,900 CR")", R"(elite objective "Jumped to Dewindji")",
          R"(elite objective "Docked at Whitney Orbital" "Dewindji")"},
         1},
        {"Journal.2024-04-02T153158.01.log",
         R"({"System":"Cowiska","Credits":"246,276 CR","Jumps":0,"Combat rank":"Harmless"})",
         {R"(elite objective "Jumped to Col 285 Sector EG-D a42-3")",
          R"(elite objective "Jumped to Col 285 Sector EG-D a42-4")", R"(elite objective "Jumped to Cowiska")",
          R"(elite objective "Docked at Remec Dock" "Cowiska")", R"(elite level.up "Promotion" "Trade 1")",
          R"(elite objective "Mission completed" "Courier Job Available - 46,313 CR")"},
         3},
        {"Journal.2024-12-27T184024.01.log",
         R"({"System":"HIP 12099","Credits":"96,432,281 CR","Jumps":0,"Combat rank":"Mostly Harmless"})",
         {R"(elite death "Ship destroyed" "Dexter Samani")"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path journal = fs::path(quorrel::build_paths::samples_dir) / "elite" / c.file;
        EliteShared replay;
        // A fresh EliteShared for each file keeps state from leaking between cases.
        ASSERT_TRUE(elite_replay_journal(journal, replay).ok());
        EXPECT_EQ(json_dump(elite_stats(replay.state)), c.replayed);

        // The same file read live: the same state, plus the jumps and the events.
        TempFolder dir;
        Bus bus;
        auto shared = std::make_shared<EliteShared>();
        // Each line is passed to the live handler on a new bus with fresh state.
        replay_file(journal, elite_journal_handler(context_for("elite", Json::object(), bus, dir.path()), shared));
        Json live = *json_parse(c.replayed);
        // Live reading differs from the replay only in counting jumps, so the replayed statistics
        // with Jumps set to the expected count must equal the live ones.
        live["Jumps"] = c.jumps;
        EXPECT_EQ(stats_text(bus, "elite"), json_dump(live));
        std::vector<std::string> events;
        // The bus history keeps the published events in order, so they can be compared as a list.
        for (const auto& event : bus_snapshot(bus).history) events.push_back(event_text(event));
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
}  // namespace quorrel
