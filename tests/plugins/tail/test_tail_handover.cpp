// A tail whose plugin is restarted for new settings: the new worker reads on where the old one
// stopped in the same file, partial line included, and enters any other file, or the same file
// replaced or written again, as a new worker does, at its end.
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

// What a worker that followed `log` for one pass hands over when its plugin restarts.
TailHandover left_after_one_pass(const fs::path& log) {
    Recorder rec;
    TailSpec spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    return TailHandover{spec.current, spec.followed};
}

// An old worker follows game.log for one pass and lines are appended; each case then changes the
// files before the new worker starts with what the old one left.
TEST(TailHandover, TheNewWorkerReadsOnInTheSameFileOnly) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& log, const fs::path& other);
        bool follow_other;  // the new worker's source names the other file
        Lines first_pass;   // lines of the new worker's first pass
        Lines after;        // lines once "ee\nfour\n" is appended to the followed file
    };
    const std::vector<Case> cases = {
        {"same file", [](const fs::path&, const fs::path&) {}, false, {"one", "two"}, {"three", "four"}},
        {"more written to it",
         [](const fs::path& log, const fs::path&) { append_file(log, "\n"); },
         false,
         {"one", "two", "thr"},
         {"ee", "four"}},
        {"replaced by another file at its path",
         [](const fs::path& log, const fs::path&) { peers::place_file(log, "before\none\ntwo\nthr"); },
         false,
         {},
         {"ee", "four"}},
        {"cut and written again, shorter",
         [](const fs::path& log, const fs::path&) { write_file(log, "x\n"); },
         false,
         {},
         {"ee", "four"}},
        {"cut and written again, longer",
         [](const fs::path& log, const fs::path&) { write_file(log, std::string(300, 'y') + "\nmore\n"); },
         false,
         {},
         {"ee", "four"}},
        {"another file", [](const fs::path&, const fs::path&) {}, true, {}, {"ee", "four"}},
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
        tail_spec_resume(spec, std::move(left));
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.first_pass);
        ASSERT_EQ(rec.opened->size(), 1u);  // the status hook is told of the file either way
        append_file(followed, "ee\nfour\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.after);
    }
}

// The file the old worker stopped in, when the new one starts in another, is resumed if the
// source turns back to it.
TEST(TailHandover, TheOldFileIsRememberedWhenTheNewWorkerStartsElsewhere) {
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
    tail_spec_resume(spec, std::move(left));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    *current = first;
    tail_pass(spec);
    if (!creation_times) GTEST_SKIP() << "this file system keeps no creation times";
    EXPECT_EQ(rec.take(), (Lines{"unread"}));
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

}  // namespace
}  // namespace quorrel
