#pragma once
// The end scoreboard of a Dead by Daylight match, from the words text recognition found in the
// window picture: the score numbers are picked out of the words, the score column is found, the
// scores are put into the five rows (four survivors, then the killer), the rows of a few pictures
// are merged, and the one-line summary is written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr.h"
#include "plugins/dbd/perk_bar.h"

namespace quorrel {

struct ScoreWord {
    float x = 0;
    float y = 0;
    std::uint32_t score = 0;
};

struct ScoreRow {
    bool present = false;
    std::uint32_t score = 0;
    friend bool operator==(const ScoreRow&, const ScoreRow&) = default;
};

// Rows 0 to 3: the survivors from top to bottom; row 4: the killer.
using Scoreboard = std::array<ScoreRow, 5>;

// The score of the word at `index`, 1,000 to 40,000: a word of 4 or 5 digits with separators
// ("12,345", "12 345", "12.345"), or a 1- or 2-digit word that the recogniser split from the
// 3-digit word just to its right on the same line. The other words are needed for the second form.
std::optional<ScoreWord> dbd_parse_score_word(const std::vector<OcrWord>& words, std::size_t index);

std::vector<ScoreWord> dbd_collect_score_words(const std::vector<OcrWord>& words);

// The scoreboard in the words of a picture `picture_width` pixels wide: at least four scores in one
// column, evenly spaced; none when the words do not form one.
std::optional<Scoreboard> dbd_scoreboard_from_words(const std::vector<OcrWord>& words, int picture_width);

struct MergedScoreboard {
    std::vector<ScoreRow> rows;  // empty, or the 5 rows
    bool complete = false;
};

// Merges the scoreboard of one picture into the rows held so far; `earlier_reads` counts the
// pictures whose merge left rows held. Complete when every row is known, on the third picture
// showing a scoreboard, or on the first picture without one once rows are held.
MergedScoreboard dbd_merge_scoreboard(const std::vector<ScoreRow>& held, std::uint32_t earlier_reads,
                                      const std::optional<Scoreboard>& scoreboard);

// "12,345"; "?" for an absent row.
std::string dbd_score_text(const ScoreRow& row);

// "{You|Killer} {killer's score} · Survivors {a} / {b} / {c} / {d}"; `rows` holds 5 rows.
std::string dbd_match_summary_text(const std::vector<ScoreRow>& rows, DbdRole role);

}  // namespace quorrel
