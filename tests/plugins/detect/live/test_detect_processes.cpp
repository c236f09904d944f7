// Detection end to end through running programs: a program named like a game of the table starts
// and ends the game on the feed; games.json renames it; a broken games.json is reported once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "live_fixture.h"

namespace quorrel {
namespace {

using namespace detect_test;

class DetectProcesses : public ::testing::Test {
protected:
    // Windows of the desktop this test runs on must not take part.
    void SetUp() override { ::unsetenv("DISPLAY"); }
};

TEST_F(DetectProcesses, TableProgramStartsAndEndsTheGame) {
    LiveDetect live;
    FakeProgram game(live.programs() / "cs2");
    ASSERT_TRUE(game.ok());
    Receiver<EventPtr> events = bus_subscribe(live.bus());

    live.start();
    ASSERT_TRUE(plugin_host_is_running(live.host(), "detect"));
    // The first pass runs at once and finds the program.
    EventPtr event;
    ASSERT_EQ(events.recv_timeout(event, 10s), RecvStatus::Value);
    EXPECT_EQ(event->type, "game.start");
    EXPECT_EQ(event->title, "Counter-Strike 2");
    EXPECT_EQ(event->source, "core");
    ASSERT_TRUE(event->data);
    EXPECT_EQ(json_dump(*event->data), R"({"via":"process"})");

    Json feed = live.feed();
    ASSERT_TRUE(feed.is_object());
    EXPECT_EQ(feed["game"], "Counter-Strike 2");
    EXPECT_EQ(feed["text"], "") << "OBS is not connected";
    EXPECT_FALSE(feed.contains("app"));
    ASSERT_EQ(feed["events"].size(), 1u);
    EXPECT_EQ(feed["events"][0]["type"], "game.start");
    EXPECT_TRUE(live.wait_status("Counter-Strike 2 (process)")) << live.status();
    EXPECT_TRUE(bus_snapshot(live.bus()).statuses["detect"].ok);
    EXPECT_EQ(bus_snapshot(live.bus()).via, "process");

    // Passes while it runs change nothing.
    EXPECT_EQ(events.recv_timeout(event, 6s), RecvStatus::Timeout);

    game.stop();
    ASSERT_EQ(events.recv_timeout(event, 10s), RecvStatus::Value);
    EXPECT_EQ(event->type, "game.end");
    EXPECT_EQ(event->title, "Counter-Strike 2");
    EXPECT_TRUE(live.wait_status("no game")) << live.status();
    feed = live.feed();
    EXPECT_EQ(feed["game"], "");
    EXPECT_EQ(bus_snapshot(live.bus()).via, "none");
    // The feed leaves game.end out of its events.
    ASSERT_EQ(feed["events"].size(), 1u);
}

TEST_F(DetectProcesses, GamesJsonRenamesAndAddsPrograms) {
    LiveDetect live;
    write_file(live.config_folder() / "games.json",
               "{\r\n  \"C:\\\\Games\\\\QuorrelProbeQuest.EXE\": \"Probe Quest\",\r\n  \"cs2\": \"CS2 scrims\"\r\n}\r\n");
    FakeProgram game(live.programs() / "quorrelprobequest");
    ASSERT_TRUE(game.ok());
    live.start();
    EXPECT_TRUE(live.wait_game("Probe Quest")) << live.game();
    EXPECT_TRUE(live.wait_status("Probe Quest (process)")) << live.status();
    game.stop();
    EXPECT_TRUE(live.wait_game(""));
    live.stop();

    FakeProgram cs2(live.programs() / "cs2");
    live.start();
    EXPECT_TRUE(live.wait_game("CS2 scrims")) << live.game();
}

TEST_F(DetectProcesses, BrokenGamesJsonIsReportedOnceAndIgnored) {
    LiveDetect live;
    write_file(live.config_folder() / "games.json", "\xEF\xBB\xBF{\"cs2\": \"With a BOM\"}");
    FakeProgram game(live.programs() / "cs2");
    ASSERT_TRUE(game.ok());
    ::testing::internal::CaptureStderr();
    live.start();
    bool found = live.wait_game("Counter-Strike 2");
    // Let a second pass run: the file is read once per start, not per pass.
    std::this_thread::sleep_for(6s);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(found) << live.game();
    const std::string line =
        "[detect] " + (live.config_folder() / "games.json").string() + " is not valid JSON, ignored: ";
    auto first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
}

TEST_F(DetectProcesses, StoppedPluginLeavesTheBusAsItWas) {
    LiveDetect live;
    FakeProgram game(live.programs() / "cs2");
    live.start();
    ASSERT_TRUE(live.wait_game("Counter-Strike 2"));
    live.stop();
    EXPECT_FALSE(plugin_host_is_running(live.host(), "detect"));
    game.stop();
    // No thread is left to notice the exit: the last answer stays.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(live.game(), "Counter-Strike 2");
    EXPECT_EQ(game_events(live.bus()).size(), 1u);
}

}  // namespace
}  // namespace quorrel
