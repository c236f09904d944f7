// The end scoreboard: score words, the score column and its rows, merging pictures, the texts,
// and a scoreboard drawn with ImageMagick read through the real recogniser. The fixture was made
// with:
//   convert -size 1920x1080 xc:black -font DejaVu-Sans -fill white
//     -pointsize 56 -annotate +200+180 'SCOREBOARD' -pointsize 36 -annotate +1100+250 'BLOODPOINTS'
//     -pointsize 40 -annotate +200+330 'Meg' -annotate +700+330 'Escaped' -annotate +1100+330 '12,000'
//     ... one line per player (Dwight 9,870; Claudette 21,455; Jake 7,002; Trapper 3 32,104), 80 pixels apart
//     -pointsize 28 -annotate +200+800 'Level 999' -depth 8 -define png:color-type=0 scoreboard.png
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <limits>

#include "peers/picture_file.h"
#include "plugins/dbd/scoreboard.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// Builds a recogniser word whose box is given by its left x, top y, width and height. The default
// is 100 x 36.
OcrWord word(std::string text, float x, float y, float width = 100, float height = 36) {
    return OcrWord{std::move(text), x, y, width, height};
}

TEST(ScoreWords, NumbersWithSeparatorsOrSplitByTheRecogniser) {
    struct Case {
        const char* name;
        std::vector<OcrWord> words;
        std::optional<std::uint32_t> score;  // of the first word
    } cases[] = {
        {"comma", {word("12,345", 10, 20)}, 12345},
        {"blank", {word("12 345", 10, 20)}, 12345},
        {"full stop", {word("12.345", 10, 20)}, 12345},
        {"no-break space",
         {word("12\xC2\xA0"
               "345",
               10, 20)},
         12345},
        {"four digits", {word("9,870", 10, 20)}, 9870},
        {"no separator", {word("12345", 10, 20)}, std::nullopt},
        {"separator, letters", {word("1a,345", 10, 20)}, std::nullopt},
        {"separator, six digits", {word("123,456", 10, 20)}, std::nullopt},
        {"lowest", {word("1,000", 10, 20)}, 1000},
        {"below", {word("999", 10, 20)}, std::nullopt},
        {"highest", {word("40,000", 10, 20)}, 40000},
        {"above", {word("40,001", 10, 20)}, std::nullopt},
        {"empty", {word("", 10, 20)}, std::nullopt},
        {"split, 0.3 heights apart", {word("12", 100, 20, 30, 36), word("345", 140.8f, 22, 50, 36)}, 12345},
        {"split, gap of 1.5 heights", {word("12", 100, 20, 30, 36), word("345", 184, 20, 50, 36)}, std::nullopt},
        {"split, other line", {word("12", 100, 20, 30, 36), word("345", 140, 42, 50, 36)}, std::nullopt},
        {"split, to the left", {word("12", 100, 20, 30, 36), word("345", 99, 20, 50, 36)}, std::nullopt},
        {"split, first 3-byte word not digits",
         {word("12", 100, 20, 30, 36), word("abc", 140, 20), word("345", 150, 20)},
         std::nullopt},
        {"split, overlapping boxes", {word("7", 100, 20, 30, 36), word("002", 120, 20, 50, 36)}, 7002},
        {"split, three digits first", {word("123", 100, 20, 30, 36), word("456", 140, 20, 50, 36)}, std::nullopt},
        {"split, below the lowest", {word("0", 100, 20, 30, 36), word("999", 140, 20, 50, 36)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = dbd_parse_score_word(c.words, 0);
        ASSERT_EQ(parsed.has_value(), c.score.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->score, *c.score);
        // A score takes the position of its first word, even when a second word completed it.
        EXPECT_EQ(parsed->x, c.words[0].x);
        EXPECT_EQ(parsed->y, c.words[0].y);
    }
    // The 3-digit word that completed a split number gives nothing of its own.
    const std::vector<OcrWord> split{word("12", 100, 20, 30, 36), word("345", 140.8f, 22, 50, 36)};
    EXPECT_FALSE(dbd_parse_score_word(split, 1));
    EXPECT_EQ(dbd_collect_score_words(split).size(), 1u);
    // Index 2 is past the two words and gives nothing.
    EXPECT_FALSE(dbd_parse_score_word(split, 2));
}

// Places each text at the same x with a default box, giving one column of words.
std::vector<OcrWord> column_at(float x, const std::vector<std::pair<float, std::string>>& rows) {
    std::vector<OcrWord> words;
    for (const auto& [y, text] : rows) words.push_back(word(text, x, y));
    return words;
}

// Joins the rows' texts with single blanks. A row not read shows as "?", and no board at all gives
// "none".
std::string rows_text(const std::optional<Scoreboard>& board) {
    if (!board) return "none";
    std::string text;
    for (const ScoreRow& row : *board) text += (text.empty() ? "" : " ") + dbd_score_text(row);
    return text;
}

TEST(ScoreboardRows, ScoresInOneEvenlySpacedColumn) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<OcrWord> words;
        std::string rows;
    } cases[] = {
        {"three aligned scores", column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}}), "none"},
        {"four", column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {250, "4,000"}}),
         "1,000 2,000 3,000 4,000 ?"},
        {"a gap for row 3", column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {300, "5,000"}}),
         "1,000 2,000 3,000 ? 5,000"},
        {"a fifth score between rows",
         column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {300, "5,000"}, {230, "4,000"}}), "none"},
        {"beyond row 4", column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {350, "5,000"}}), "none"},
        {"out of order, rows by height",
         column_at(900, {{250, "4,000"}, {100, "1,000"}, {200, "3,000"}, {150, "2,000"}}), "1,000 2,000 3,000 4,000 ?"},
        {"within 0.2 of a row", column_at(900, {{100, "1,000"}, {158, "2,000"}, {208, "3,000"}, {258, "4,000"}}),
         "1,000 2,000 3,000 4,000 ?"},
        {"pitch below 1", column_at(900, {{100, "1,000"}, {100.5f, "2,000"}, {200, "3,000"}, {250, "4,000"}}), "none"},
        {"two scores on one line", column_at(900, {{100, "1,000"}, {100, "1,500"}, {150, "2,000"}, {200, "3,000"}}),
         "none"},
        {"undefined heights", column_at(900, {{nan, "1,000"}, {100, "2,000"}, {150, "3,000"}, {200, "4,000"}}), "none"},
        {"infinite heights", column_at(900, {{-inf, "1,000"}, {100, "2,000"}, {150, "3,000"}, {inf, "4,000"}}), "none"},
        {"nothing to read", {word("Escaped", 100, 100)}, "none"},
    };
    // 1920 is the picture width, from which the column tolerance is taken.
    for (const auto& c : cases) EXPECT_EQ(rows_text(dbd_scoreboard_from_words(c.words, 1920)), c.rows) << c.name;
}

