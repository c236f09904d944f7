/*
 * Finds the end-of-match scoreboard in recognised words and keeps it across pictures.
 * dbd_scoreboard_from_words gets scores from dbd_collect_score_words, which runs
 * dbd_parse_score_word on every word index. It narrows them to the densest column, sorts them by
 * height and slots them into five rows by their spacing. dbd_merge_scoreboard folds each picture's
 * board into the held rows, and the text functions format the result.
 */
#include "plugins/dbd/scoreboard.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorrel {

namespace {

constexpr std::uint32_t kLowestScore = 1000;
constexpr std::uint32_t kHighestScore = 40000;
constexpr std::size_t kRows = 5;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass only digit runs of 1 to 5 characters, so the value always fits.
std::uint32_t digits_value(std::string_view text) {
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The text without blanks, commas, full stops and no-break spaces, the separators a recogniser
// reads inside a number.
std::string without_separators(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == '.') continue;
        // A no-break space arrives as the two UTF-8 bytes C2 A0, and both are dropped.
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// IEEE 754 total order of floats as a signed integer key (-NaN < -inf < ... < -0 < +0 < ... < +NaN).
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative floats have a negative bit pattern; flipping every bit but the sign reverses their
    // order, so -2.0 sorts below -1.0 as it does among floats.
    return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

}  // namespace

std::optional<ScoreWord> dbd_parse_score_word(const std::vector<OcrWord>& words, std::size_t index) {
    if (index >= words.size()) return std::nullopt;
    const OcrWord& word = words[index];
    if (word.text.empty()) return std::nullopt;
    const std::string cleaned = without_separators(word.text);
    std::uint32_t score = 0;
    // The first form needs at least one separator removed and 4 or 5 characters left: "12,345"
    // gives 12345. A bare "12345" removes nothing, takes the second branch and is rejected there
    // by its length.
    if (cleaned.size() != word.text.size() && (cleaned.size() == 4 || cleaned.size() == 5)) {
        if (!all_digits(cleaned)) return std::nullopt;
        score = digits_value(cleaned);
    } else {
        // A thousands part the recogniser split off: 1 or 2 digits, then 3 digits just right of it.
        if (!all_digits(word.text) || word.text.size() > 2) return std::nullopt;
        const OcrWord* rest = nullptr;
        // Takes the first word in list order that is 3 characters long, lies on nearly the same
        // line (within 0.6 heights) and starts right of this word within 1.5 heights of its right
        // edge. With x 100, width 20 and height 10, a "345" at x 125 qualifies, and "12" then
        // gives 12345.
        for (const OcrWord& other : words) {
            if (other.text.size() == 3 && std::abs(other.y - word.y) < 0.6f * word.height && other.x > word.x &&
                other.x - (word.x + word.width) < 1.5f * word.height) {
                rest = &other;
                break;
            }
        }
        if (rest == nullptr || !all_digits(rest->text)) return std::nullopt;
        score = digits_value(word.text) * 1000 + digits_value(rest->text);
    }
    if (score < kLowestScore || score > kHighestScore) return std::nullopt;
    return ScoreWord{word.x, word.y, score};
}

std::vector<ScoreWord> dbd_collect_score_words(const std::vector<OcrWord>& words) {
    std::vector<ScoreWord> scores;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (auto score = dbd_parse_score_word(words, i)) scores.push_back(*score);
    }
    return scores;
}

