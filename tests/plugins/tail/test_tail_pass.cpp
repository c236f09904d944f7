// One pass at a time against real files: what arrives, exactly once and in order, as the file is
// appended, truncated, rotated and recreated.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;

std::string numbered_lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// "game.log" in a folder of its own, written with the given bytes, followed by a recorder and
// already through its first pass (whose lines, if any, are still in the recorder).
struct TailedLog {
    explicit TailedLog(const std::string& initial) : log(dir / "game.log"), spec(rec.spec(tail_source_fixed(log))) {
        write_file(log, initial);
        tail_pass(spec);
    }

    // One pass; the lines delivered since the last take.
    Lines pass() {
        tail_pass(spec);
        return rec.take();
    }
    Lines append_and_pass(const std::string& bytes) {
        append_file(log, bytes);
        return pass();
    }

    TempFolder dir;
    fs::path log;
    Recorder rec;
    TailSpec spec;
};

TEST(TailPass, FirstFileIsEnteredAtItsEndThenAppendsArriveOnce) {
    TailedLog t(numbered_lines(1, 10));
    EXPECT_TRUE(t.rec.take().empty());
    ASSERT_EQ(t.rec.opened->size(), 1u);
    EXPECT_EQ(t.rec.opened->front(), t.log);

    EXPECT_EQ(t.append_and_pass("line 11\n"), (Lines{"line 11"}));
    EXPECT_TRUE(t.pass().empty());
    EXPECT_EQ(t.rec.opened->size(), 1u);  // same file: no reopen
}

// A log that is not there when the reader first looks (the game has not written it yet) is new
// when it appears, and is read from its first line, after its BOM. One that is there at the first
// look is entered at its end, also when it cannot be read then.
TEST(TailPass, ALogMissingAtTheFirstLookIsReadFromItsFirstLine) {
    struct Case {
        const char* name;
        const char* relative;                     // the log's path in the test's folder
        bool named_late;                          // the source names no file until the log appears
        void (*first_look)(const fs::path& log);  // what the path holds at the first passes
        void (*appear)(const fs::path& log, const std::string& bytes);
        std::string bytes;               // the log as it appears
        Lines expected;                  // the lines of the pass after it appeared
        bool needs_permissions = false;  // root reads every file
    };
    const auto nothing = [](const fs::path&) {};
    const auto placed = [](const fs::path& log, const std::string& bytes) {
        fs::create_directories(log.parent_path());
        peers::place_file(log, bytes);
    };
    const auto unreadable = [](const fs::path& log) {
        write_file(log, "old\n");
        fs::permissions(log, fs::perms::none);
    };
    const auto made_readable = [](const fs::path& log, const std::string& bytes) {
        append_file(log, bytes);
        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
    };
    const auto fifo = [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); };
    const auto fifo_replaced = [](const fs::path& log, const std::string& bytes) {
        fs::remove(log);
        write_file(log, bytes);
    };
    const std::string hits = "HIT 1\nHIT 2\n";
    const std::string utf8_hits =
        "\xEF\xBB\xBF"
        "HIT 1\r\nHIT 2\r\n";
    const std::string utf16_hits = "\xFF\xFE" + utf16le(u"HIT 1\nHIT 2\n");
    const Case cases[] = {
        {"path names nothing", "game.log", false, nothing, placed, hits, {"HIT 1", "HIT 2"}},
        {"its folder is missing too", "logs/game.log", false, nothing, placed, hits, {"HIT 1", "HIT 2"}},
        {"source names none", "game.log", true, nothing, placed, hits, {"HIT 1", "HIT 2"}},
        {"UTF-8 with BOM", "game.log", false, nothing, placed, utf8_hits, {"HIT 1", "HIT 2"}},
        {"UTF-16 with BOM", "game.log", false, nothing, placed, utf16_hits, {"HIT 1", "HIT 2"}},
        {"there but unreadable", "game.log", false, unreadable, made_readable, hits, {}, true},
        {"there but not a regular file", "game.log", false, fifo, fifo_replaced, hits, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_permissions && ::geteuid() == 0) continue;
        TempFolder dir;
        const fs::path log = dir / c.relative;
        bool named = !c.named_late;
        Recorder rec;
        auto spec = rec.spec([&]() -> std::optional<fs::path> {
            if (!named) return std::nullopt;
            return log;
        });
        c.first_look(log);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) tail_pass(spec);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rec.opened->empty());

        c.appear(log, c.bytes);
        named = true;
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.expected);
        ASSERT_EQ(rec.opened->size(), 1u);
        append_file(log, c.bytes.substr(0, 2) == "\xFF\xFE" ? utf16le(u"later\n") : std::string("later\n"));
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"later"}));
    }
}

