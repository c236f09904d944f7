// The log rules against a game that writes its log at 50 lines a second and rotates it as it goes:
// the log renamed away and a new one begun, or a new log renamed over it. The plugin's tail looks
// once a second, so each rotation falls between two of its passes with lines of the old log still
// unread; each of them, and each line of the new log, becomes one event, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/logrules/logrules_fixture.h"
#include "plugins/logrules/logrules_plugin.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace logrules_test;

enum class Rotation { RenamedAway, RenamedOver };

// The game: keeps its log open, writes each line whole at 50 lines a second, and rotates the log
// after `rotate_after` lines; the rest go to the new log.
void write_like_a_game(const fs::path& log, int trial, int lines, int rotate_after, Rotation rotation) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    for (int i = 1; i <= lines; ++i) {
        if (i == rotate_after + 1) {
            // Error codes rather than exceptions: this runs on a thread of its own.
            std::error_code ec;
            if (rotation == Rotation::RenamedAway) {
                fs::rename(log, log.string() + ".1", ec);
                out.close();
                out.open(log, std::ios::binary | std::ios::trunc);
            } else {
                const fs::path next = log.string() + ".next";
                std::ofstream fresh(next, std::ios::binary | std::ios::trunc);
                fs::rename(next, log, ec);
                out = std::move(fresh);
            }
        }
        out << "HIT " << trial << "." << i << "\n" << std::flush;
        std::this_thread::sleep_for(20ms);  // the game's pace, not a wait for the plugin
    }
}

TEST(LogRulesRotation, ALogRotatedUnderAWriterAtFiftyLinesASecondLosesNoLine) {
    TempFolder dir;
    const fs::path log = dir / "game.log";
    peers::write_file(log, "HIT before\n");
    Json settings = LogRulesPlugin().default_settings();
    settings["enabled"] = true;
    settings["file"] = log.string();
    settings["rules"] = Json::array({Json{{"regex", R"(^HIT (\S+))"}, {"type", "hit"}, {"title", "{1}"}}});
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = logrules_start(settings, "logrules", bus);
    ASSERT_TRUE(wait_until([&] { return status_of(bus).message == "reading " + log.string(); }));

    std::vector<std::string> expected;
    std::vector<std::string> titles;
    constexpr int kLines = 50;
    for (int trial = 1; trial <= 6; ++trial) {
        SCOPED_TRACE(trial);
        const Rotation rotation = trial % 2 ? Rotation::RenamedAway : Rotation::RenamedOver;
        // The rotation falls at another point of the tail's second in each trial.
        const int rotate_after = 18 + 3 * trial;
        for (int i = 1; i <= kLines; ++i) expected.push_back(std::to_string(trial) + "." + std::to_string(i));
        std::thread game(write_like_a_game, log, trial, kLines, rotate_after, rotation);
        game.join();
        wait_until(
            [&] {
                EventPtr event;
                while (events.try_recv(event) == RecvStatus::Value) titles.push_back(event->title);
                return titles.size() >= expected.size();
            },
            20s);
        ASSERT_EQ(titles, expected);
    }
    stop();
}

}  // namespace
}  // namespace quorrel
