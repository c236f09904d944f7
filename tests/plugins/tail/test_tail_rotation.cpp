// A log that the game rotates between two passes: renamed away, replaced by a new file renamed over
// it, left for a newer log, or rewritten in place. The worker holds the followed file open, so what
// the old file gained since the last pass still arrives, before the new file's lines, each once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// The worker follows game.log (the source may be turned to another.log) and has read it to its end;
// the game then writes "one" and "two" into it and rotates it before the next pass.
TEST(TailRotation, TheOldFileIsReadToItsEndThenTheNewFileFromItsFirstLine) {
    struct Case {
        const char* name;
        // What the game does after writing into the old file; `turn` points the source elsewhere.
        void (*rotate)(const fs::path& log, const fs::path& other, bool& turn);
        Lines first;   // the next pass
        Lines second;  // the pass after "new 2" was written where the game writes now
    };
    const Case cases[] = {
        {"renamed away, a new log written",
         [](const fs::path& log, const fs::path&, bool&) {
             fs::rename(log, log.string() + ".1");
             write_file(log, "new 1\n");
         },
         {"one", "two", "new 1"},
         {"new 2"}},
        // The pass comes while the path names nothing; the new log is then read whole.
        {"renamed away, no new log yet",
         [](const fs::path& log, const fs::path&, bool&) { fs::rename(log, log.string() + ".1"); },
         {"one", "two"},
         {"new 2"}},
        {"a new log renamed over it",
         [](const fs::path& log, const fs::path&, bool&) { peers::place_file(log, "new 1\n"); },
         {"one", "two", "new 1"},
         {"new 2"}},
        {"deleted, a new log written",
         [](const fs::path& log, const fs::path&, bool&) {
             fs::remove(log);
             write_file(log, "new 1\n");
         },
         {"one", "two", "new 1"},
         {"new 2"}},
        // Folder mode: the game writes its result line, then starts a newer log.
        {"a newer log begun",
         [](const fs::path&, const fs::path& other, bool& turn) {
             write_file(other, "new 1\n");
             turn = true;
         },
         {"one", "two", "new 1"},
         {"new 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path log = dir / "game.log";
        const fs::path other = dir / "another.log";
        write_file(log, "before\n");
        auto turned = std::make_shared<bool>(false);
        Recorder rec;
        TailSpec spec = rec.spec([&, turned]() -> std::optional<fs::path> { return *turned ? other : log; });
        tail_pass(spec);
        EXPECT_TRUE(rec.take().empty());

        append_file(log, "one\ntwo\n");
        c.rotate(log, other, *turned);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.first);
        const fs::path now = *turned ? other : log;
        append_file(now, "new 2\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.second);
        tail_pass(spec);
        EXPECT_TRUE(rec.take().empty());
    }
}

// The same file, emptied and written again between two passes: to the same length, longer, or
// shorter. The bytes before the position are not those read any more, so it is read again from
// its first line, whatever its length now.
TEST(TailRotation, ALogRewrittenInPlaceIsReadFromItsFirstLine) {
    struct Case {
        const char* name;
        std::string now;
        Lines expected;
    };
    const Case cases[] = {
        {"same length", "HIT 3\nHIT 4\n", {"HIT 3", "HIT 4"}},
        {"longer", "HIT 3\nHIT 4\nHIT 5\n", {"HIT 3", "HIT 4", "HIT 5"}},
        {"shorter", "HIT 3\n", {"HIT 3"}},
        {"same length, with a BOM now",
         "\xEF\xBB\xBF"
         "HIT 3\nHI\n",
         {"HIT 3", "HI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path log = dir / "game.log";
        write_file(log, "");
        Recorder rec;
        TailSpec spec = rec.spec(tail_source_fixed(log));
        tail_pass(spec);
        append_file(log, "HIT 1\nHIT 2\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"HIT 1", "HIT 2"}));

        const ino_t before = inode_of(log);
        write_file(log, c.now);
        ASSERT_EQ(inode_of(log), before);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.expected);
        append_file(log, "later\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"later"}));
        EXPECT_EQ(rec.opened->size(), 1u);
    }
}

}  // namespace
}  // namespace quorrel