std::optional<Scoreboard> dbd_scoreboard_from_words(const std::vector<OcrWord>& words, int picture_width) {
    const std::vector<ScoreWord> scores = dbd_collect_score_words(words);
    if (scores.empty()) return std::nullopt;
    // On a 1920-pixel-wide picture, two x positions count as one column when they are less than
    // 38.4 pixels apart.
    const float tolerance = 0.02f * static_cast<float>(picture_width);
    auto near = [tolerance](float a, float b) { return std::abs(a - b) < tolerance; };

    float column = scores.front().x;
    std::size_t best_count = 0;
    for (const ScoreWord& word : scores) {
        const auto count = static_cast<std::size_t>(
            std::count_if(scores.begin(), scores.end(), [&](const ScoreWord& other) { return near(other.x, word.x); }));
        if (count >= best_count) {  // on equal counts the later word wins
            best_count = count;
            column = word.x;
        }
    }
    std::vector<ScoreWord> kept;
    for (const ScoreWord& word : scores) {
        if (near(word.x, column)) kept.push_back(word);
    }
    if (kept.size() < 4) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(), [](const ScoreWord& a, const ScoreWord& b) {
        return total_order_key(a.y) < total_order_key(b.y);
    });

    // The smallest gap between neighbouring scores is taken as one row; two scores at the same
    // height make it 0, and then no board is formed.
    std::optional<float> pitch;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const float difference = kept[i].y - kept[i - 1].y;
        if (std::isnan(difference)) continue;
        if (!pitch || difference < *pitch) pitch = difference;
    }
    if (!pitch || *pitch < 1.0f) return std::nullopt;

    Scoreboard board{};
    for (const ScoreWord& word : kept) {
        // The topmost kept score is always row 0. With heights 100, 140, 180 and 260 the pitch is
        // 40 and the rows are 0, 1, 2 and 4, which leaves row 3 absent.
        const float u = (word.y - kept.front().y) / *pitch;
        // Positions the recogniser cannot give (infinite or undefined) form no scoreboard.
        if (!std::isfinite(u)) return std::nullopt;
        const float row = std::round(u);
        if (std::abs(u - row) > 0.2f || row > static_cast<float>(kRows - 1) || row < 0) return std::nullopt;
        board[static_cast<std::size_t>(row)] = ScoreRow{true, word.score};
    }
    return board;
}

MergedScoreboard dbd_merge_scoreboard(const std::vector<ScoreRow>& held, std::uint32_t earlier_reads,
                                      const std::optional<Scoreboard>& scoreboard) {
    MergedScoreboard merged;
    // Without a new board the held rows stand and count as complete when any are held, so the
    // first picture without a scoreboard completes them.
    if (!scoreboard) {
        merged.rows = held;
        merged.complete = !held.empty();
        return merged;
    }
    // With no full set held, the new board replaces everything; otherwise only its present rows
    // overwrite the held ones, so a row once read stays known.
    if (held.size() != kRows) {
        merged.rows.assign(scoreboard->begin(), scoreboard->end());
    } else {
        merged.rows = held;
        for (std::size_t i = 0; i < kRows; ++i) {
            if ((*scoreboard)[i].present) merged.rows[i] = (*scoreboard)[i];
        }
    }
    merged.complete = earlier_reads >= 2 ||
                      std::all_of(merged.rows.begin(), merged.rows.end(), [](const ScoreRow& r) { return r.present; });
    return merged;
}

std::string dbd_score_text(const ScoreRow& row) {
    if (!row.present) return "?";
    std::string rest = std::to_string(row.score % 1000);
    // score % 1000 has at most 3 digits; 1005 gives "5", which is padded to make "1,005".
    rest.insert(0, 3 - rest.size(), '0');
    return std::to_string(row.score / 1000) + "," + rest;
}

std::string dbd_match_summary_text(const std::vector<ScoreRow>& rows, DbdRole role) {
    // Rows beyond the vector come out absent and are shown as "?".
    auto row = [&rows](std::size_t i) { return i < rows.size() ? rows[i] : ScoreRow{}; };
    // Row 4 is the killer, so a player in the killer role sees their own score after "You".
    std::string text = role == DbdRole::Killer ? "You " : "Killer ";
    text += dbd_score_text(row(4)) + " · Survivors ";
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) text += " / ";
        text += dbd_score_text(row(i));
    }
    return text;
}

}  // namespace quorrel
