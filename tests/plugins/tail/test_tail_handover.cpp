// A tail whose plugin is restarted for new settings: the new worker reads on where the old one
// stopped in the same file, partial line included, through the file the old one held open. A file
// replaced, renamed away or cut during the restart, or one that appeared meanwhile, is new and is
// read from its first line, after what the old file gained (as the old worker would have read them);
// a new worker that follows another log (other settings) takes nothing over and enters a file there
// at its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "peers/wait_until.h"
#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;
using namespace std::chrono_literals;

// What a worker that followed `log` (of the log `key`) for one pass hands over when its plugin
// restarts, as the stop of a restart leaves it.
TailHandover left_after_one_pass(const fs::path& log, const std::string& key = "game") {
    Recorder rec;
    TailSpec spec = rec.spec(tail_source_fixed(log));
    spec.source_key = key;
    tail_pass(spec);
    return TailHandover{spec.current, spec.followed, spec.start_at_end, spec.source_key};
}

// An old worker follows game.log for one pass and lines are appended; each case then changes the
// files before the new worker starts with what the old one left.
TEST(TailHandover, TheNewWorkerReadsOnInTheSameFileAndANewFileWhole) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& log, const fs::path& other);
        bool follow_other;  // the new worker's source names the other file
        const char* key;    // the log the new worker follows: "game" as before, or another
        Lines first_pass;   // lines of the new worker's first pass
        Lines after;        // lines once "ee\nfour\n" is appended to the followed file
    };
    const auto unchanged = [](const fs::path&, const fs::path&) {};
    const auto replaced = [](const fs::path& log, const fs::path&) { peers::place_file(log, "before\none\ntwo\nthr"); };
    const std::vector<Case> cases = {
        {"same file", unchanged, false, "game", {"one", "two"}, {"three", "four"}},
        {"more written to it",
         [](const fs::path& log, const fs::path&) { append_file(log, "\n"); },
         false,
         "game",
         {"one", "two", "thr"},
         {"ee", "four"}},
        // The same bytes as the file it replaced: still another file, read whole after what the old
        // one gained.
        {"replaced by another file at its path",
         replaced,
         false,
         "game",
         {"one", "two", "before", "one", "two"},
         {"three", "four"}},
        {"renamed away, a new log in its place",
         [](const fs::path& log, const fs::path&) {
             fs::rename(log, log.string() + ".1");
             write_file(log, "new 1\n");
         },
         false,
         "game",
         {"one", "two", "new 1"},
         {"ee", "four"}},
        {"cut and written again, shorter",
         [](const fs::path& log, const fs::path&) { write_file(log, "x\n"); },
         false,
         "game",
         {"x"},
         {"ee", "four"}},
        {"cut and written again, longer",
         [](const fs::path& log, const fs::path&) { write_file(log, std::string(300, 'y') + "\nmore\n"); },
         false,
         "game",
         {std::string(300, 'y'), "more"},
         {"ee", "four"}},
        // The old file's last lines come before the newer file's.
        {"a newer file of the same log", unchanged, true, "game", {"one", "two", "other before"}, {"ee", "four"}},
        // Other settings take nothing over, also when they lead to the same file.
        {"same file, other settings", unchanged, false, "renamed", {}, {"ee", "four"}},
        {"replaced, other settings", replaced, false, "renamed", {}, {"ee", "four"}},
        {"another log", unchanged, true, "other", {}, {"ee", "four"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path log = dir / "game.log";
        const fs::path other = dir / "other.log";
        write_file(log, "before\n");
        write_file(other, "other before\n");
        TailHandover left = left_after_one_pass(log);
        append_file(log, "one\ntwo\nthr");
        c.change(log, other);

        Recorder rec;
        const fs::path followed = c.follow_other ? other : log;
        TailSpec spec = rec.spec(tail_source_fixed(followed));
        spec.source_key = c.key;
        tail_spec_resume(spec, std::move(left));
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.first_pass);
        ASSERT_EQ(rec.opened->size(), 1u);  // the status hook is told of the file either way
        append_file(followed, "ee\nfour\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.after);
    }
}

// An old worker whose log did not exist yet hands over that it has looked: a log that appears during
// the restart is read whole by a new worker of the same log, and entered at its end by one that
// follows another log (the settings named another file, which is there).
TEST(TailHandover, TheOldWorkersFirstLookCarriesOverToTheSameLogOnly) {
    for (const char* key : {"game", "other"}) {
        SCOPED_TRACE(key);
        TempFolder dir;
        const fs::path log = dir / "game.log";
        TailHandover left = left_after_one_pass(log);
        EXPECT_FALSE(left.current);
        EXPECT_FALSE(left.start_at_end);
        peers::place_file(log, "HIT 1\nHIT 2\n");

        Recorder rec;
        TailSpec spec = rec.spec(tail_source_fixed(log));
        spec.source_key = key;
        tail_spec_resume(spec, std::move(left));
        tail_pass(spec);
        const Lines expected = std::string(key) == "game" ? Lines{"HIT 1", "HIT 2"} : Lines{};
        EXPECT_EQ(rec.take(), expected);
        append_file(log, "HIT 3\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"HIT 3"}));
    }
}

// The file the old worker stopped in, when the new one starts in another of the same log: what it
// gained is read first, and it is resumed if the source turns back to it.
TEST(TailHandover, TheOldFileIsReadAndRememberedWhenTheNewWorkerStartsElsewhere) {
    TempFolder dir;
    const fs::path first = dir / "first.log";
    const fs::path second = dir / "second.log";
    write_file(first, "old\n");
    write_file(second, "");
    TailHandover left = left_after_one_pass(first);
    append_file(first, "unread\n");
    const bool creation_times = left.current && left.current->creation_time;

    auto current = std::make_shared<fs::path>(second);
    Recorder rec;
    TailSpec spec = rec.spec([current] { return std::optional<fs::path>(*current); });
    spec.source_key = "game";
    tail_spec_resume(spec, std::move(left));
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"unread"}));
    append_file(first, "later\n");
    *current = first;
    tail_pass(spec);
    if (!creation_times) GTEST_SKIP() << "this file system keeps no creation times";
    EXPECT_EQ(rec.take(), (Lines{"later"}));
}

