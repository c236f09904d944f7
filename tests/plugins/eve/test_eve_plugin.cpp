// The EVE Online plugin on a real bus with a real Gamelogs folder: statuses, the newest Gamelog
// followed (a newer one read from its start, other files never), and the real captured Gamelogs.
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "plugins/eve/eve_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;

// One Gamelog combat line with the game's tags and a CRLF ending, so the plugin's tail receives
// whole lines.
std::string combat(int amount, const char* direction) {
    return "[ 2025.12.28 21:37:39 ] (combat) <color=0xff00ffff><b>" + std::to_string(amount) +
           "</b> <color=0x77ffffff><font size=10>" + direction + "</font> <b>Guristas</b>\r\n";
}

// The plugin starts disabled with an empty folder setting. An empty or non-string logsDir falls
// back to Documents/EVE/logs/Gamelogs under HOME, and any other string is used as it stands.
TEST(EvePlugin, DefaultSettingsAndFolder) {
    EXPECT_EQ(json_dump(EvePlugin().default_settings()), R"({"enabled":false,"logsDir":""})");
    // HOME is set so that the fallback folder is predictable.
    peers::EnvGuard home("HOME");
    home.set("/home/ann");
    EXPECT_EQ(eve_logs_folder(Json{{"logsDir", ""}}).string(), "/home/ann/Documents/EVE/logs/Gamelogs");
    EXPECT_EQ(eve_logs_folder(Json{{"logsDir", 3}}).string(), "/home/ann/Documents/EVE/logs/Gamelogs");
    EXPECT_EQ(eve_logs_folder(Json{{"logsDir", "/srv/eve logs"}}).string(), "/srv/eve logs");
}

// The Gamelogs folder does not exist yet when the plugin starts. The plugin must report waiting
// instead of failing, and it must publish zero statistics at once.
TEST(EvePlugin, FollowsTheNewestGamelog) {
    TempFolder dir;
    auto logs = dir / "Gamelogs";
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    auto stop = EvePlugin().start(context_for("eve", Json{{"logsDir", logs.string()}}, bus, dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(status_text(bus, "eve"), "waiting for gamelogs in " + logs.string());
    // A waiting status is not ok.
    EXPECT_FALSE(status_of(bus, "eve")->ok);
    EXPECT_EQ(stats_text(bus, "eve"), R"({"Damage dealt":0,"Damage received":0,"Kills":0})");

    // The first Gamelog, written after the start, is read from its first line.
    fs::create_directories(logs);
    // A name of the Gamelog pattern, which the plugin follows, unlike notes.txt below.
    auto first = logs / "20251228_205248_151402274.txt";
    place_file(first, combat(1000, "to"));
    // The status turns to reading, and to ok, once a Gamelog appears; the 1000 already in the file
    // counts, so the file is read from its first line.
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "eve") == "reading gamelog"; }));
    EXPECT_TRUE(status_of(bus, "eve")->ok);
    // Appended lines add to the sums: dealt 1000 + 100 = 1100, received 7.
    append_file(first, combat(100, "to") + combat(7, "from"));
    ASSERT_TRUE(
        wait_until([&] { return stats_text(bus, "eve") == R"({"Damage dealt":1100,"Damage received":7,"Kills":0})"; }));

    // A newer Gamelog is read from its start; a file of another name never is.
    write_file(logs / "notes.txt", combat(5000, "to"));
    // Clearing the status lets the check further down see it published again for the second file.
    bus_clear_status(bus, "eve");
    auto second = logs / "20251228_223001_151402274.txt";
    write_file(second,
               combat(20, "to") + "[ 2025.12.28 22:31:00 ] (bounty) 19,125 ISK added to next bounty payout\r\n");
    // Gives the second file a write time 5 seconds past the first's, so it is the newest Gamelog
    // by both name and time.
    fs::last_write_time(second, fs::last_write_time(first) + std::chrono::seconds(5));
    EventPtr event;
    // The bounty line in the second file publishes a kill event, awaited here for up to 10
    // seconds.
    ASSERT_EQ(events.recv_timeout(event, std::chrono::seconds(10)), RecvStatus::Value);
    EXPECT_EQ(event->type, "kill");
    EXPECT_EQ(event->source, "eve");
    EXPECT_EQ(event->title, "Kill");
    // 1120 = 1100 + 20 from the second file's first line, so the newer file is read from its start
    // and the totals carry over.
    EXPECT_TRUE(
        wait_until([&] { return stats_text(bus, "eve") == R"({"Damage dealt":1120,"Damage received":7,"Kills":1})"; }));
    EXPECT_EQ(status_text(bus, "eve"), "reading gamelog");
    // notes.txt becomes the most recently written file and grows, yet its 5000 never counts. Only
    // the 3 appended to the second Gamelog does, giving 7 + 3 = 10 received.
    fs::last_write_time(logs / "notes.txt", fs::last_write_time(second) + std::chrono::seconds(5));
    append_file(logs / "notes.txt", combat(5000, "to"));
    append_file(second, combat(3, "from"));
    EXPECT_TRUE(wait_until(
        [&] { return stats_text(bus, "eve") == R"({"Damage dealt":1120,"Damage received":10,"Kills":1})"; }));
    (*stop)();
}

// Replays the captured Gamelogs straight through the line handler, with no folder watch, and
// checks the sums and the kill history.
TEST(EvePlugin, RealGamelogs) {
    struct Case {
        const char* file;
        const char* stats;
        size_t kills;
    };
    // Sums of every "(combat) N to|from" line and the count of "(bounty)" lines, counted apart
    // from this program with a script over the unpacked files.
    const Case cases[] = {
        {"Gamelog_20251023_013333_151402274.txt.gz", R"({"Damage dealt":82432,"Damage received":43907,"Kills":0})", 0},
        {"Gamelog_20251228_205248_151402274.txt.gz", R"({"Damage dealt":106361,"Damage received":41060,"Kills":0})", 0},
        {"Gamelog_20260219_045352_151402274.txt.gz", R"({"Damage dealt":67083,"Damage received":32045,"Kills":1})", 1},
        {"Gamelog_20251228_205248_151402274_excerpt_L0001-L0130.txt",
         R"({"Damage dealt":0,"Damage received":5325,"Kills":0})", 0},
        {"Gamelog_20260219_045352_151402274_excerpt_L0440-L0490_bounty.txt",
         R"({"Damage dealt":374,"Damage received":265,"Kills":1})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder dir;
        fs::path sample = fs::path(quorrel::build_paths::samples_dir) / "eve" / c.file;
        fs::path log = sample;
        // Compressed samples are unpacked into the temp folder under their name without ".gz"; an
        // empty result would mean the unpacking failed.
        if (sample.extension() == ".gz") {
            log = dir / sample.stem();
            write_file(log, gunzip(sample, dir));
            ASSERT_GT(fs::file_size(log), 0u);
        }
        Bus bus;
        // Each file starts from zero totals with an empty settings object, and the handler
        // publishes to this bus.
        replay_file(log, eve_line_handler(EveTotals{}, context_for("eve", Json::object(), bus, dir.path())));
        EXPECT_EQ(stats_text(bus, "eve"), c.stats);
        auto history = bus_snapshot(bus).history;
        // Each bounty line must leave exactly one history event, and each of those a kill from
        // eve.
        EXPECT_EQ(history.size(), c.kills);
        for (const auto& event : history)
            EXPECT_EQ(event.type + " " + event.source + " " + event.title, "kill eve Kill");
    }
}

}  // namespace
}  // namespace quorrel
