// Folder mode: the newest matching file, moving to newer files, and games that write several logs
// in turn.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <sys/stat.h>

#include <chrono>

#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;
using namespace std::chrono_literals;

Pattern regex(const std::string& text) { return std::make_shared<const re2::RE2>(text, re2::RE2::Quiet); }

void set_time(const fs::path& path, fs::file_time_type base, std::chrono::seconds offset) {
    fs::last_write_time(path, base + offset);
}

TEST(NewestMatchingFile, PicksTheLatestMatchingRegularFile) {
    TempFolder dir;
    auto base = fs::file_time_type::clock::now() - 1h;
    write_file(dir / "a.log", "a");
    write_file(dir / "b.log", "b");
    write_file(dir / "c.txt", "c");
    fs::create_directory(dir / "newest.log");
    write_file(dir / "target", "t");
    fs::create_symlink(dir / "target", dir / "link.log");
    set_time(dir / "a.log", base, 10s);
    set_time(dir / "b.log", base, 20s);
    set_time(dir / "c.txt", base, 30s);
    set_time(dir / "newest.log", base, 40s);
    set_time(dir / "target", base, 50s);

    auto found = newest_matching_file(dir.path(), *regex(R"(\.log$)"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "b.log");
    // No implicit anchoring: the pattern may match anywhere in the name.
    EXPECT_EQ(newest_matching_file(dir.path(), *regex("c")), dir / "c.txt");
    EXPECT_EQ(newest_matching_file(dir.path(), *regex("^zzz")), std::nullopt);
    EXPECT_EQ(newest_matching_file(dir / "missing", *regex(".*")), std::nullopt);
    EXPECT_EQ(newest_matching_file(dir / "a.log", *regex(".*")), std::nullopt);
}

TEST(NewestMatchingFile, EqualTimesGoToTheEntryListedLater) {
    TempFolder dir;
    auto when = fs::file_time_type::clock::now() - 1h;
    for (const char* name : {"x1.log", "x2.log", "x3.log"}) {
        write_file(dir / name, "x");
        fs::last_write_time(dir / name, when);
    }
    fs::path last_listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) last_listed = entry.path();
    EXPECT_EQ(newest_matching_file(dir.path(), *regex("x")), last_listed);
}

TEST(NewestMatchingFile, SpecialFilesAreNeverChosen) {
    TempFolder dir;
    write_file(dir / "old.log", "o");
    fs::last_write_time(dir / "old.log", fs::file_time_type::clock::now() - 1h);
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    EXPECT_EQ(newest_matching_file(dir.path(), *regex("log")), dir / "old.log");
}

TEST(TailFolder, NewerFileIsReadFromItsStart) {
    TempFolder dir;
    auto base = fs::file_time_type::clock::now() - 1h;
    write_file(dir / "1.log", "old 1\nold 2\n");
    set_time(dir / "1.log", base, 0s);
    Recorder rec;
    auto spec = rec.spec(tail_source_newest(dir.path(), regex(R"(\.log$)")));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());

    write_file(dir / "2.log", "\xEF\xBB\xBF" "new 1\nnew 2\nnew 3\n");
    set_time(dir / "2.log", base, 10s);
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"new 1", "new 2", "new 3"}));
    ASSERT_EQ(rec.opened->size(), 2u);
    EXPECT_EQ(rec.opened->back(), dir / "2.log");
    EXPECT_EQ(rec.lines->size(), 0u);
}

// A folder that holds no matching file at the first look (or does not exist yet): its first log is
// new, read from its first line, and so is every newer one.
TEST(TailFolder, TheFirstFileOfAnEmptyFolderIsReadFromItsFirstLine) {
    for (bool folder_there : {true, false}) {
        SCOPED_TRACE(folder_there ? "empty folder" : "no folder yet");
        TempFolder root;
        const fs::path dir = root / "logs";
        if (folder_there) {
            fs::create_directory(dir);
            write_file(dir / "notes.txt", "not a log\n");
        }
        Recorder rec;
        auto spec = rec.spec(tail_source_newest(dir, regex(R"(\.log$)")));
        tail_pass(spec);
        tail_pass(spec);
        EXPECT_TRUE(rec.opened->empty());

        fs::create_directories(dir);
        write_file(dir / "1.log", "HIT 1\nHIT 2\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"HIT 1", "HIT 2"}));
        append_file(dir / "1.log", "HIT 3\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"HIT 3"}));

        write_file(dir / "2.log", "HIT 4\n");
        fs::last_write_time(dir / "2.log", fs::last_write_time(dir / "1.log") + 5s);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"HIT 4"}));
    }
}

