// The log rules plugin against a real bus and real files: statuses, refused rules on standard
// error, events and counters from appended lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plugins/logrules/logrules_fixture.h"
#include "plugins/logrules/logrules_plugin.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace logrules_test;

// Collects at most count events and waits up to 10 s for each one. It stops early on a timeout or
// any other non-value status, so callers check the size. Each event is copied out of its pointer.
std::vector<Event> receive(Receiver<EventPtr>& events, size_t count) {
    std::vector<Event> out;
    EventPtr event;
    while (out.size() < count && events.recv_timeout(event, 10s) == RecvStatus::Value) out.push_back(*event);
    return out;
}

// Starts from the plugin's defaults with enabled set, then overwrites each top-level key from the
// patch. A key patched to null is kept as a null value, not removed.
Json settings_with(Json patch) {
    Json settings = LogRulesPlugin().default_settings();
    settings["enabled"] = true;
    for (auto& [key, value] : patch.items()) settings[key] = value;
    return settings;
}

TEST(LogRulesPlugin, DefaultSettings) {
    // Pins the defaults as one JSON dump. The plugin is off, has no file and no folder, matches
    // names ending in ".log", and has no rules.
    EXPECT_EQ(json_dump(LogRulesPlugin().default_settings()),
              R"({"enabled":false,"file":"","dir":"","pattern":".*\\.log$","rules":[]})");
    // The id is also the source name expected on published events below.
    EXPECT_EQ(LogRulesPlugin().id(), "logrules");
}

