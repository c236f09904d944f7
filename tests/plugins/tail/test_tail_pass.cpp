// One pass at a time against real files: what arrives, exactly once and in order, as the file is
// appended, truncated, rotated and recreated.
#include <gtest/gtest.h>

#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;

std::string numbered_lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

TEST(TailPass, FirstFileIsEnteredAtItsEndThenAppendsArriveOnce) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, numbered_lines(1, 10));
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    ASSERT_EQ(rec.opened->size(), 1u);
    EXPECT_EQ(rec.opened->front(), log);

    append_file(log, "line 11\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"line 11"}));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(rec.opened->size(), 1u);  // same file: no reopen
}

TEST(TailPass, FileThatAppearsLaterIsStillEnteredAtItsEnd) {
    TempFolder dir;
    auto log = dir / "late.log";
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    for (int i = 0; i < 3; ++i) tail_pass(spec);
    EXPECT_TRUE(rec.opened->empty());

    write_file(log, numbered_lines(1, 5));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    append_file(log, "fresh\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"fresh"}));
}

TEST(TailPass, RecreatedFileIsReadFromItsStart) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, numbered_lines(1, 50));
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);

    fs::remove(log);
    // Longer than the old position, so only the new creation time can reveal the new file.
    write_file(log, "\xEF\xBB\xBF" "one\ntwo\nthree\n" + std::string(2000, 'x') + "\n");
    tail_pass(spec);
    auto got = rec.take();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "two");
    EXPECT_EQ(got[2], "three");
    EXPECT_EQ(rec.opened->size(), 2u);
}

TEST(TailPass, RotatedFileIsFollowedByTheNewFileAtThePath) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, numbered_lines(1, 3));
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, "before rotation\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"before rotation"}));

    fs::rename(log, dir / "game.log.1");
    write_file(log, numbered_lines(100, 3) + numbered_lines(200, 40));
    tail_pass(spec);
    auto got = rec.take();
    ASSERT_EQ(got.size(), 43u);
    EXPECT_EQ(got.front(), "line 100");
    EXPECT_EQ(got.back(), "line 239");
}

TEST(TailPass, TruncatedFileRestartsAfterItsBom) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "\xEF\xBB\xBF" + numbered_lines(1, 20));
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, "half a li");
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());

    fs::resize_file(log, 0);
    append_file(log, "\xEF\xBB\xBF" "a\nb\n");
    tail_pass(spec);
    // The partial line of before the cut is gone with it.
    EXPECT_EQ(rec.take(), (Lines{"a", "b"}));
    EXPECT_EQ(rec.opened->size(), 1u);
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
        TempFolder dir;
        auto log = dir / "game.log";
        write_file(log, "old\n");
        Recorder rec;
        auto spec = rec.spec(tail_source_fixed(log));
        tail_pass(spec);
        append_file(log, c.appended);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.expected);
        append_file(log, c.then);
        tail_pass(spec);
        EXPECT_EQ(rec.take(), c.expected_then);
    }
}

TEST(TailPass, Utf8CharacterSplitAcrossReadsArrivesWhole) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    const std::string euro = "\xE2\x82\xAC";
    append_file(log, "price " + euro.substr(0, 2));
    tail_pass(spec);
    append_file(log, euro.substr(2) + "5\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"price \xE2\x82\xAC" "5"}));
}

TEST(TailPass, InvalidUtf8BecomesReplacementCharacters) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    // A stray continuation byte, a truncated three-byte sequence and an overlong form.
    append_file(log, "a\x80" "b\xE2\x82" "c\xC0\xAF" "d\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"}));
}

TEST(TailPass, Utf16LittleEndianFileWithOddRemainder) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "\xFF\xFE");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    std::string bytes = utf16le(u"héllo\r\nwörld\n");
    append_file(log, bytes.substr(0, bytes.size() - 1));
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"h\xC3\xA9llo"}));
    append_file(log, bytes.substr(bytes.size() - 1));
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"w\xC3\xB6rld"}));
}

TEST(TailPass, Utf16SurrogatePairSplitAcrossReadsArrivesWhole) {
    // U+1F600 is D83D DE00; cut after the high surrogate, and inside the low surrogate.
    const std::string pair_line = utf16le(u"gg \xD83D\xDE00!\n");
    for (size_t cut : {size_t{8}, size_t{9}, size_t{7}}) {
        SCOPED_TRACE(cut);
        TempFolder dir;
        auto log = dir / "game.log";
        write_file(log, "\xFF\xFE");
        Recorder rec;
        auto spec = rec.spec(tail_source_fixed(log));
        tail_pass(spec);
        append_file(log, pair_line.substr(0, cut));
        tail_pass(spec);
        EXPECT_TRUE(rec.take().empty());
        append_file(log, pair_line.substr(cut));
        tail_pass(spec);
        EXPECT_EQ(rec.take(), (Lines{"gg \xF0\x9F\x98\x80!"}));
    }
}

TEST(TailPass, Utf16UnpairedSurrogateBecomesReplacement) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "\xFF\xFE");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, utf16le(u"a\xDC00" "b\xD800\n"));
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}));
}

TEST(TailPass, BigEndianMarkIsReadAsUtf8) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "old\n");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    fs::remove(log);
    write_file(log, "\xFE\xFFplain\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"\xEF\xBF\xBD\xEF\xBF\xBDplain"}));
}

TEST(TailPass, TenMebibytesArriveOverThreePasses) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    // 10240 lines of exactly 1 KiB each.
    std::string block;
    for (int i = 0; i < 10240; ++i) {
        std::string n = std::to_string(i);
        block += n + std::string(1023 - n.size(), '.') + "\n";
    }
    append_file(log, block);
    std::vector<size_t> per_pass;
    for (int i = 0; i < 4; ++i) {
        tail_pass(spec);
        per_pass.push_back(rec.lines->size());
    }
    EXPECT_EQ(per_pass, (std::vector<size_t>{4096, 8192, 10240, 10240}));
    for (size_t i = 0; i < rec.lines->size(); ++i) {
        ASSERT_EQ((*rec.lines)[i].line.substr(0, std::to_string(i).size()), std::to_string(i));
    }
}

TEST(TailPass, OverlongLineIsDroppedAndItsRestArrivesAsOneLine) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, std::string(2 * 1024 * 1024, 'z'));
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    append_file(log, "rest of it\nnext\n");
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"rest of it", "next"}));
}

TEST(TailPass, PartialLineOfExactlyOneMebibyteIsKept) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, std::string(1024 * 1024, 'k'));
    tail_pass(spec);
    append_file(log, "\n");
    tail_pass(spec);
    auto got = rec.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1024u * 1024u);
}

TEST(TailPass, Utf16OverlongOddLineKeepsCodeUnitAlignment) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "\xFF\xFE");
    Recorder rec;
    auto spec = rec.spec(tail_source_fixed(log));
    tail_pass(spec);
    std::string big = utf16le(std::u16string(600 * 1024, u'w'));
    append_file(log, big + "A");  // ends on half a code unit
    tail_pass(spec);
    EXPECT_TRUE(rec.take().empty());
    append_file(log, std::string("\0", 1) + utf16le(u"fine\n"));
    tail_pass(spec);
    EXPECT_EQ(rec.take(), (Lines{"Afine"}));
}

}  // namespace
}  // namespace quorrel