// A folder that is there but cannot be listed at the first look (a loop of links, which stops root
// too; a folder without read permission for anyone else) may hold a log already: when it can be
// listed again, its newest log is entered at its end, as a log that is there but cannot be opened
// is. A folder that is missing, or a file where the folder should be, holds no log yet.
TEST(TailFolder, AFolderThatCannotBeListedAtTheFirstLookIsNoSignOfANewLog) {
    struct Case {
        const char* name;
        void (*block)(const fs::path& dir);  // makes the folder there but unlistable
        void (*unblock)(const fs::path& dir);
        bool needs_permissions;  // root lists every folder
    };
    const Case cases[] = {
        {"a loop of links",
         [](const fs::path& dir) {
             fs::rename(dir, dir.string() + ".real");
             fs::create_symlink(dir, dir);
         },
         [](const fs::path& dir) {
             fs::remove(dir);
             fs::rename(dir.string() + ".real", dir);
         },
         false},
        {"no permission", [](const fs::path& dir) { fs::permissions(dir, fs::perms::none); },
         [](const fs::path& dir) { fs::permissions(dir, fs::perms::owner_all); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_permissions && ::geteuid() == 0) continue;
        TempFolder root;
        const fs::path dir = root / "logs";
        fs::create_directory(dir);
        write_file(dir / "1.log", "old 1\nold 2\n");
        const Pattern logs = regex(R"(\.log$)");
        c.block(dir);
        const LogLook look = tail_source_newest(dir, logs)();
        EXPECT_FALSE(look.file);
        ASSERT_TRUE(look.blind);
        EXPECT_NE(look.blind->find("cannot list " + dir.string() + ": "), std::string::npos) << *look.blind;

        Recorder rec;
        auto spec = rec.spec(tail_source_newest(dir, logs));
        ::testing::internal::CaptureStderr();
        tail_pass(spec);
        tail_pass(spec);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, "[tail] tail failed: " + *look.blind + "\n");
        EXPECT_TRUE(spec.start_at_end);
        EXPECT_TRUE(rec.opened->empty());

        c.unblock(dir);
        tail_pass(spec);
        EXPECT_TRUE(rec.take().empty());
        EXPECT_EQ(rec.opened->size(), 1u);
        append_file(dir / "1.log", "new 1\n");
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"new 1"}));
    }
    // Missing, or a file in its place: no log yet, nothing to report.
    TempFolder root;
    write_file(root / "file", "x\n");
    for (const fs::path& dir : {root / "missing", root / "file", root / "file" / "logs"}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(tail_source_newest(dir, regex(".*"))(), LogLook());
    }
}

TEST(TailFolder, FilesWrittenInTurnAreNeverReplayed) {
    TempFolder dir;
    auto base = fs::file_time_type::clock::now() - 1h;
    auto a = dir / "a.log";
    auto b = dir / "b.log";
    write_file(a, "a old\n");
    set_time(a, base, 0s);
    Recorder rec;
    auto spec = rec.spec(tail_source_newest(dir.path(), regex(R"(\.log$)")));
    tail_pass(spec);

    std::vector<std::string> expected;
    for (int round = 1; round <= 4; ++round) {
        auto target = round % 2 ? b : a;
        std::string line = target.stem().string() + " " + std::to_string(round);
        append_file(target, line + "\n");
        set_time(target, base, std::chrono::seconds(round * 10));
        expected.push_back(line);
        tail_pass(spec);
    }
    std::vector<std::string> got;
    for (auto& d : *rec.lines) got.push_back(d.line);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rec.lines->back().path, a);
}

// A game that writes two logs in turn, and empties and writes one again while the other was the
// newest: the worker goes back to a file it left (same file, same creation time). It reads on from
// where it stopped only when the bytes before that point are still the ones it read; a refilled
// file is read from its start, so that no line is lost, none comes twice and no fragment of a line
// is handed on.
TEST(TailFolder, FileLeftAndWrittenAgainIsReadWhole) {
    struct Case {
        const char* name;
        bool first;       // the worker's first file, entered at its end; else read from its start
        std::string old;  // what the file held while it was followed
        std::string now;  // what it holds when the worker comes back
        Lines expected;   // the lines delivered then
    };
    const std::string kills = "ann killed qa\nbob killed qb\ncid killed qc\n";
    const Case cases[] = {
        {"refilled, entered at its end", true, "0123456789012345678\n", kills,
         {"ann killed qa", "bob killed qb", "cid killed qc"}},
        {"refilled, a partial line pending", false, "first\nhalf a li", kills,
         {"ann killed qa", "bob killed qb", "cid killed qc"}},
        {"refilled, longer than the old text", false, "x\n", kills, {"ann killed qa", "bob killed qb", "cid killed qc"}},
        {"grown while away", false, "first\n", "first\nsecond\nthird\n", {"second", "third"}},
        {"grown while away, entered at its end", true, std::string(300, 'o') + "\n",
         std::string(300, 'o') + "\nsecond\n", {"second"}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        auto base = fs::file_time_type::clock::now() - 1h;
        auto a = dir / "a.log";
        Recorder rec;
        auto spec = rec.spec(tail_source_newest(dir.path(), regex(R"(\.log$)")));
        if (!c.first) {
            write_file(dir / "0.log", "zero\n");
            set_time(dir / "0.log", base, 0s);
            tail_pass(spec);
        }
        write_file(a, c.old);
        set_time(a, base, 10s);
        tail_pass(spec);
        rec.take();
        write_file(dir / "b.log", "b line\n");
        set_time(dir / "b.log", base, 20s);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"b line"})) << c.name;

        struct stat before {}, after {};
        ASSERT_EQ(::stat(a.c_str(), &before), 0);
        write_file(a, c.now);  // in place: the same file, emptied and written again
        ASSERT_EQ(::stat(a.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        set_time(a, base, 30s);
        tail_pass(spec);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.expected) << c.name;
        ASSERT_TRUE(spec.current) << c.name;
        EXPECT_EQ(spec.current->path, a) << c.name;
    }
}

TEST(TailFolder, SourceGivingNoneDropsTheFileAndANewFileIsReadFromItsStart) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "one\n");
    bool present = true;
    Recorder rec;
    auto spec = rec.spec([&]() -> std::optional<fs::path> {
        if (!present) return std::nullopt;
        return log;
    });
    tail_pass(spec);
    present = false;
    tail_pass(spec);
    EXPECT_FALSE(spec.current);
    fs::remove(log);
    write_file(log, "two\nthree\n");
    present = true;
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"two", "three"}));
}

}  // namespace
}  // namespace quorrel