TEST(LogRulesPlugin, ConfigurationProblemsBecomeTheStatus) {
    TempFolder dir;
    // Three refused rules: an empty regex, a nested quantifier, and an unbalanced parenthesis.
    const Json bad_rules = Json::array({Json{{"regex", ""}}, Json{{"regex", "(a+)+"}}, Json{{"regex", "a)"}}});
    const Json good_rule = Json::array({Json{{"regex", "x"}, {"type", "x"}}});
    struct Case {
        const char* name;
        Json settings;
        std::string status;
        std::string stderr_text;
    };
    // Each refused rule is printed on standard error with its 1-based number. This happens even
    // when the plugin cannot start for want of a file or folder.
    const std::string errors = "[logrules] ERROR rule 1: empty\n"
                               "[logrules] ERROR rule 2: nested quantifier (a+)+ is not allowed\n"
                               "[logrules] ERROR rule 3: unbalanced )\n";
    const std::string file = (dir / "game.log").string();
    // Rule errors outrank "no rules" but yield to a missing location. A bad file-name pattern is
    // reported even when a file is set, so the pattern is checked in both modes. RE2 refuses
    // lookbehind.
    const Case cases[] = {
        {"only rules", settings_with({{"rules", bad_rules}}), "set file, or dir and pattern", errors},
        {"every rule refused", settings_with({{"file", file}, {"rules", bad_rules}}), "rule 1: empty", errors},
        {"no rules key", settings_with({{"file", file}, {"rules", nullptr}}), "no rules", ""},
        {"a rule written with pattern for regex",
         settings_with({{"file", file}, {"rules", Json::array({Json{{"pattern", "died"}, {"type", "death"}}})}}),
         R"(rule 1: no regex (unknown key "pattern"))",
         "[logrules] ERROR rule 1: no regex (unknown key \"pattern\")\n"},
        {"bad pattern with a file", settings_with({{"file", file}, {"pattern", "[a"}, {"rules", good_rule}}),
         "pattern: missing ]: [a", ""},
        {"bad pattern with a folder",
         settings_with({{"dir", dir.path().string()}, {"pattern", "(?<=x)"}, {"rules", good_rule}}),
         "pattern: invalid perl operator: (?<", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh bus, so the status read below can only come from this start.
        Bus bus;
        ::testing::internal::CaptureStderr();
        // Standard error is captured only around the start, so everything expected there is
        // printed while starting. The status is read after stop(), so stopping leaves the start's
        // status in place.
        StopHandle stop = logrules_start(c.settings, "logrules", bus);
        std::string err = ::testing::internal::GetCapturedStderr();
        stop();
        EXPECT_EQ(status_of(bus).message, c.status);
        EXPECT_FALSE(status_of(bus).ok);
        EXPECT_EQ(err, c.stderr_text);
    }
}

TEST(LogRulesPlugin, AppendedLinesBecomeEventsAndCounters) {
    TempFolder dir;
    auto log = dir / "game.log";
    // This line is already in the log when the plugin starts. The first event is "ann got bob" but
    // the second is the death, and kills ends at 2, so the old line is never read.
    append_file(log, "an old line: ann killed bob\n");
    // Rule 3 is refused. Rule 5 runs despite the misspelled "titel", and having no title its
    // events are titled "leave".
    Json rules = Json::array({
        Json{{"regex", R"((\w+) killed (\w+))"}, {"type", "kill"}, {"title", "{1} got {2}"}, {"stat", "kills"}},
        Json{{"regex", "killed"}, {"stat", "lines with kills"}},
        Json{{"regex", "(a"}},
        Json{{"regex", R"((?<who>\w+) died)"}, {"type", "death"}, {"title", "{who} is down"}, {"stat", "deaths"}},
        // A key no rule knows is named, and the rule works as it would without it.
        Json{{"regex", R"((\w+) left)"}, {"type", "leave"}, {"titel", "{1} left"}},
    });
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    ::testing::internal::CaptureStderr();
    StopHandle stop = logrules_start(settings_with({{"file", log.string()}, {"rules", rules}}), "logrules", bus);
    // Waiting for the reading status before taking standard error makes sure both refusal messages
    // have been written.
    ASSERT_TRUE(wait_for_status_prefix(bus, "reading "));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[logrules] ERROR rule 3: unbalanced (\n[logrules] ERROR rule 5: unknown key \"titel\"\n");
    // The count covers only the refused rule, but the suffix lists both the refusal and the
    // unknown-key note. The status stays ok because four rules run.
    EXPECT_EQ(status_of(bus).message,
              "reading " + log.string() + R"( (1 rule rejected: rule 3: unbalanced (; rule 5: unknown key "titel"))");
    EXPECT_TRUE(status_of(bus).ok);

    // This appended block holds a CRLF line, a line matching nothing, and a final "partial" with
    // no newline. "partial" is not yet a line, so it gives no event. Rule 5's "leave" adds no
    // stat, so the counts are kills 2, lines with kills 2, deaths 1.
    append_file(log,
                "[12:00] ann killed bob\r\nnothing here\n[12:01] cid died\n[12:02] dee killed ed\n[12:03] fay "
                "left\npartial");
    auto got = receive(events, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, "kill");
    EXPECT_EQ(got[0].source, "logrules");
    EXPECT_EQ(got[0].title, "ann got bob");
    EXPECT_EQ(got[1].type, "death");
    EXPECT_EQ(got[1].title, "cid is down");
    EXPECT_EQ(got[2].title, "dee got ed");
    EXPECT_EQ(got[3].type, "leave");
    EXPECT_EQ(got[3].title, "leave");
    // The last line's event is published before its statistics are set: wait for the counts.
    const std::string want = R"({"kills":2,"lines with kills":2,"deaths":1})";
    // The wait's result is ignored. The EXPECT that follows reports the actual counts if they
    // never arrived.
    wait_until([&] { return json_dump(bus_feed_json(bus)["stats"]) == want; });
    EXPECT_EQ(json_dump(bus_feed_json(bus)["stats"]), want);

    // Statistics are set again after every line, also one that matches nothing.
    bus_set_plugin_stats(bus, "logrules", std::nullopt);
    append_file(log, " still nothing\n");
    ASSERT_TRUE(wait_until([&] { return bus_feed_json(bus)["stats"].size() == 3; }));
    stop();
    EventPtr extra;
    // The completed "partial still nothing" line matched no rule, so nothing else was published
    // before the stop.
    EXPECT_NE(events.try_recv(extra), RecvStatus::Value);
}

TEST(LogRulesPlugin, FolderModeWithEmptyPatternAndFilePrecedence) {
    TempFolder dir;
    Json rules = Json::array({Json{{"regex", "go"}, {"type", "go"}}});
    {
        Bus bus;
        StopHandle stop = logrules_start(
            settings_with({{"dir", dir.path().string()}, {"pattern", ""}, {"rules", rules}}), "logrules", bus);
        // An empty pattern is shown as "(.*)", which matches any name. That is why "any-name.txt"
        // is picked up although it does not end in ".log".
        EXPECT_EQ(status_of(bus).message, "waiting for " + dir.path().string() + " (.*)");
        EXPECT_FALSE(status_of(bus).ok);
        Receiver<EventPtr> events = bus_subscribe(bus);
        append_file(dir / "any-name.txt", "before go\n");
        // Until the file exists the status is not ok. Once the file appears, the status names it.
        ASSERT_TRUE(wait_for_status_prefix(bus, "reading " + (dir / "any-name.txt").string()));
        append_file(dir / "any-name.txt", "go now\n");
        EXPECT_EQ(receive(events, 1).size(), 1u);
        stop();
    }
    {
        Bus bus;
        auto file = dir / "chosen.log";
        StopHandle stop = logrules_start(
            settings_with({{"file", file.string()}, {"dir", dir.path().string()}, {"rules", rules}}), "logrules", bus);
        // With both a file and a folder set, the waiting status names only the file, so the file
        // wins.
        EXPECT_EQ(status_of(bus).message, "waiting for " + file.string());
        stop();
    }
}

// While the log is awaited the status already names the refused rules and the unknown keys, as the
// reading status does once the log is there.
TEST(LogRulesPlugin, TheWaitingStatusNamesRefusedRulesAndUnknownKeys) {
    TempFolder dir;
    const Json rules = Json::array({
        Json{{"regex", "HIT"}, {"type", "hit"}},
        Json{{"regex", "(a"}},
        Json{{"regex", "MISS"}, {"type", "miss"}, {"titel", "x"}},
    });
    // The suffix is the same in both modes and in both the waiting and the reading status.
    const std::string suffix = R"( (1 rule rejected: rule 2: unbalanced (; rule 3: unknown key "titel"))";
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        // Separate subfolders for the two modes, so the log does not exist yet when the plugin
        // starts.
        const auto logs = dir / (folder ? "logs" : "files");
        const auto log = logs / "game.log";
        Bus bus;
        ::testing::internal::CaptureStderr();
        StopHandle stop = logrules_start(
            settings_with({{folder ? "dir" : "file", folder ? logs.string() : log.string()}, {"rules", rules}}),
            "logrules", bus);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status_of(bus).message,
                  "waiting for " + (folder ? logs.string() + R"( (.*\.log$))" : log.string()) + suffix);
        EXPECT_FALSE(status_of(bus).ok);
        // Creating the folder and its log after the start switches the status from waiting to
        // reading.
        fs::create_directories(logs);
        append_file(log, "HIT\n");
        EXPECT_TRUE(wait_until([&] { return status_of(bus).message == "reading " + log.string() + suffix; }))
            << status_of(bus).message;
        stop();
    }
}