// Lines delivered on a worker thread, read from the test thread.
struct ThreadLines {
    std::mutex mutex;
    Lines lines;
    std::atomic<int> opens{0};

    TailSpec spec(const fs::path& log) {
        return tail_spec_with_status(tail_spec_new(tail_source_fixed(log),
                                                   [this](const std::string& line, const fs::path&) {
                                                       std::lock_guard lock(mutex);
                                                       lines.push_back(line);
                                                   }),
                                     [this](const fs::path&) { ++opens; });
    }
    Lines snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// The stop of a restart leaves where the worker stopped; the next start_tail with that handover
// reads what the old worker never came to read, and finishes its partial line. A real stop leaves
// nothing, and the next worker enters the file at its end.
TEST(TailHandover, StartTailHandsOverThroughTheStopOfARestart) {
    TempFolder dir;
    const fs::path log = dir / "game.log";
    write_file(log, "before\n");

    // A worker whose first pass is its only one for the test's life.
    ThreadLines old_lines;
    PluginHandover slot;
    StopHandle old_stop = start_tail(old_lines.spec(log), "tail-test", slot, 3600s);
    ASSERT_TRUE(peers::wait_until([&] { return old_lines.opens.load() == 1; }));
    append_file(log, "one\ntwo\npart");
    old_stop.hand_over(slot);
    EXPECT_FALSE(slot.empty());
    EXPECT_TRUE(old_lines.snapshot().empty());

    ThreadLines new_lines;
    StopHandle new_stop = start_tail(new_lines.spec(log), "tail-test", slot, 20ms);
    EXPECT_TRUE(slot.empty());
    ASSERT_TRUE(peers::wait_until([&] { return new_lines.snapshot() == Lines{"one", "two"}; }));
    append_file(log, "ial\n");
    ASSERT_TRUE(peers::wait_until([&] { return new_lines.snapshot() == Lines{"one", "two", "partial"}; }));
    new_stop();

    append_file(log, "unread\n");
    ThreadLines last_lines;
    StopHandle last_stop = start_tail(last_lines.spec(log), "tail-test", slot, 20ms);
    ASSERT_TRUE(peers::wait_until([&] { return last_lines.opens.load() == 1; }));
    append_file(log, "after\n");
    ASSERT_TRUE(peers::wait_until([&] { return last_lines.snapshot() == Lines{"after"}; }));
    last_stop();
}

// The log changes between the old worker's last pass and the new worker's first: the stop of the
// restart has joined the old worker, which had read the log to its end or found none, and the new
// worker is started only after the change. Every line of the new content comes, once.
TEST(TailHandover, StartTailReadsALogReplacedCutOrWrittenDuringTheRestartWhole) {
    struct Case {
        const char* name;
        bool there_before;  // the log exists when the old worker starts
        void (*change)(const fs::path& log);
    };
    const Case cases[] = {
        {"replaced by a new file", true, [](const fs::path& log) { peers::place_file(log, "new 1\nnew 2\n"); }},
        {"cut and written again", true, [](const fs::path& log) { write_file(log, "new 1\nnew 2\n"); }},
        {"written for the first time", false, [](const fs::path& log) { peers::place_file(log, "new 1\nnew 2\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path log = dir / "game.log";
        if (c.there_before) write_file(log, "before 1\nbefore 2\n");
        ThreadLines old_lines;
        PluginHandover slot;
        StopHandle old_stop = start_tail(old_lines.spec(log), "tail-test", slot, 3600s);
        old_stop.hand_over(slot);
        c.change(log);

        ThreadLines new_lines;
        StopHandle new_stop = start_tail(new_lines.spec(log), "tail-test", slot, 20ms);
        EXPECT_TRUE(peers::wait_until([&] { return new_lines.snapshot().size() >= 2; }));
        append_file(log, "later\n");
        EXPECT_TRUE(peers::wait_until([&] { return new_lines.snapshot().size() >= 3; }));
        new_stop();
        EXPECT_TRUE(old_lines.snapshot().empty());
        EXPECT_EQ(new_lines.snapshot(), (Lines{"new 1", "new 2", "later"}));
    }
}

}  // namespace
}  // namespace quorrel