TEST(ScoreboardRows, TheColumnWithMostScoresWins) {
    // 2 % of 1920 is 38.4 pixels. Another column with fewer scores is left out.
    std::vector<OcrWord> words = column_at(900, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {250, "4,000"}});
    // This column at x = 300 holds three scores, one fewer than the column at x = 900.
    for (OcrWord& w : column_at(300, {{120, "5,000"}, {170, "6,000"}, {220, "7,000"}})) words.push_back(w);
    std::vector<OcrWord> near = words, far = words;
    // At y = 300 the extra score falls in row 4 of the x = 900 column, whose rows start at 100
    // with a pitch of 50.
    near.push_back(word("8,000", 938, 300));  // 38 pixels off: as many neighbours, and later
    far.push_back(word("9,000", 939, 300));   // 39: alone
    EXPECT_EQ(rows_text(dbd_scoreboard_from_words(near, 1920)), "1,000 2,000 3,000 4,000 8,000");
    EXPECT_EQ(rows_text(dbd_scoreboard_from_words(far, 1920)), "1,000 2,000 3,000 4,000 ?");
    // On equal counts the later column is taken.
    std::vector<OcrWord> two = column_at(300, {{100, "1,000"}, {150, "2,000"}, {200, "3,000"}, {250, "4,000"}});
    for (OcrWord& w : column_at(900, {{100, "5,000"}, {150, "6,000"}, {200, "7,000"}, {250, "8,000"}}))
        two.push_back(w);
    EXPECT_EQ(rows_text(dbd_scoreboard_from_words(two, 1920)), "5,000 6,000 7,000 8,000 ?");
}

// Rows without a score stay at their default, which prints as "?". The list must not be longer
// than the board.
Scoreboard board(std::vector<std::optional<std::uint32_t>> scores) {
    Scoreboard b{};
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i]) b[i] = ScoreRow{true, *scores[i]};
    }
    return b;
}

