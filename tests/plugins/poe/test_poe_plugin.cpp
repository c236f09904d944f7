// The Path of Exile plugin on a real bus with real files: the log it finds in a home folder laid
// out as a Steam installation, the status without a log, and the hand-made Client.txt fixture.
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "peers/temp_steam.h"
#include "plugins/poe/poe_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;
using peers::EnvGuard;

// The INFO Client prefix that makes a line a game notice.
const std::string kPrefix = "2024/05/01 20:15:03 1234567 cff94598 [INFO Client 1234] ";

// By default the plugin is off, an empty logFile means the log is searched for, and an empty
// character means every character counts.
TEST(PoePlugin, DefaultSettings) {
    EXPECT_EQ(json_dump(PoePlugin().default_settings()), R"({"enabled":false,"logFile":"","character":""})");
    EXPECT_EQ(PoePlugin().platforms(), (std::vector<std::string>{"windows", "linux"}));
}

// WINEPREFIX is unset so that only the Steam layout under the temporary home is searched.
TEST(PoePlugin, FollowsTheNewestClientTxtOfTheSteamLibraries) {
    peers::TempSteam steam;
    peers::ScopedHome home(steam.base());
    EnvGuard wine("WINEPREFIX");
    wine.unset();
    auto second = steam.add_library("SteamLibrary");
    steam.write_library_folders({steam.root(), second});
    auto older = steam.root() / "steamapps" / "common" / "Path of Exile" / "logs" / "Client.txt";
    auto newer = second / "steamapps" / "common" / "Path of Exile 2" / "logs" / "Client.txt";
    for (const auto& file : {older, newer}) {
        fs::create_directories(file.parent_path());
        write_file(file, kPrefix + ": You have entered Old Zone.\r\n");
    }
    // The two files are made an hour apart, so the log in the second library is the newest.
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));

    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    auto stop = PoePlugin().start(context_for("poe", PoePlugin().default_settings(), bus, steam.base()));
    ASSERT_TRUE(stop.ok());
    // The default statistics are published at once, before any log is open.
    EXPECT_EQ(stats_text(bus, "poe"), R"({"Zone":"","Deaths":0,"Whispers":0})");
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "poe") == "reading Client.txt"; }));
    EXPECT_TRUE(status_of(bus, "poe")->ok);

    // Only the newer log is followed: the line appended to the older log gives no event. The "Old
    // Zone" lines already in the files are not reported either, so the first event is The
    // Riverways.
    append_file(older, kPrefix + ": You have entered Wrong Zone.\r\n");
    append_file(newer, kPrefix + ": You have entered The Riverways.\r\n");
    EventPtr event;
    ASSERT_EQ(events.recv_timeout(event, std::chrono::seconds(10)), RecvStatus::Value);
    EXPECT_EQ(event->type, "objective");
    EXPECT_EQ(event->source, "poe");
    EXPECT_EQ(event->title, "The Riverways");
    EXPECT_TRUE(
        wait_until([&] { return stats_text(bus, "poe") == R"({"Zone":"The Riverways","Deaths":0,"Whispers":0})"; }));
    (*stop)();
    // After stop no event remains queued.
    EXPECT_NE(events.try_recv(event), RecvStatus::Value);
}