// A game writing two logs of a folder in turn: the first is written again from its start while the
// second is the newest, then becomes the newest again. Every one of its new lines is read once, and
// no fragment of a line is taken for one.
TEST(LogRulesPlugin, FolderFileWrittenAgainGivesEveryLineOnce) {
    TempFolder dir;
    // An hour in the past, so a.log is older than b.log, and the later rewrite of a.log makes it
    // the newest.
    auto base = fs::file_time_type::clock::now() - 1h;
    auto a = dir / "a.log";
    // Twenty bytes written before the start. b.log's line alone brings "lines" to 1, so this line
    // is never counted.
    peers::write_file(a, "0123456789012345678\n");
    fs::last_write_time(a, base);
    Json rules = Json::array({
        Json{{"regex", R"((\w+) killed (\w+))"}, {"type", "kill"}, {"title", "{1} got {2}"}, {"stat", "kills"}},
        Json{{"regex", "."}, {"stat", "lines"}},
    });
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = logrules_start(
        settings_with({{"dir", dir.path().string()}, {"pattern", R"(\.log$)"}, {"rules", rules}}), "logrules", bus);
    ASSERT_TRUE(wait_for_status_prefix(bus, "reading " + a.string()));

    auto b = dir / "b.log";
    // b.log is newer than a.log, so the plugin moves to it and counts its one line.
    peers::write_file(b, "b line\n");
    fs::last_write_time(b, base + 10s);
    ASSERT_TRUE(wait_for_status_prefix(bus, "reading " + b.string()));
    ASSERT_TRUE(wait_until([&] { return json_dump(bus_feed_json(bus)["stats"]) == R"({"lines":1})"; }));

    // Written over from its first byte in one write (its modification time becomes now, the newest),
    // so that the worker never finds it half-written.
    {
        // Opened for in and out without truncation, so the write starts at byte 0. Its 42 bytes
        // cover all 20 old bytes. Resuming at the old offset 20 would start inside "bob killed qb"
        // and count "lled qb" as a line. "lines" ending at 4 (1 + 3) rules that out.
        std::fstream out(a, std::ios::binary | std::ios::in | std::ios::out);
        out << "ann killed qa\nbob killed qb\ncid killed qc\n";
    }
    auto got = receive(events, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].title, "ann got qa");
    EXPECT_EQ(got[1].title, "bob got qb");
    EXPECT_EQ(got[2].title, "cid got qc");
    const std::string want = R"({"lines":4,"kills":3})";
    wait_until([&] { return json_dump(bus_feed_json(bus)["stats"]) == want; });
    EXPECT_EQ(json_dump(bus_feed_json(bus)["stats"]), want);
    stop();
    EventPtr extra;
    EXPECT_NE(events.try_recv(extra), RecvStatus::Value);
}