// Copies the board's rows into a vector so they can be compared with the merged rows.
std::vector<ScoreRow> rows(const Scoreboard& b) { return {b.begin(), b.end()}; }

// `reads` counts the pictures read before this one. A row seen in the new picture replaces the
// held row, as 2,000 becoming 2,100 shows. A row the picture lacks keeps the held value. The merge
// is complete once all five rows are known, or on the third picture (reads 2) even with a gap, or
// when a picture shows no board.
TEST(ScoreboardMerge, RowsOfSeveralPictures) {
    const auto n = std::nullopt;
    struct Case {
        const char* name;
        std::vector<ScoreRow> held;
        std::uint32_t reads;
        std::optional<Scoreboard> picture;
        std::vector<ScoreRow> rows;
        bool complete;
    } cases[] = {
        {"nothing held, nothing seen", {}, 0, std::nullopt, {}, false},
        {"nothing held, whole board",
         {},
         0,
         board({1000, 2000, 3000, 4000, 5000}),
         rows(board({1000, 2000, 3000, 4000, 5000})),
         true},
        {"nothing held, rows 0 to 3",
         {},
         0,
         board({1000, 2000, 3000, 4000, n}),
         rows(board({1000, 2000, 3000, 4000, n})),
         false},
        {"then rows 1 to 4", rows(board({1000, 2000, 3000, 4000, n})), 1, board({n, 2100, 3000, 4000, 5000}),
         rows(board({1000, 2100, 3000, 4000, 5000})), true},
        {"second picture, still a gap", rows(board({1000, n, 3000, 4000, n})), 1, board({n, n, 3000, 4000, 5000}),
         rows(board({1000, n, 3000, 4000, 5000})), false},
        {"third picture ends it", rows(board({1000, n, 3000, 4000, n})), 2, board({n, n, 3000, 4000, 5000}),
         rows(board({1000, n, 3000, 4000, 5000})), true},
        {"a picture without a board ends it", rows(board({1000, n, 3000, 4000, n})), 1, std::nullopt,
         rows(board({1000, n, 3000, 4000, n})), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MergedScoreboard merged = dbd_merge_scoreboard(c.held, c.reads, c.picture);
        EXPECT_EQ(merged.rows, c.rows);
        EXPECT_EQ(merged.complete, c.complete);
    }
}

// Scores get a comma before the last three digits, and a row not read prints "?". In the summary,
// row 4 is the killer: "You" for the Killer role, and "Killer" for the Survivor and None roles.
// Rows 0 to 3 are the survivors, joined by " / ".
TEST(ScoreboardText, ScoresAndSummary) {
    EXPECT_EQ(dbd_score_text({true, 12345}), "12,345");
    EXPECT_EQ(dbd_score_text({true, 1000}), "1,000");
    EXPECT_EQ(dbd_score_text({true, 40000}), "40,000");
    EXPECT_EQ(dbd_score_text({true, 7002}), "7,002");
    EXPECT_EQ(dbd_score_text({false, 5000}), "?");
    const auto all = rows(board({12000, 9870, 21455, 7002, 32104}));
    EXPECT_EQ(dbd_match_summary_text(all, DbdRole::Killer), "You 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002");
    EXPECT_EQ(dbd_match_summary_text(all, DbdRole::Survivor),
              "Killer 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002");
    EXPECT_EQ(dbd_match_summary_text(rows(board({12000, 9870, std::nullopt, 7002, std::nullopt})), DbdRole::None),
              "Killer ? · Survivors 12,000 / 9,870 / ? / 7,002");
}

// The fixture as a capture delivers it.
WindowPicture load_picture(const std::string& path) { return peers::picture_from_file(path, 0xFF); }

TEST(ScoreboardPicture, DrawnScoreboardReadsBackThroughTheRecogniser) {
    const WindowPicture picture = load_picture(std::string(quorrel::build_paths::dbd_fixtures) + "/scoreboard.png");
    ASSERT_EQ(picture.width, 1920);
    const auto words = ocr_picture(picture);
    ASSERT_TRUE(words.ok()) << words.error();
    const auto board = dbd_scoreboard_from_words(*words, picture.width);
    EXPECT_EQ(rows_text(board), "12,000 9,870 21,455 7,002 32,104");
    ASSERT_TRUE(board);
    EXPECT_EQ(dbd_match_summary_text(rows(*board), DbdRole::Killer),
              "You 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002");
}

}  // namespace
}  // namespace quorrel