TEST(TailPass, RecreatedFileIsReadFromItsStart) {
    TailedLog t(numbered_lines(1, 50));
    fs::remove(t.log);
    // Longer than the old position, so only the new creation time can reveal the new file.
    write_file(t.log, "\xEF\xBB\xBF" "one\ntwo\nthree\n" + std::string(2000, 'x') + "\n");
    auto got = t.pass();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "two");
    EXPECT_EQ(got[2], "three");
    EXPECT_EQ(t.rec.opened->size(), 2u);
}

TEST(TailPass, RotatedFileIsFollowedByTheNewFileAtThePath) {
    TailedLog t(numbered_lines(1, 3));
    EXPECT_EQ(t.append_and_pass("before rotation\n"), (Lines{"before rotation"}));

    fs::rename(t.log, t.dir / "game.log.1");
    write_file(t.log, numbered_lines(100, 3) + numbered_lines(200, 40));
    auto got = t.pass();
    ASSERT_EQ(got.size(), 43u);
    EXPECT_EQ(got.front(), "line 100");
    EXPECT_EQ(got.back(), "line 239");
}

TEST(TailPass, TruncatedFileRestartsAfterItsBom) {
    TailedLog t("\xEF\xBB\xBF" + numbered_lines(1, 20));
    EXPECT_TRUE(t.append_and_pass("half a li").empty());

    fs::resize_file(t.log, 0);
    // The partial line of before the cut is gone with it.
    EXPECT_EQ(t.append_and_pass("\xEF\xBB\xBF" "a\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(t.rec.opened->size(), 1u);
}

TEST(TailPass, LineBreaksAndCarriageReturns) {
    struct Case {
        const char* name;
        std::string appended;
        Lines expected;
        std::string then;
        Lines expected_then;
    };
    const Case cases[] = {
        {"crlf and empty lines", "a\r\nb\r\n\r\nc", {"a", "b"}, "\n", {"c"}},
        {"only one CR removed", "x\r\r\n", {"x\r"}, "", {}},
        {"lone CR is not a break", "p\rq\n", {"p\rq"}, "", {}},
        {"no break yet", "waiting", {}, " more\n", {"waiting more"}},
        {"empty lines only", "\n\n\r\n", {}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TailedLog t("old\n");
        EXPECT_EQ(t.append_and_pass(c.appended), c.expected);
        EXPECT_EQ(t.append_and_pass(c.then), c.expected_then);
    }
}

TEST(TailPass, Utf8CharacterSplitAcrossReadsArrivesWhole) {
    TailedLog t("");
    const std::string euro = "\xE2\x82\xAC";
    append_file(t.log, "price " + euro.substr(0, 2));
    tail_pass(t.spec);
    EXPECT_EQ(t.append_and_pass(euro.substr(2) + "5\n"), (Lines{"price \xE2\x82\xAC" "5"}));
}

TEST(TailPass, InvalidUtf8BecomesReplacementCharacters) {
    TailedLog t("");
    // A stray continuation byte, a truncated three-byte sequence and an overlong form.
    EXPECT_EQ(t.append_and_pass("a\x80" "b\xE2\x82" "c\xC0\xAF" "d\n"),
              (Lines{"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"}));
}

TEST(TailPass, Utf16LittleEndianFileWithOddRemainder) {
    TailedLog t("\xFF\xFE");
    std::string bytes = utf16le(u"héllo\r\nwörld\n");
    EXPECT_EQ(t.append_and_pass(bytes.substr(0, bytes.size() - 1)), (Lines{"h\xC3\xA9llo"}));
    EXPECT_EQ(t.append_and_pass(bytes.substr(bytes.size() - 1)), (Lines{"w\xC3\xB6rld"}));
}

TEST(TailPass, Utf16SurrogatePairSplitAcrossReadsArrivesWhole) {
    // U+1F600 is D83D DE00; cut after the high surrogate, and inside the low surrogate.
    const std::string pair_line = utf16le(u"gg \xD83D\xDE00!\n");
    for (size_t cut : {size_t{8}, size_t{9}, size_t{7}}) {
        SCOPED_TRACE(cut);
        TailedLog t("\xFF\xFE");
        EXPECT_TRUE(t.append_and_pass(pair_line.substr(0, cut)).empty());
        EXPECT_EQ(t.append_and_pass(pair_line.substr(cut)), (Lines{"gg \xF0\x9F\x98\x80!"}));
    }
}

TEST(TailPass, Utf16UnpairedSurrogateBecomesReplacement) {
    TailedLog t("\xFF\xFE");
    EXPECT_EQ(t.append_and_pass(utf16le(u"a\xDC00" "b\xD800\n")), (Lines{"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}));
}

TEST(TailPass, BigEndianMarkIsReadAsUtf8) {
    TailedLog t("old\n");
    fs::remove(t.log);
    write_file(t.log, "\xFE\xFFplain\n");
    EXPECT_EQ(t.pass(), (Lines{"\xEF\xBF\xBD\xEF\xBF\xBDplain"}));
}

TEST(TailPass, TenMebibytesArriveOverThreePasses) {
    TailedLog t("");
    // 10240 lines of exactly 1 KiB each.
    std::string block;
    for (int i = 0; i < 10240; ++i) {
        std::string n = std::to_string(i);
        block += n + std::string(1023 - n.size(), '.') + "\n";
    }
    append_file(t.log, block);
    std::vector<size_t> per_pass;
    for (int i = 0; i < 4; ++i) {
        tail_pass(t.spec);
        per_pass.push_back(t.rec.lines->size());
    }
    EXPECT_EQ(per_pass, (std::vector<size_t>{4096, 8192, 10240, 10240}));
    for (size_t i = 0; i < t.rec.lines->size(); ++i) {
        ASSERT_EQ((*t.rec.lines)[i].line.substr(0, std::to_string(i).size()), std::to_string(i));
    }
}

TEST(TailPass, OverlongLineIsDroppedAndItsRestArrivesAsOneLine) {
    TailedLog t("");
    EXPECT_TRUE(t.append_and_pass(std::string(2 * 1024 * 1024, 'z')).empty());
    EXPECT_EQ(t.append_and_pass("rest of it\nnext\n"), (Lines{"rest of it", "next"}));
}

TEST(TailPass, PartialLineOfExactlyOneMebibyteIsKept) {
    TailedLog t("");
    append_file(t.log, std::string(1024 * 1024, 'k'));
    tail_pass(t.spec);
    auto got = t.append_and_pass("\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1024u * 1024u);
}

TEST(TailPass, Utf16OverlongOddLineKeepsCodeUnitAlignment) {
    TailedLog t("\xFF\xFE");
    std::string big = utf16le(std::u16string(600 * 1024, u'w'));
    EXPECT_TRUE(t.append_and_pass(big + "A").empty());  // ends on half a code unit
    EXPECT_EQ(t.append_and_pass(std::string("\0", 1) + utf16le(u"fine\n")), (Lines{"Afine"}));
}

}  // namespace
}  // namespace quorrel
