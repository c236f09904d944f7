// The Minecraft plugin on a real bus with real files: where it looks, its statuses, what it
// reads of a log that already exists, and the real captured logs.
#include <gtest/gtest.h>

#include "peers/env_guard.h"
#include "plugins/minecraft/minecraft_plugin.h"
#include "plugins/tail/log_plugin_fixture.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace log_plugin_test;
using peers::EnvGuard;

// Unlike the parser tests, each line here ends with "\n", because the lines are written to real
// files that the plugin reads line by line.
std::string info(const std::string& message) { return "[12:00:01] [Render thread/INFO]: " + message + "\n"; }

TEST(MinecraftPlugin, DefaultSettings) {
    // The plugin starts disabled, with no log path and no player, so the log path comes from
    // minecraft_log_path's fallbacks until one is set.
    EXPECT_EQ(json_dump(MinecraftPlugin().default_settings()), R"({"enabled":false,"logFile":"","player":""})");
    EXPECT_EQ(MinecraftPlugin().id(), "minecraft");
}

// minecraft_log_path returns a text logFile setting untouched, spaces included. Otherwise it uses
// APPDATA joined with ".minecraft/logs/latest.log", and otherwise HOME's .minecraft folder. An
// empty APPDATA still counts as set and gives a relative path, while an APPDATA value that is not
// valid UTF-8 falls back to HOME.
TEST(MinecraftPlugin, LogPathFromTheSettingAppDataOrHome) {
    // The guards put both variables back when the test ends, so the cases may set and unset them
    // freely.
    EnvGuard home("HOME");
    EnvGuard appdata("APPDATA");
    home.set("/home/ann");
    struct Case {
        const char* name;
        Json settings;
        std::optional<std::string> appdata;
        std::string expected;
    };
    const Case cases[] = {
        {"the setting, as it stands", Json{{"logFile", " /srv/mc/latest.log "}}, "/x", " /srv/mc/latest.log "},
        {"the Linux launcher's folder", Json{{"logFile", ""}}, std::nullopt, "/home/ann/.minecraft/logs/latest.log"},
        {"not a text", Json{{"logFile", 7}}, std::nullopt, "/home/ann/.minecraft/logs/latest.log"},
        {"APPDATA", Json::object(), "/wine/AppData/Roaming", "/wine/AppData/Roaming/.minecraft/logs/latest.log"},
        {"APPDATA set but empty", Json::object(), "", ".minecraft/logs/latest.log"},
        {"APPDATA not UTF-8", Json::object(), "/bad\xFF", "/home/ann/.minecraft/logs/latest.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without an APPDATA value unsets the variable, which is what selects the HOME
        // fallback.
        if (c.appdata) {
            appdata.set(c.appdata->c_str());
        } else {
            appdata.unset();
        }
        EXPECT_EQ(minecraft_log_path(c.settings).string(), c.expected);
    }
}

// Starting on a missing file publishes a not-ok "waiting for <path>" status and zero statistics at
// once. When the file appears, it is read from its first line, unlike a log that already exists.
TEST(MinecraftPlugin, WaitsForAMissingLogThenReadsItFromItsFirstLine) {
    TempFolder dir;
    auto log = dir / "latest.log";
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    auto stop = MinecraftPlugin().start(context_for("minecraft", Json{{"logFile", log.string()}}, bus, dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(status_text(bus, "minecraft"), "waiting for " + log.string());
    EXPECT_FALSE(status_of(bus, "minecraft")->ok);
    EXPECT_EQ(stats_text(bus, "minecraft"), R"({"Deaths":0,"Advancements":0})");

    // The game started after the plugin: its new log is read from its first line.
    write_file(dir / "latest.tmp", info("Steve was slain by Zombie"));
    // The log is written under another name and then renamed, so it appears whole in one step and
    // the worker never finds a partly written first line.
    std::filesystem::rename(dir / "latest.tmp", log);
    // The worker notices the file on its own thread, so the status is polled rather than checked
    // once.
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "minecraft") == "reading latest.log"; }));
    EXPECT_TRUE(status_of(bus, "minecraft")->ok);
    append_file(log, info("Steve drowned"));
    // Events arrive in file order: first the line that was present when the file appeared, then
    // the appended one. Death events carry no text.
    for (const char* title : {"Steve was slain by Zombie", "Steve drowned"}) {
        EventPtr event;
        ASSERT_EQ(events.recv_timeout(event, std::chrono::seconds(10)), RecvStatus::Value);
        EXPECT_EQ(event->type, "death");
        EXPECT_EQ(event->source, "minecraft");
        EXPECT_EQ(event->title, title);
        EXPECT_FALSE(event->text);
    }
    // Statistics are published apart from the events and may lag behind them, so they are polled
    // as well.
    EXPECT_TRUE(wait_until([&] { return stats_text(bus, "minecraft") == R"({"Deaths":2,"Advancements":0})"; }));
    EventPtr event;
    (*stop)();
    // Once the stop function has returned, no further event is waiting on the receiver.
    EXPECT_NE(events.try_recv(event), RecvStatus::Value);
}