TEST(LogRulesPlugin, MatchBeyondTwoThousandCharactersIsIgnored) {
    TempFolder dir;
    auto log = dir / "game.log";
    // Appending nothing creates an empty log before the start.
    append_file(log, "");
    Json rules = Json::array({Json{{"regex", "MARK"}, {"type", "mark"}}});
    Bus bus;
    Receiver<EventPtr> events = bus_subscribe(bus);
    StopHandle stop = logrules_start(settings_with({{"file", log.string()}, {"rules", rules}}), "logrules", bus);
    ASSERT_TRUE(wait_for_status_prefix(bus, "reading "));
    // The first line has its MARK at character 2000, just past the first 2000. The second line's
    // MARK ends at character 2000. Exactly one event must come of the two.
    append_file(log, std::string(2000, 'x') + "MARK" + std::string(996, 'y') + "\n" + std::string(1996, 'x') +
                         "MARK" + "\n");
    auto got = receive(events, 1);
    ASSERT_EQ(got.size(), 1u);
    EventPtr extra;
    // A short pause lets a wrongly matched second event arrive before the check that none did.
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(events.try_recv(extra), RecvStatus::Value);
    stop();
}

// A folder given as the file makes the tail fail on each pass. The 1.5 s sleep gives it time for
// more than one pass.
TEST(LogRulesPlugin, DirectoryGivenAsTheFileIsReportedAndStopsCleanly) {
    TempFolder dir;
    Json rules = Json::array({Json{{"regex", "x"}, {"type", "x"}}});
    Bus bus;
    ::testing::internal::CaptureStderr();
    StopHandle stop = logrules_start(settings_with({{"file", dir.path().string()}, {"rules", rules}}), "logrules", bus);
    std::this_thread::sleep_for(1500ms);
    stop();
    std::string err = ::testing::internal::GetCapturedStderr();
    // One line however many passes ran, and nothing else.
    const std::string line = "[tail] tail failed: Is a directory\n";
    ASSERT_FALSE(err.empty());
    // Checking that the output is whole copies of the line gives a clearer failure than the exact
    // comparison that follows.
    ASSERT_EQ(err.size() % line.size(), 0u) << err;
    for (size_t at = 0; at < err.size(); at += line.size()) EXPECT_EQ(err.substr(at, line.size()), line);
    EXPECT_EQ(err, line);
    // After the failures the status still says it is waiting for the path.
    EXPECT_EQ(status_of(bus).message, "waiting for " + dir.path().string());
}

}  // namespace
}  // namespace quorrel