// With an empty home and no WINEPREFIX nothing is found. The status says so and is not ok, no
// statistics are published, and the status stays the same after stop.
TEST(PoePlugin, WithoutAClientTxtItOnlySaysSo) {
    TempFolder home_dir;
    EnvGuard home("HOME");
    home.set(home_dir.path().c_str());
    EnvGuard wine("WINEPREFIX");
    wine.unset();
    Bus bus;
    auto stop = PoePlugin().start(context_for("poe", PoePlugin().default_settings(), bus, home_dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(status_text(bus, "poe"), "Client.txt not found; set logFile");
    EXPECT_FALSE(status_of(bus, "poe")->ok);
    EXPECT_EQ(stats_text(bus, "poe"), "");
    (*stop)();
    EXPECT_EQ(status_text(bus, "poe"), "Client.txt not found; set logFile");
}

// The standalone log is looked for under the prefix's drive_c; an empty file is enough to be
// followed.
TEST(PoePlugin, FindsTheStandaloneInstallInTheWinePrefix) {
    TempFolder home_dir;
    EnvGuard home("HOME");
    home.set(home_dir.path().c_str());
    EnvGuard wine("WINEPREFIX");
    TempFolder prefix;
    wine.set(prefix.path().c_str());
    auto log =
        prefix / "drive_c" / "Program Files (x86)" / "Grinding Gear Games" / "Path of Exile" / "logs" / "Client.txt";
    fs::create_directories(log.parent_path());
    write_file(log, "");
    Bus bus;
    auto stop = PoePlugin().start(context_for("poe", PoePlugin().default_settings(), bus, home_dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_TRUE(wait_until([&] { return status_text(bus, "poe") == "reading Client.txt"; })) << status_text(bus, "poe");
    (*stop)();
}

// A configured log that does not exist yet leaves the status unset, but the statistics are
// published at start.
TEST(PoePlugin, AConfiguredLogFileIsFollowedOnceItExists) {
    TempFolder dir;
    auto log = dir / "my client log.txt";
    Bus bus;
    auto stop = PoePlugin().start(
        context_for("poe", Json{{"logFile", log.string()}, {"character", "Kalandra"}}, bus, dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_FALSE(status_of(bus, "poe")) << "no status until the file is opened";
    EXPECT_EQ(stats_text(bus, "poe"), R"({"Zone":"","Deaths":0,"Whispers":0})");
    // A file that was not there at the start is new: read from its first line.
    write_file(dir / "client.tmp", kPrefix + ": Kalandra has been slain.\r\n");
    // The file is written under another name and renamed into place, so it appears with its whole
    // line at once.
    std::filesystem::rename(dir / "client.tmp", log);
    // The status names the configured file, not "Client.txt".
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "poe") == "reading my client log.txt"; }));
    EXPECT_TRUE(wait_until([&] { return stats_text(bus, "poe") == R"({"Zone":"","Deaths":1,"Whispers":0})"; }));
    // Marcus's death is dropped by the character filter, so Deaths goes from 1 to 2, not 3.
    append_file(log, kPrefix + ": Marcus has been slain.\r\n" + kPrefix + ": Kalandra has been slain.\r\n");
    EXPECT_TRUE(wait_until([&] { return stats_text(bus, "poe") == R"({"Zone":"","Deaths":2,"Whispers":0})"; }));
    (*stop)();
}

// Replays the sample log through poe_line_handler straight into a bus, with no plugin running.
// Once without a character and once filtered to Kalandra, so Marcus's level-up disappears and the
// Level shown stays 2 instead of 3.
TEST(PoePlugin, HandMadeClientTxt) {
    struct Case {
        std::string character;
        std::vector<std::string> events;
        std::string stats;
    };
    const Case cases[] = {
        {"",
         {"objective The Twilight Strand", "level.up Kalandra is now level 2 | Witch", "objective Lioneye's Watch",
          "level.up Marcus is now level 3 | Duelist", "death Kalandra has been slain", "objective Strand Map",
          "objective The Southern Forest"},
         R"({"Zone":"The Southern Forest","Act":2,"Level":3,"Deaths":1,"Whispers":2})"},
        {"Kalandra",
         {"objective The Twilight Strand", "level.up Kalandra is now level 2 | Witch", "objective Lioneye's Watch",
          "death Kalandra has been slain", "objective Strand Map", "objective The Southern Forest"},
         R"({"Zone":"The Southern Forest","Act":2,"Level":2,"Deaths":1,"Whispers":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        Bus bus;
        PoeState state;
        state.character = c.character;
        replay_file(fs::path(quorrel::build_paths::samples_dir) / "poe" / "handmade_Client.txt", poe_line_handler(state, bus));
        std::vector<std::string> events;
        for (const auto& e : bus_snapshot(bus).history) {
            ASSERT_EQ(e.source, "poe");
            // Each history entry is written as type, title, and " | text" when the event has text.
            events.push_back(e.type + " " + e.title + (e.text ? " | " + *e.text : ""));
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(stats_text(bus, "poe"), c.stats);
    }
}

}  // namespace
}  // namespace quorrel