// An existing log is followed from its end, so its two earlier deaths are not counted. Of the
// appended lines, Alex's death is ignored because Steve is configured, which leaves exactly one
// advancement event and zero deaths.
TEST(MinecraftPlugin, DeathsAlreadyInTheLogAreNotCounted) {
    TempFolder dir;
    auto log = dir / "latest.log";
    write_file(log, info("Setting user: Steve") + info("Steve was slain by Zombie") + info("Steve drowned"));
    Bus bus;
    auto stop = MinecraftPlugin().start(
        context_for("minecraft", Json{{"logFile", log.string()}, {"player", "Steve"}}, bus, dir.path()));
    ASSERT_TRUE(stop.ok());
    ASSERT_TRUE(wait_until([&] { return status_text(bus, "minecraft") == "reading latest.log"; }));
    append_file(log, info("Alex was slain by Zombie") + info("Steve has made the advancement [Stone Age]"));
    ASSERT_TRUE(wait_until([&] { return stats_text(bus, "minecraft") == R"({"Deaths":0,"Advancements":1})"; }));
    (*stop)();
    auto history = bus_snapshot(bus).history;
    ASSERT_EQ(history.size(), 1u);
    // The comparison starts at the "title" key, skipping the fields that come before it in the
    // serialised event.
    EXPECT_EQ(serialize_event(history[0]).substr(serialize_event(history[0]).find("\"title\"")),
              R"("title":"Stone Age","text":"Steve made the advancement"})");
}

TEST(MinecraftPlugin, AnExistingPathStartsAsStarting) {
    // A folder where the log belongs exists, so the start says "starting"; the worker cannot open
    // it and says so on standard error, so the status stays.
    TempFolder dir;
    Bus bus;
    ::testing::internal::CaptureStderr();
    // The log path points at the temporary folder itself. Standard error is captured before start,
    // so the worker's failure message is caught.
    auto stop = MinecraftPlugin().start(context_for("minecraft", Json{{"logFile", dir.path().string()}}, bus, dir.path()));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(status_text(bus, "minecraft"), "starting");
    EXPECT_FALSE(status_of(bus, "minecraft")->ok);
    EXPECT_EQ(stats_text(bus, "minecraft"), R"({"Deaths":0,"Advancements":0})");
    (*stop)();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status_text(bus, "minecraft"), "starting");
    // rfind at position 0 checks that the captured text begins with the message; anything after it
    // is allowed.
    EXPECT_EQ(err.rfind("[tail] tail failed: Is a directory\n", 0), 0u) << err;
}

// The sample logs are replayed straight through the line handler, with no worker thread or file
// following, so the bus holds exactly what the lines produced.
TEST(MinecraftPlugin, RealClientLogs) {
    struct Case {
        const char* file;
        std::vector<std::string> events;
        std::string stats;
    };
    // The Forge client signs in as NutellaGolem and joins its own world; the Fabric file comes
    // from a mod-development run, whose lines carry the logger in parentheses instead of the
    // game's "[thread/LEVEL]: " form, so none of them is read.
    const Case cases[] = {
        {"aternos_forge-1.21-client_latest.log",
         {"objective NutellaGolem joined the game"},
         R"({"Deaths":0,"Advancements":0})"},
        {"aternos_fabric-loom-dev-client_latest.log", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder dir;
        Bus bus;
        // Fresh counts with no configured player, so the player is learned from the sample's own
        // Setting user line.
        LineHandler handler =
            minecraft_line_handler(minecraft_counts_new(""), context_for("minecraft", Json::object(), bus, dir.path()));
        replay_file(fs::path(quorrel::build_paths::samples_dir) / "minecraft" / c.file, handler);
        std::vector<std::string> events;
        for (const auto& e : bus_snapshot(bus).history) events.push_back(e.type + " " + e.title);
        EXPECT_EQ(events, c.events);
        // An empty statistics string means the plugin published none, as none of the development
        // run's lines were read.
        EXPECT_EQ(stats_text(bus, "minecraft"), c.stats);
    }
}

// After the replay, hand-fed lines are judged against the player the file signed in. The history
// holds the sample's join plus one death: Steve's death is ignored, and Deaths goes from 0 to 1.
TEST(MinecraftPlugin, RealClientLogSignsInItsPlayer) {
    TempFolder dir;
    Bus bus;
    LineHandler handler =
        minecraft_line_handler(minecraft_counts_new(""), context_for("minecraft", Json::object(), bus, dir.path()));
    replay_file(fs::path(quorrel::build_paths::samples_dir) / "minecraft" / "aternos_forge-1.21-client_latest.log", handler);
    // From its "Setting user" line on, only NutellaGolem's lines count.
    handler("[10:30:00] [Server thread/INFO] [net.minecraft.server.MinecraftServer/]: Steve was slain by Zombie", {});
    handler("[10:30:01] [Server thread/INFO] [net.minecraft.server.MinecraftServer/]: NutellaGolem was slain by Zombie",
            {});
    auto history = bus_snapshot(bus).history;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].title, "NutellaGolem was slain by Zombie");
    EXPECT_EQ(stats_text(bus, "minecraft"), R"({"Deaths":1,"Advancements":0})");
}

}  // namespace
}  // namespace quorrel
